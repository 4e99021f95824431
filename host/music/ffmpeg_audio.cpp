// Opening decodes the stream once to count its frames, as AudioFile does:
// container durations are only estimates (an Opus file's includes its
// pre-skip, an M4A's leaves out the encoder's padding), and the count fixes
// the number of video frames before any output is made.
#include "host/music/ffmpeg_audio.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <sstream>

#include "host/system/ffmpeg_program.h"
#include "host/system/host_error.h"

namespace {

static_assert(std::endian::native == std::endian::little, "ffmpeg is asked for little-endian floats");

constexpr size_t kFrameBytes = 2 * sizeof(float);
constexpr size_t kCountChunkBytes = 1 << 16;
// A stream that decodes to less than its container promised, by more than
// the codecs' own padding and the estimates of containers without an index
// can explain, was cut short.
constexpr double kShortfallSeconds = 0.1;
constexpr double kShortfallFraction = 0.01;
constexpr double kLongestPromiseSeconds = 1e7;

[[noreturn]] void Fail(const std::filesystem::path& path, const std::string& reason) {
    throw HostError("cannot read audio file " + path.string() + ": " + reason);
}

// The first line of what a program printed, for a one-line message,
// without the "[mov,mp4,m4a @ 0x55d0...] " that names ffmpeg's internal part.
std::string FirstLine(const std::string& text) {
    std::string line = text.substr(0, text.find('\n'));
    if (line.starts_with('[')) {
        const size_t close = line.find("] ");
        if (close != std::string::npos && line.find(" @ 0x") < close) line.erase(0, close + 2);
    }
    return line.empty() ? "no reason given" : line;
}

struct Probe {
    int sampleRate = 0;
    std::optional<double> seconds;  // the stream's duration, else the container's
};

std::optional<double> ParseNumber(const std::string& text) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

// ffprobe's flat output: key="value" lines, such as streams.stream.0.sample_rate="44100".
std::map<std::string, std::string> ParseFlat(const std::string& text) {
    std::map<std::string, std::string> entries;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        std::string value = line.substr(equals + 1);
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        entries[line.substr(0, equals)] = value;
    }
    return entries;
}

std::string ReadAll(ChildProcess& child) {
    std::string text;
    uint8_t buffer[4096];
    for (size_t got; (got = child.ReadSome(buffer)) > 0;) text.append(reinterpret_cast<char*>(buffer), got);
    return text;
}

Probe ProbeStream(const std::filesystem::path& path) {
    ChildProcess ffprobe(FfprobeCommand({"-select_streams", "a:0", "-show_entries",
                                         "stream=sample_rate,duration:format=duration", "-of", "flat",
                                         "-protocol_whitelist", "file", FileUrl(path)}),
                         {}, "cannot read audio file " + path.string() + ": " + MissingFfmpeg(FfmpegNeed::kDecoding),
                         ChildProcess::Output::kPiped);
    const std::string text = ReadAll(ffprobe);
    const ChildProcess::Result result = ffprobe.Wait();
    if (result.exitCode != 0) {
        Fail(path, "not in an audio format libsndfile or ffmpeg reads (ffprobe: " + FirstLine(result.errorText) + ")");
    }
    const std::map<std::string, std::string> entries = ParseFlat(text);
    const auto rate = entries.find("streams.stream.0.sample_rate");
    if (rate == entries.end()) Fail(path, "it has no audio stream");
    Probe probe;
    const std::optional<double> parsedRate = ParseNumber(rate->second);
    if (!parsedRate || *parsedRate < kLowestSampleRate || *parsedRate > kHighestSampleRate ||
        *parsedRate != std::floor(*parsedRate)) {
        Fail(path, "unsupported sample rate " + rate->second + " Hz: rates from " + std::to_string(kLowestSampleRate) +
                       " to " + std::to_string(kHighestSampleRate) + " Hz are read");
    }
    probe.sampleRate = static_cast<int>(*parsedRate);
    for (const char* key : {"streams.stream.0.duration", "format.duration"}) {
        const auto duration = entries.find(key);
        if (duration == entries.end()) continue;
        if ((probe.seconds = ParseNumber(duration->second))) break;
    }
    return probe;
}

// The ffmpeg command line that writes the file's first audio stream from
// startSeconds on to its standard output as float stereo at sampleRate.
// The name goes in as a file: URL (FileUrl), so that no name can turn into
// an option or a network address.
std::vector<std::string> FfmpegDecoderArguments(const std::filesystem::path& path, int sampleRate,
                                                double startSeconds) {
    std::vector<std::string> args = FfmpegCommand({"-loglevel", "error"});
    if (startSeconds > 0) {
        char start[32];
        std::snprintf(start, sizeof start, "%.6f", startSeconds);
        args.insert(args.end(), {"-ss", start});
    }
    args.insert(args.end(), kFileProtocolOnly.begin(), kFileProtocolOnly.end());
    args.insert(args.end(), {"-i", FileUrl(path), "-map", "0:a:0", "-vn", "-sn", "-dn", "-ac", "2", "-ar",
                             std::to_string(sampleRate), "-c:a", "pcm_f32le", "-f", "f32le", "pipe:1"});
    return args;
}

}  // namespace

