#include "host/output/video/video_encoding.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <set>
#include <span>
#include <sstream>

#include "host/system/child_process.h"
#include "host/system/ffmpeg_program.h"
#include "host/system/host_error.h"
#include "host/system/lower_case.h"

namespace {

using Names = std::span<const std::string_view>;

constexpr std::array<std::string_view, 10> kX26xPresets = {"ultrafast", "superfast", "veryfast", "faster", "fast",
                                                           "medium",    "slow",      "slower",   "veryslow", "placebo"};
constexpr std::array<std::string_view, 8> kX264Tunes = {"film", "animation", "grain", "stillimage",
                                                        "psnr", "ssim",      "fastdecode", "zerolatency"};
constexpr std::array<std::string_view, 6> kX265Tunes = {"animation", "grain", "psnr", "ssim", "fastdecode", "zerolatency"};
// libvpx's -cpu-used and SVT-AV1's -preset: higher is faster. libvpx's
// good-quality mode goes no faster than 5 (6 to 8 encode as 5 would), so
// those run in its real-time mode, about eight times faster at 1080p for a
// few per cent more bytes.
constexpr int kFirstRealtimeVpxSpeed = 6;
constexpr std::array<std::string_view, 9> kVpxSpeeds = {"0", "1", "2", "3", "4", "5", "6", "7", "8"};
constexpr std::array<std::string_view, 14> kSvtPresets = {"0", "1", "2", "3", "4", "5", "6",
                                                          "7", "8", "9", "10", "11", "12", "13"};

struct CodecInfo {
    std::string_view name;
    std::string_view encoder;
    Names presets;
    std::string_view defaultPreset;
    // The encoder's own options that go with the default preset (for x264,
    // its -x264-params); an asked-for preset runs as the encoder defines it.
    std::string_view defaultOptions;
    Names tunes;
    std::string_view defaultTune;  // empty: none
    int minCrf;
    int maxCrf;
    int defaultCrf;
    int threads;  // per ffmpeg process
};

// The H.264 default is chosen on our own pictures (docs/speed.md, "Rendering
// speed and encoder settings"): thin lines over a picture that moves
// everywhere, where x264's arithmetic coder and motion search cost most of
// the time and win little.
// ultrafast with 4x4 intra blocks (which keep the lines' edges) and three
// B-frames (which take 13 % of the bits) at CRF 22 keeps SSIM at 0.977 or
// more against the lossless frames on quiet and dense music (superfast
// fell to 0.9705 on a hard clip), in about half the CPU time of superfast
// at the same CRF, for about 40 % more bits (bench/render-pipeline.sh gives
// showcqt the same options, to compare like with like). With no lookahead
// to speak of (no adaptive B-frames, no scene cuts, no tree), x264's own
// lookahead thread only buffers frames: without it an encoder holds 9 MB
// less at 720p and 76 MB less at 4K for the same bytes. The others are
// each encoder's usual middle ground.
// Thread counts are fixed, never the machine's, since the bytes depend on
// them. x264's frame threads give the same bytes however the threads happen
// to run (it is deterministic unless told otherwise): four per process make
// each chunk finish four times sooner, so the last chunks of a render and
// the first ones keep the cores busy, and fewer chunks in flight hold fewer
// frames. libvpx's row threads over its four tile columns and x265's
// wavefront pool with two frame threads are as deterministic (the same
// bytes run to run, on one core and whatever the pool's size): libvpx takes
// four; x265 a pool of six, since each of its encoders holds about 350 MB
// at 1080p, and fewer, wider ones keep a 15-core render under 3 GB for the
// same CPU time. SVT-AV1 stays on one.
// VP9 and HEVC default to their fast settings: libvpx's best good-quality
// speed took 0.86 CPU seconds a 1080p frame (52 cores for real time at
// 60 fps), its real-time speed 6 0.11; x265's fast 0.26, superfast 0.20.
constexpr std::array kCodecs = {
    CodecInfo{"h264", "libx264", kX26xPresets, "ultrafast", "partitions=i4x4:bframes=3:sync-lookahead=0", kX264Tunes, "", 0, 51, 22, 4},
    CodecInfo{"hevc", "libx265", kX26xPresets, "superfast", "", kX265Tunes, "", 0, 51, 24, 6},
    CodecInfo{"vp9", "libvpx-vp9", kVpxSpeeds, "6", "", {}, "", 0, 63, 33, 4},
    CodecInfo{"av1", "libsvtav1", kSvtPresets, "8", "", {}, "", 1, 63, 35, 1},
};

struct AudioInfo {
    std::string_view encoder;
    int defaultBitrate;
    std::span<const int> sampleRates;  // any other is resampled to the last one
};

constexpr std::array kAacRates = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
constexpr std::array kOpusRates = {8000, 12000, 16000, 24000, 48000};
constexpr AudioInfo kAac{"aac", 192000, kAacRates};
constexpr AudioInfo kOpus{"libopus", 160000, kOpusRates};

struct ContainerInfo {
    std::string_view extension;
    std::string_view muxer;
    std::string_view description;
    std::array<std::string_view, 4> codecs;  // the first is the default; empty entries unused
    const AudioInfo* audio;
};

constexpr std::array kContainers = {
    ContainerInfo{".mp4", "mp4", "an MP4 file", {"h264", "hevc", "av1", "vp9"}, &kAac},
    ContainerInfo{".mkv", "matroska", "a Matroska file", {"h264", "hevc", "av1", "vp9"}, &kAac},
    ContainerInfo{".mov", "mov", "a QuickTime file", {"h264", "hevc", "", ""}, &kAac},
    ContainerInfo{".webm", "webm", "a WebM file", {"vp9", "av1", "", ""}, &kOpus},
};

constexpr int kMinAudioBitrate = 32000;
constexpr int kMaxAudioBitrate = 512000;

std::string Join(Names names, std::string_view separator = " ") {
    std::string joined;
    for (std::string_view name : names) {
        if (name.empty()) continue;
        if (!joined.empty()) joined += separator;
        joined += name;
    }
    return joined;
}

std::string CodecNames() {
    std::array<std::string_view, kCodecs.size()> names;
    std::transform(kCodecs.begin(), kCodecs.end(), names.begin(), [](const CodecInfo& c) { return c.name; });
    return Join(names);
}

std::string Extensions() {
    std::array<std::string_view, kContainers.size()> names;
    std::transform(kContainers.begin(), kContainers.end(), names.begin(), [](const ContainerInfo& c) { return c.extension; });
    return Join(names);
}

const ContainerInfo* FindContainer(const std::filesystem::path& output) {
    const std::string extension = LowerCase(output.extension().string());
    const auto found = std::find_if(kContainers.begin(), kContainers.end(),
                                    [&](const ContainerInfo& c) { return c.extension == extension; });
    return found == kContainers.end() ? nullptr : &*found;
}

const CodecInfo& FindCodec(std::string_view name) {
    const auto found = std::find_if(kCodecs.begin(), kCodecs.end(), [&](const CodecInfo& c) { return c.name == name; });
    if (found == kCodecs.end()) throw UsageError("--codec " + std::string(name) + ": expected one of " + CodecNames());
    return *found;
}

bool Holds(const ContainerInfo& container, std::string_view codec) {
    return std::find(container.codecs.begin(), container.codecs.end(), codec) != container.codecs.end();
}

int ParseAudioBitrate(const std::string& text) {
    std::string_view digits(text);
    int scale = 1;
    if (!digits.empty() && (digits.back() == 'k' || digits.back() == 'K')) {
        scale = 1000;
        digits.remove_suffix(1);
    }
    int value = 0;
    const auto [stop, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    const bool whole = error == std::errc() && stop == digits.data() + digits.size() && !digits.empty();
    // Compared before multiplying, so that no huge value overflows.
    if (!whole || value > kMaxAudioBitrate / scale || value * scale < kMinAudioBitrate) {
        throw UsageError("--audio-bitrate " + text + ": expected bits per second from 32k to 512k, such as 192k");
    }
    return value * scale;
}

}  // namespace

bool IsVideoExtension(const std::filesystem::path& output) { return FindContainer(output) != nullptr; }

Encoding ChooseEncoding(const EncodingRequest& request, const std::filesystem::path& output) {
    const ContainerInfo* container = FindContainer(output);
    if (container == nullptr) {
        throw UsageError("cannot write " + output.string() + ": unknown video type; name a " + Extensions() + " file");
    }
    const CodecInfo& codec = FindCodec(request.codec.empty() ? container->codecs.front() : LowerCase(request.codec));
    if (!Holds(*container, codec.name)) {
        throw UsageError("--codec " + std::string(codec.name) + ": " + output.filename().string() + " is " +
                         std::string(container->description) + ", which holds " + Join(container->codecs, " or ") +
                         " video; choose one of those or another extension");
    }
    Encoding encoding;
    encoding.codec = codec.name;
    encoding.encoder = codec.encoder;
    encoding.muxer = container->muxer;
    encoding.audioEncoder = container->audio->encoder;

    encoding.crf = request.crf.value_or(codec.defaultCrf);
    encoding.threads = codec.threads;
    if (encoding.crf < codec.minCrf || encoding.crf > codec.maxCrf) {
        throw UsageError("--crf " + std::to_string(encoding.crf) + ": " + std::string(codec.name) + " takes " +
                         std::to_string(codec.minCrf) + " (best) to " + std::to_string(codec.maxCrf) + " (smallest)");
    }
    encoding.preset = request.preset.empty() ? std::string(codec.defaultPreset) : LowerCase(request.preset);
    if (request.preset.empty()) encoding.encoderOptions = codec.defaultOptions;
    if (std::find(codec.presets.begin(), codec.presets.end(), encoding.preset) == codec.presets.end()) {
        throw UsageError("--preset " + request.preset + ": " + std::string(codec.name) + " takes " + Join(codec.presets));
    }
    encoding.tune = request.tune.empty() ? std::string(codec.defaultTune) : LowerCase(request.tune);
    if (encoding.tune == "none") encoding.tune.clear();
    if (!encoding.tune.empty() &&
        std::find(codec.tunes.begin(), codec.tunes.end(), encoding.tune) == codec.tunes.end()) {
        throw UsageError("--tune " + request.tune + ": " + std::string(codec.name) +
                         (codec.tunes.empty() ? " has no tunings; use none" : " takes none " + Join(codec.tunes)));
    }
    encoding.audioBitrate =
        request.audioBitrate.empty() ? container->audio->defaultBitrate : ParseAudioBitrate(request.audioBitrate);

    return encoding;
}

void CheckEncodersInstalled(const Encoding& encoding) {
    ChildProcess ffmpeg(FfmpegCommand({"-encoders"}), {}, MissingFfmpeg(FfmpegNeed::kVideo),
                        ChildProcess::Output::kPiped);
    std::string listing;
    std::array<uint8_t, 4096> buffer;
    for (size_t got; (got = ffmpeg.ReadSome(buffer)) != 0;) listing.append(buffer.begin(), buffer.begin() + got);
    ffmpeg.Wait();
    // Lines look like " V....D libx264   libx264 H.264 / AVC ...".
    std::set<std::string> installed;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string flags, name;
        if (words >> flags >> name && flags.size() == 6 && (flags[0] == 'V' || flags[0] == 'A')) installed.insert(name);
    }
    const auto missing = [&](std::string_view encoder, std::string_view what) {
        std::string available;
        for (const CodecInfo& codec : kCodecs) {
            if (!installed.contains(std::string(codec.encoder))) continue;
            available += (available.empty() ? "" : ", ") + std::string(codec.name) + " (" + std::string(codec.encoder) + ")";
        }
        throw HostError("this ffmpeg has no " + std::string(encoder) + " encoder for " + std::string(what) +
                        "; video codecs it can encode here: " + (available.empty() ? "none of ours" : available));
    };
    if (!installed.contains(encoding.encoder)) missing(encoding.encoder, "--codec " + encoding.codec);
    if (!installed.contains(encoding.audioEncoder)) missing(encoding.audioEncoder, "the soundtrack");
}

