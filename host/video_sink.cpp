// The video is reproducible: fixed encoder settings and thread count (x264's
// output depends on its thread count), no metadata, bit-exact muxing.
#include "host/video_sink.h"

#include <algorithm>
#include <array>

#include "host/host_error.h"
#include "host/mp4_check.h"
#include "host/usable_cores.h"
#include "host/yuv_convert.h"

namespace {

constexpr int kVideoDescriptor = 3;
constexpr int kAudioDescriptor = 4;
constexpr size_t kVideoPipe = 0;
constexpr size_t kAudioPipe = 1;

// Fixed rather than one per core, so that every machine writes the same
// file; frame threads beyond the core count cost memory, not speed.
constexpr const char* kEncoderThreads = "16";
constexpr const char* kPreset = "superfast";
constexpr const char* kQuality = "21";  // x264 CRF
constexpr const char* kAudioBitrate = "192k";

// The rates the AAC encoder takes; any other is resampled to the last one.
constexpr std::array kAacSampleRates = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};

constexpr int64_t kSoundtrackChunkFrames = 4096;
// A few of ffmpeg's raw audio packets (1024 sample frames each).
constexpr int64_t kSoundtrackLeadFrames = 4096;

constexpr const char* kMissingFfmpeg =
    "cannot encode video: the ffmpeg program was not found on PATH; install it "
    "(on Debian: apt-get install ffmpeg) or render PNG frames instead";

}  // namespace

std::vector<std::string> FfmpegArguments(const VideoFormat& format, const std::filesystem::path& output) {
    const std::string size = std::to_string(format.width) + "x" + std::to_string(format.height);
    std::vector<std::string> colour = {"-color_range", "tv", "-colorspace", "bt709",
                                       "-color_primaries", "bt709", "-color_trc", "bt709"};
    // Both inputs are raw streams whose layout is given here; ffmpeg must
    // not read ahead on one to probe it while we wait to feed the other.
    const std::vector<std::string> noProbe = {"-probesize", "32", "-analyzeduration", "0"};
    std::vector<std::string> args = {"ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-y"};
    args.insert(args.end(), noProbe.begin(), noProbe.end());
    args.insert(args.end(), {"-f", "rawvideo", "-pix_fmt", "yuv420p", "-video_size", size,
                             "-framerate", std::to_string(format.fps)});
    args.insert(args.end(), colour.begin(), colour.end());
    args.insert(args.end(), {"-i", "pipe:" + std::to_string(kVideoDescriptor)});
    args.insert(args.end(), noProbe.begin(), noProbe.end());
    args.insert(args.end(), {"-f", "f32le", "-ar", std::to_string(format.sampleRate), "-ac", "2",
                             "-i", "pipe:" + std::to_string(kAudioDescriptor),
                             "-map", "0:v:0", "-map", "1:a:0",
                             "-c:v", "libx264", "-preset", kPreset, "-crf", kQuality,
                             "-threads", kEncoderThreads, "-pix_fmt", "yuv420p"});
    args.insert(args.end(), colour.begin(), colour.end());
    args.insert(args.end(), {"-c:a", "aac", "-b:a", kAudioBitrate});
    if (std::find(kAacSampleRates.begin(), kAacSampleRates.end(), format.sampleRate) == kAacSampleRates.end()) {
        args.insert(args.end(), {"-ar", std::to_string(kAacSampleRates.back())});
    }
    args.insert(args.end(), {"-fflags", "+bitexact", "-flags:v", "+bitexact", "-flags:a", "+bitexact",
                             "-map_metadata", "-1", "-map_chapters", "-1",
                             "-movflags", "+faststart", "-f", "mp4", output.string()});
    return args;
}

VideoSink::VideoSink(const std::filesystem::path& output, const VideoFormat& format, const FramePlan& plan,
                     std::unique_ptr<StereoSource> soundtrack)
    : format_(format),
      plan_(plan),
      soundtrack_(std::move(soundtrack)),
      file_(output),
      ffmpeg_(FfmpegArguments(format, file_.TemporaryPath()), {kVideoDescriptor, kAudioDescriptor}, kMissingFfmpeg),
      feeder_([this] { FeedSoundtrack(); }) {}

VideoSink::~VideoSink() {
    {
        std::lock_guard lock(mutex_);
        soundtrackFinal_ = true;
        soundtrackFailed_ = true;
        allowed_.notify_all();
    }
    // A feeder blocked in a pipe write returns once ffmpeg is gone.
    ffmpeg_.Kill();
    if (feeder_.joinable()) feeder_.join();
}

int VideoSink::EncodeThreads() const {
    // Converting a frame takes a few per cent of the time x264 spends on
    // it; the cores are x264's.
    return std::clamp(UsableCores() / 4, 1, 4);
}

void VideoSink::Encode(const uint32_t* pixels, std::vector<uint8_t>& encoded) const {
    encoded.resize(static_cast<size_t>(Yuv420pSize(format_.width, format_.height)));
    ArgbToYuv420p(pixels, format_.width, format_.height, format_.width, encoded);
}

