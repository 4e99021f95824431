// Where `gridwhirl stream` sends its video: a live address (RTMP, RTMPS,
// SRT) or an HLS playlist on disk for any web server. In order:
//   ParseStreamTarget   the -o text checked; UsageError for anything else
//   ShownTarget         the address as messages may print it: a stream key
//                       or passphrase never appears on the terminal or in logs
//   RedactTarget        the same cut applied to whatever ffmpeg printed
//   TargetArguments     ffmpeg's muxer, protocol whitelist and output name
#pragma once

#include <filesystem>
#include <string>
#include <vector>

enum class StreamProtocol { kRtmp, kRtmps, kSrt, kHls };

struct StreamTarget {
    StreamProtocol protocol = StreamProtocol::kHls;
    std::string address;            // the URL, or the playlist's absolute path
    std::string shown;              // the URL without its secret part
    bool Live() const { return protocol != StreamProtocol::kHls; }
};

StreamTarget ParseStreamTarget(const std::string& text);

std::string RedactTarget(const StreamTarget& target, std::string text);

struct HlsWindow {
    double seconds = 0;  // 0: every segment kept
};

inline constexpr int kHlsSegmentSeconds = 2;

// The arguments that follow the encoders on ffmpeg's command line.
std::vector<std::string> TargetArguments(const StreamTarget& target, const HlsWindow& window);