namespace {

// Constant quality, or a bit rate each chunk holds to. Each chunk starts on
// a keyframe and an encoder of its own, so the rate control must keep every
// two seconds near the rate, not just the whole: x264 and x265 average under
// a cap with a half-second buffer, libvpx runs its constant-rate mode with a
// quarter-second buffer and no overshoot (its variable rate ran 45 % over on
// two-second chunks), SVT-AV1 its variable rate (which stays under).
std::vector<std::string> RateArguments(const Encoding& encoding) {
    if (encoding.videoBitrate == 0) {
        std::vector<std::string> args = {"-crf", std::to_string(encoding.crf)};
        if (encoding.codec == "vp9") args.insert(args.end(), {"-b:v", "0"});
        return args;
    }
    const std::string rate = std::to_string(encoding.videoBitrate);
    if (encoding.codec == "h264" || encoding.codec == "hevc") {
        return {"-b:v", rate, "-maxrate", rate, "-bufsize", std::to_string(encoding.videoBitrate / 2)};
    }
    if (encoding.codec == "vp9") {
        return {"-b:v", rate, "-minrate", rate, "-maxrate", rate, "-bufsize", std::to_string(encoding.videoBitrate / 4),
                "-undershoot-pct", "100", "-overshoot-pct", "0"};
    }
    return {"-b:v", rate};
}

}  // namespace