int64_t VideoSink::EncodedBytesBound() const { return Yuv420pSize(format_.width, format_.height); }

void VideoSink::Write(int64_t frame, const std::vector<uint8_t>& encoded) {
    // The sound runs just ahead of the pictures: ffmpeg reads whole audio
    // packets and, while it waits for one, stops reading frames, so the
    // sound must never lag; and it must not run far ahead, since a render
    // stopped early should end sound and pictures together.
    AllowSoundtrackUpTo(plan_.SamplesFor(frame + 1) + kSoundtrackLeadFrames, false);
    // After a stop that ffmpeg did not make room for, the frames still in
    // the pipeline go nowhere; Finish ends the file where it stands.
    if (videoAbandoned_) return;
    switch (ffmpeg_.WriteAll(kVideoPipe, encoded)) {
        case ChildProcess::Write::kDone: ++framesSent_; return;
        case ChildProcess::Write::kStopped: videoAbandoned_ = true; return;
        case ChildProcess::Write::kClosed: FailWithFfmpegError("ffmpeg stopped reading frames");
    }
}

void VideoSink::Finish(int64_t, bool) {
    // Stopped before the first frame: there is no video to finish, and the
    // destructor ends ffmpeg and removes its file.
    if (framesSent_ == 0) return;
    ffmpeg_.Close(kVideoPipe);
    AllowSoundtrackUpTo(plan_.SamplesFor(framesSent_), true);
    feeder_.join();
    const ChildProcess::Result result = ffmpeg_.Wait();
    if (result.exitCode != 0) {
        throw HostError("ffmpeg failed to write " + file_.Target().string() + ": " + result.Reason());
    }
    if (soundtrackError_) std::rethrow_exception(soundtrackError_);
    // ffmpeg's word alone is not enough to replace what the name held.
    if (const auto fault = Mp4Fault(file_.TemporaryPath())) {
        throw HostError("ffmpeg reported success but did not write a whole video for " + file_.Target().string() +
                        ": " + *fault);
    }
    file_.Commit();
}

void VideoSink::AllowSoundtrackUpTo(int64_t sampleFrames, bool final) {
    std::lock_guard lock(mutex_);
    soundtrackAllowed_ = final ? sampleFrames : std::min(std::max(soundtrackAllowed_, sampleFrames), plan_.SamplesFor(plan_.frameCount));
    soundtrackFinal_ = final;
    allowed_.notify_all();
}

void VideoSink::FeedSoundtrack() {
    try {
        std::vector<float> chunk(2 * kSoundtrackChunkFrames);
        for (int64_t skipped = 0; skipped < plan_.startSample;) {
            const int64_t ask = std::min(kSoundtrackChunkFrames, plan_.startSample - skipped);
            const int64_t got = soundtrack_->Read(std::span<float>(chunk).first(static_cast<size_t>(2 * ask)));
            if (got == 0) break;
            skipped += got;
        }
        const int64_t soundtrackTotal = plan_.SamplesFor(plan_.frameCount);
        int64_t sent = 0;
        for (;;) {
            // With all of the sound sent, ffmpeg must see its end now: it
            // waits for a whole audio packet, and a soundtrack shorter than
            // one (a low rate, a short piece) would otherwise keep it from
            // reading frames while we wait to write them.
            if (sent >= soundtrackTotal) break;
            int64_t limit = 0;
            {
                std::unique_lock lock(mutex_);
                allowed_.wait(lock, [&] { return soundtrackFailed_ || soundtrackFinal_ || soundtrackAllowed_ > sent; });
                if (soundtrackFailed_) break;
                limit = soundtrackAllowed_;
                if (soundtrackFinal_ && sent >= limit) break;
            }
            const int64_t ask = std::min(kSoundtrackChunkFrames, limit - sent);
            auto samples = std::span<float>(chunk).first(static_cast<size_t>(2 * ask));
            const int64_t got = soundtrack_->Read(samples);
            // The music may end a fraction of a frame early: pad with silence
            // so that sound and pictures end together.
            std::fill(samples.begin() + 2 * got, samples.end(), 0.0f);
            const auto* bytes = reinterpret_cast<const uint8_t*>(samples.data());
            if (ffmpeg_.WriteAll(kAudioPipe, {bytes, samples.size_bytes()}) != ChildProcess::Write::kDone) break;
            sent += ask;
        }
    } catch (...) {
        soundtrackError_ = std::current_exception();
    }
    ffmpeg_.Close(kAudioPipe);
}

void VideoSink::FailWithFfmpegError(const std::string& what) {
    {
        std::lock_guard lock(mutex_);
        soundtrackFailed_ = true;
        allowed_.notify_all();
    }
    feeder_.join();
    const ChildProcess::Result result = ffmpeg_.Wait();
    throw HostError("cannot write " + file_.Target().string() + ": " + what + ": " + result.Reason());
}