std::unique_ptr<FfmpegAudio> FfmpegAudio::Open(const std::filesystem::path& path,
                                               const std::optional<LengthPromise>& promise) {
    const Probe probe = ProbeStream(path);
    std::unique_ptr<FfmpegAudio> audio(new FfmpegAudio());
    audio->path_ = path;
    audio->missingHint_ = "cannot read audio file " + path.string() + ": " + MissingFfmpeg(FfmpegNeed::kDecoding);
    audio->sampleRate_ = probe.sampleRate;

    int64_t bytes = 0;
    {
        ChildProcess counting(FfmpegDecoderArguments(path, probe.sampleRate, 0), {}, audio->missingHint_,
                              ChildProcess::Output::kPiped);
        std::vector<uint8_t> chunk(kCountChunkBytes);
        for (size_t got; (got = counting.ReadSome(chunk)) > 0;) bytes += static_cast<int64_t>(got);
        const ChildProcess::Result result = counting.Wait();
        if (result.exitCode != 0) Fail(path, "ffmpeg cannot decode it (" + FirstLine(result.errorText) + ")");
    }
    const int64_t counted = bytes / static_cast<int64_t>(kFrameBytes);
    if (counted == 0) Fail(path, "it holds no samples");
    if (promise) {
        const double promisedSeconds = static_cast<double>(promise->frames) / promise->sampleRate;
        const double decodedSeconds = static_cast<double>(counted) / probe.sampleRate;
        if (decodedSeconds < promisedSeconds * (1 - promise->allowedShortfall)) {
            // A damaged header can promise years: past a few months it only
            // says the header is wrong.
            char promised[64] = "a length no music has";
            if (promisedSeconds < kLongestPromiseSeconds) std::snprintf(promised, sizeof promised, "%.3f s", promisedSeconds);
            char text[160];
            std::snprintf(text, sizeof text, "truncated: it ends at %.3f s, though its header promises %s",
                          decodedSeconds, promised);
            Fail(path, text);
        }
    }
    if (probe.seconds) {
        const double promised = *probe.seconds * probe.sampleRate;
        const double allowed = std::max(kShortfallSeconds * probe.sampleRate, kShortfallFraction * promised);
        if (static_cast<double>(counted) < promised - allowed) {
            char text[160];
            std::snprintf(text, sizeof text, "truncated: it ends at %.3f s, though its header promises %.3f s",
                          static_cast<double>(counted) / probe.sampleRate, *probe.seconds);
            Fail(path, text);
        }
    }
    audio->frameCount_ = counted;
    audio->StartDecoder(0);
    return audio;
}

std::unique_ptr<FfmpegAudio> FfmpegAudio::OpenUncounted(const std::filesystem::path& path, int outputRate,
                                                        const std::string& missingHint) {
    std::unique_ptr<FfmpegAudio> audio(new FfmpegAudio());
    audio->path_ = path;
    audio->missingHint_ = missingHint;
    audio->sampleRate_ = outputRate;
    audio->StartDecoder(0);
    return audio;
}

FfmpegAudio::~FfmpegAudio() = default;

void FfmpegAudio::StartDecoder(int64_t fromFrame) {
    decoder_.reset();  // a decoder still running is killed first
    partial_.clear();
    decoder_ = std::make_unique<ChildProcess>(
        FfmpegDecoderArguments(path_, sampleRate_, static_cast<double>(fromFrame) / sampleRate_), std::vector<int>{},
        missingHint_, ChildProcess::Output::kPiped);
    position_ = fromFrame;
    decoderStart_ = fromFrame;
}

int64_t FfmpegAudio::Read(std::span<float> interleavedOut) {
    const auto room = static_cast<int64_t>(interleavedOut.size() / 2);
    const int64_t wanted = Counted() ? std::min(room, frameCount_ - position_) : room;
    if (wanted <= 0) return 0;
    auto* out = reinterpret_cast<uint8_t*>(interleavedOut.data());
    const size_t wantedBytes = static_cast<size_t>(wanted) * kFrameBytes;
    size_t have = partial_.size();
    if (have > 0) std::memcpy(out, partial_.data(), have);  // an empty vector's data() may be null
    partial_.clear();
    while (have < wantedBytes && decoder_ != nullptr) {
        const size_t got = decoder_->ReadSome(std::span<uint8_t>(out + have, wantedBytes - have));
        if (got == 0) {
            const ChildProcess::Result result = decoder_->Wait();
            decoder_.reset();
            if (result.exitCode != 0) {
                if (Counted()) Fail(path_, "ffmpeg stopped decoding (" + FirstLine(result.errorText) + ")");
                // A live stream goes on with the next track: the frames
                // read so far still play, and the reason waits for Fault.
                fault_ = result.Reason();
            }
            break;
        }
        have += got;
    }
    // Only whole frames go out; a frame cut by the pipe waits for the next call.
    const size_t whole = have - have % kFrameBytes;
    partial_.assign(out + whole, out + have);
    int64_t frames = static_cast<int64_t>(whole / kFrameBytes);
    if (!Counted()) {
        position_ += frames;
        return frames;
    }
    // One started at the beginning gives exactly the frames counted at open
    // unless the file has changed since (cut or rewritten under us): the
    // rest must not quietly become silence.
    if (decoder_ == nullptr && frames < wanted && decoderStart_ == 0) {
        char text[160];
        std::snprintf(text, sizeof text, "it ended at %.3f s, before the %.3f s it held when opened",
                      static_cast<double>(position_ + frames) / sampleRate_,
                      static_cast<double>(frameCount_) / sampleRate_);
        Fail(path_, text);
    }
    // A decoder started at a seek point may end a few frames early (it
    // starts on a packet's time): the rest is silence, so the stream keeps
    // the length it was counted at.
    if (decoder_ == nullptr && frames < wanted) {
        std::fill(interleavedOut.begin() + 2 * frames, interleavedOut.begin() + 2 * wanted, 0.0f);
        frames = wanted;
    }
    position_ += frames;
    return frames;
}

void FfmpegAudio::SeekTo(int64_t frame) {
    StartDecoder(Counted() ? std::clamp<int64_t>(frame, 0, frameCount_) : std::max<int64_t>(frame, 0));
}