std::vector<std::string> VideoEncoderArguments(const Encoding& encoding, int keyframeInterval) {
    const std::string interval = std::to_string(keyframeInterval);
    const std::vector<std::string> rate = RateArguments(encoding);
    const std::string threads = std::to_string(encoding.threads);
    std::vector<std::string> args = {"-c:v", encoding.encoder};
    if (encoding.codec == "h264" || encoding.codec == "hevc") {
        args.insert(args.end(), {"-preset", encoding.preset});
        args.insert(args.end(), rate.begin(), rate.end());
        args.insert(args.end(), {"-g", interval});
        if (!encoding.tune.empty()) args.insert(args.end(), {"-tune", encoding.tune});
        if (encoding.codec == "h264") {
            args.insert(args.end(), {"-threads", threads});
            if (!encoding.encoderOptions.empty()) args.insert(args.end(), {"-x264-params", encoding.encoderOptions});
        } else {
            args.insert(args.end(), {"-x265-params", "pools=" + threads +
                                                         ":frame-threads=2:log-level=error"});
            // The tag Apple's players look for.
            if (encoding.muxer == "mp4" || encoding.muxer == "mov") args.insert(args.end(), {"-tag:v", "hvc1"});
        }
    } else if (encoding.codec == "vp9") {
        // Tile columns let a player decode in parallel, and the encoder's
        // row threads share them.
        const bool realtime = std::stoi(encoding.preset) >= kFirstRealtimeVpxSpeed;
        args.insert(args.end(), {"-deadline", realtime ? "realtime" : "good", "-cpu-used", encoding.preset});
        args.insert(args.end(), rate.begin(), rate.end());
        args.insert(args.end(), {"-g", interval, "-threads", threads, "-tile-columns", "2", "-row-mt", "1"});
        // The real-time mode makes no alternate reference frames, so the 25
        // frames libvpx would otherwise hold back only cost memory: 120 MB
        // an encoder at 1080p, for the same size and quality.
        if (realtime) args.insert(args.end(), {"-lag-in-frames", "0"});
    } else {
        args.insert(args.end(), {"-preset", encoding.preset});
        args.insert(args.end(), rate.begin(), rate.end());
        args.insert(args.end(), {"-g", interval, "-svtav1-params", "lp=" + threads});
    }
    return args;
}

std::vector<std::string> AudioEncoderArguments(const Encoding& encoding, int sampleRate) {
    const AudioInfo& audio = encoding.audioEncoder == kOpus.encoder ? kOpus : kAac;
    std::vector<std::string> args = {"-c:a", encoding.audioEncoder, "-b:a", std::to_string(encoding.audioBitrate)};
    // Opus's own variable rate may run well over its target in loud music:
    // where the file's size counts, it is held near it.
    if (encoding.videoBitrate > 0 && encoding.audioEncoder == kOpus.encoder) {
        args.insert(args.end(), {"-vbr", "constrained"});
    }
    if (std::find(audio.sampleRates.begin(), audio.sampleRates.end(), sampleRate) == audio.sampleRates.end()) {
        args.insert(args.end(), {"-ar", std::to_string(audio.sampleRates.back())});
    }
    return args;
}
