// How a video is encoded, from the names ffmpeg users know to ffmpeg's
// arguments. Data flows:
//   EncodingRequest          the texts of --codec --crf --preset --tune --audio-bitrate
//   ChooseEncoding           checked against the codec and the output's container
//                            (from its extension); UsageError names the bad value
//   CheckEncodersInstalled   asks the installed ffmpeg for the chosen encoders
//   VideoEncoderArguments    ffmpeg's arguments for one stretch of video
//   AudioEncoderArguments    ffmpeg's arguments for the soundtrack
// Every setting that changes the bytes is fixed here, thread counts included,
// so that the same command writes the same file on any machine.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct EncodingRequest {
    std::string codec;                // empty: the container's usual codec
    std::optional<int> crf;           // else the codec's default
    std::string preset;               // empty: the codec's default
    std::string tune;                 // empty: the codec's default; "none" for no tuning
    std::string audioBitrate;         // empty: the audio codec's default; "192k" or "192000"
};

struct Encoding {
    std::string codec;         // h264 hevc vp9 av1
    std::string encoder;       // ffmpeg's encoder: libx264 ...
    int crf = 0;
    std::string preset;
    std::string tune;          // empty: none
    std::string encoderOptions;  // the encoder's own option list (x264's "a=1:b=2"); empty: none
    std::string muxer;         // ffmpeg's name of the output's container
    std::string audioEncoder;  // aac or libopus
    int audioBitrate = 0;      // bits per second
    int threads = 1;           // the encoder's, in each ffmpeg process
    // Bits per second each chunk is held to (--bitrate, --max-size), set once
    // the render's length is known; 0: constant quality (crf).
    int64_t videoBitrate = 0;
};

// Whether the extension names a video container we write (.mp4 .mkv .mov .webm).
bool IsVideoExtension(const std::filesystem::path& output);

// Throws UsageError for a value the codec or the container does not take.
Encoding ChooseEncoding(const EncodingRequest& request, const std::filesystem::path& output);

// Throws HostError in one line naming a chosen encoder the installed ffmpeg
// lacks and the codecs it does have.
void CheckEncodersInstalled(const Encoding& encoding);

// The encoder arguments after ffmpeg's input (ending before the output
// name); keyframeInterval is the longest gap between keyframes, in frames.
std::vector<std::string> VideoEncoderArguments(const Encoding& encoding, int keyframeInterval);
// The arguments that encode float stereo at sampleRate into the soundtrack.
std::vector<std::string> AudioEncoderArguments(const Encoding& encoding, int sampleRate);
