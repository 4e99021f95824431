#include "host/stream/stream_target.h"

#include <cmath>

#include "host/system/host_error.h"
#include "host/system/lower_case.h"

namespace {

struct LiveScheme {
    const char* prefix;
    StreamProtocol protocol;
    const char* muxer;      // what the address carries
    const char* protocols;  // all ffmpeg may open for it, and nothing else
};

constexpr LiveScheme kLiveSchemes[] = {
    {"rtmp://", StreamProtocol::kRtmp, "flv", "rtmp,tcp"},
    {"rtmps://", StreamProtocol::kRtmps, "flv", "rtmps,tls,tcp"},
    {"srt://", StreamProtocol::kSrt, "mpegts", "srt"},
};

// Long enough for what SRT holds in flight (its latency is 120 ms unless the
// address says otherwise), short enough not to keep a stop waiting.
constexpr const char* kSrtLingerSeconds = "2";

const LiveScheme& SchemeOf(StreamProtocol protocol) {
    for (const LiveScheme& scheme : kLiveSchemes) {
        if (scheme.protocol == protocol) return scheme;
    }
    throw HostError("no live scheme for an HLS target");
}

// An RTMP address ends in its stream key (rtmp://host/app/KEY); an SRT one
// carries its stream id and passphrase in the query. What is shown stops
// before them.
std::string Shown(const std::string& url, StreamProtocol protocol) {
    const size_t hostStart = url.find("://") + 3;
    if (protocol == StreamProtocol::kSrt) {
        const size_t query = url.find('?', hostStart);
        return query == std::string::npos ? url : url.substr(0, query) + "?…";
    }
    const size_t lastSlash = url.rfind('/');
    if (lastSlash == std::string::npos || lastSlash < hostStart || lastSlash + 1 == url.size()) return url;
    return url.substr(0, lastSlash + 1) + "…";
}

}  // namespace

StreamTarget ParseStreamTarget(const std::string& text) {
    const std::string lower = LowerCase(text);
    for (const LiveScheme& scheme : kLiveSchemes) {
        if (!lower.starts_with(scheme.prefix)) continue;
        const std::string rest = text.substr(std::string(scheme.prefix).size());
        const size_t hostEnd = rest.find_first_of("/?");
        if (rest.empty() || hostEnd == 0) {
            throw UsageError("-o " + std::string(scheme.prefix) + "…: the address names no server");
        }
        for (const char c : text) {
            if (static_cast<unsigned char>(c) < 0x20 || c == ' ') {
                throw UsageError("-o: a stream address cannot hold spaces or control characters");
            }
        }
        StreamTarget target{scheme.protocol, text, {}};
        target.shown = Shown(text, scheme.protocol);
        return target;
    }
    if (lower.find("://") != std::string::npos || lower.starts_with("file:") || lower.starts_with("pipe:")) {
        throw UsageError("-o " + text + ": stream to rtmp://, rtmps:// or srt://, or write HLS to a NAME.m3u8 file");
    }
    const std::filesystem::path path(text);
    if (LowerCase(path.extension().string()) != ".m3u8") {
        throw UsageError("-o " + text + ": stream to rtmp://, rtmps:// or srt://, or write HLS to a NAME.m3u8 file");
    }
    // An absolute path is always a plain file to ffmpeg, whatever the
    // folder names look like.
    const std::string absolute = std::filesystem::absolute(path).lexically_normal().string();
    return {StreamProtocol::kHls, absolute, text};
}

std::string RedactTarget(const StreamTarget& target, std::string text) {
    if (!target.Live() || target.shown == target.address) return text;
    for (size_t at = text.find(target.address); at != std::string::npos; at = text.find(target.address, at)) {
        text.replace(at, target.address.size(), target.shown);
        at += target.shown.size();
    }
    // ffmpeg may print the secret alone (a path or a query it could not use).
    const std::string kept = target.shown.substr(0, target.shown.size() - std::string("…").size());
    if (target.address.starts_with(kept)) {
        const std::string secret = target.address.substr(kept.size());
        if (secret.size() >= 4) {
            for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at)) {
                text.replace(at, secret.size(), "…");
            }
        }
    }
    return text;
}

std::vector<std::string> TargetArguments(const StreamTarget& target, const HlsWindow& window) {
    if (target.Live()) {
        const LiveScheme& scheme = SchemeOf(target.protocol);
        std::vector<std::string> arguments = {"-protocol_whitelist", scheme.protocols, "-f", scheme.muxer};
        // A live SRT socket drops what it has not yet sent when it closes:
        // the last few tenths of a second of the playlist never arrived.
        // Closing now waits for them, bounded for a peer that has gone; an
        // address that sets its own linger keeps it. The ffmpeg program's
        // caller still gives up about a second after its last write, so a
        // listener further behind than that misses the very end.
        if (target.protocol == StreamProtocol::kSrt) arguments.insert(arguments.end(), {"-linger", kSrtLingerSeconds});
        arguments.push_back(target.address);
        return arguments;
    }
    const std::filesystem::path playlist(target.address);
    const std::string segments = (playlist.parent_path() / (playlist.stem().string() + "-%06d.ts")).string();
    std::vector<std::string> arguments = {"-protocol_whitelist", "file", "-f", "hls",
                                          "-hls_time", std::to_string(kHlsSegmentSeconds),
                                          "-hls_segment_filename", segments};
    if (window.seconds > 0) {
        const int segmentsKept = static_cast<int>(std::ceil(window.seconds / kHlsSegmentSeconds));
        arguments.insert(arguments.end(), {"-hls_list_size", std::to_string(segmentsKept), "-hls_flags",
                                           "delete_segments+independent_segments"});
    } else {
        arguments.insert(arguments.end(), {"-hls_list_size", "0", "-hls_flags", "independent_segments"});
    }
    arguments.push_back(target.address);
    return arguments;
}
