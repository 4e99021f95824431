// Depends on SDL2's audio API (callback mode) and std::chrono's steady clock.
#include "host/live/audio/audio_playback.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#include "host/system/host_error.h"
#include "host/live/audio/sdl_session.h"

namespace {

constexpr double kRampSeconds = 0.005;        // long enough to remove the click, too short to hear
constexpr double kBufferSeconds = 0.02;       // device buffer: latency against the risk of gaps
constexpr double kHistorySeconds = 1.0;       // beyond the device latency and the window
constexpr int kFadeOutTimeoutMs = 500;
// The reader keeps this much decoded ahead of the play position, and this
// much behind it for a short seek back; reads are a tenth of a second.
constexpr double kReadAheadSeconds = 4.0;
constexpr double kKeepBehindSeconds = 1.0;
constexpr double kReadSeconds = 0.1;
constexpr auto kReaderIdle = std::chrono::milliseconds(10);
constexpr auto kFirstReadTimeout = std::chrono::seconds(2);

double NowSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// SDL wants a power of two; the smallest at least kBufferSeconds long.
uint16_t BufferFrames(int sampleRate) {
    uint16_t frames = 256;
    while (frames < sampleRate * kBufferSeconds && frames < 8192) frames = static_cast<uint16_t>(frames * 2);
    return frames;
}

int64_t HistoryFrames(int sampleRate) {
    // Either the picture reads that far back (a positive offset) or the
    // device does (a negative one), never both.
    return static_cast<int64_t>(sampleRate * (kHistorySeconds + kMaxAvOffsetMs / 1000.0));
}

int64_t Frames(double seconds, int sampleRate) { return static_cast<int64_t>(std::llround(seconds * sampleRate)); }

int64_t BufferCapacity(int sampleRate) {
    return Frames(kReadAheadSeconds + kKeepBehindSeconds + 2 * kReadSeconds, sampleRate);
}

}  // namespace

AudioPlayback::AudioPlayback(std::unique_ptr<SeekableSource> music, const PlaybackOptions& options)
    : sampleRate_(music->SampleRate()),
      source_(std::move(music)),
      holdBackFrames_(std::max<int64_t>(0, -OffsetFrames(options.offsetMs, sampleRate_))),
      mixer_(MusicBuffer(sampleRate_, source_->FrameCount(), BufferCapacity(sampleRate_)),
             std::max(1, static_cast<int>(sampleRate_ * kRampSeconds))),
      handed_(HistoryFrames(sampleRate_)) {
    const int bufferFrames = BufferFrames(sampleRate_);
    int obtainedFrames = bufferFrames;
    if (!options.mute) {
        const std::optional<int> obtained = [&]() -> std::optional<int> {
            if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return std::nullopt;
            audioStarted_ = true;
            SDL_AudioSpec wanted{};
            wanted.freq = sampleRate_;
            wanted.format = AUDIO_F32SYS;
            wanted.channels = 2;
            wanted.samples = static_cast<uint16_t>(bufferFrames);
            wanted.callback = &AudioPlayback::Callback;
            wanted.userdata = this;
            SDL_AudioSpec got{};
            // No changes allowed: SDL converts to whatever the hardware takes, so
            // the callback always mixes the file's own rate and float stereo.
            device_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, &got, 0);
            if (device_ == 0) return std::nullopt;
            return got.samples;
        }();
        if (obtained) {
            obtainedFrames = *obtained;
        } else {
            const char* reason = SDL_GetError();
            std::fprintf(stderr, "gridwhirl: warning: no sound device (%s); playing silently\n",
                         reason != nullptr && reason[0] != '\0' ? reason : "unknown reason");
        }
    }
    clock_.emplace(sampleRate_, obtainedFrames, options.offsetMs);
    reader_ = std::thread([this] { ReadAhead(); });
    if (device_ == 0) {
        clockRunning_ = true;
        silentClock_ = std::thread([this, obtainedFrames] { RunSilentClock(obtainedFrames); });
    }
}

void AudioPlayback::Start() {
    // The first frames are read before the sound starts, so that it does
    // not open on a gap; a reader that cannot get them ends the playback.
    const auto deadline = std::chrono::steady_clock::now() + kFirstReadTimeout;
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            MusicBuffer& music = mixer_.Music();
            if (music.End() > music.Begin() || readError_ || std::chrono::steady_clock::now() > deadline) {
                started_ = true;
                break;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (device_ != 0) SDL_PauseAudioDevice(device_, 0);
}

AudioPlayback::~AudioPlayback() {
    bool started = false;
    {
        std::lock_guard lock(mutex_);
        started = started_;
    }
    if (started) {
        int64_t fadeHandedAt = 0;
        {
            std::lock_guard lock(mutex_);
            mixer_.FadeOut();
        }
        // Wait for the fade to be mixed, then for it to leave the device, so
        // that closing the device cuts nothing but silence.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kFadeOutTimeoutMs);
        for (;;) {
            {
                std::lock_guard lock(mutex_);
                if (mixer_.FadedOut()) {
                    fadeHandedAt = handed_.EndFrame();
                    break;
                }
            }
            if (std::chrono::steady_clock::now() > deadline) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        WaitUntilPlayed(fadeHandedAt + holdBackFrames_, kFadeOutTimeoutMs);
    }
    if (device_ != 0) SDL_CloseAudioDevice(device_);
    if (audioStarted_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    clockRunning_ = false;
    if (silentClock_.joinable()) silentClock_.join();
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    reader_.join();
}

void AudioPlayback::Callback(void* self, uint8_t* stream, int bytes) {
    static_cast<AudioPlayback*>(self)->Fill(
        std::span<float>(reinterpret_cast<float*>(stream), static_cast<size_t>(bytes) / sizeof(float)));
}

void AudioPlayback::Fill(std::span<float> out) {
    std::lock_guard lock(mutex_);
    if (!started_) {
        std::fill(out.begin(), out.end(), 0.0f);
        return;
    }
    mixer_.Mix(out);
    handed_.Append(out);
    // Held back, the device gets what was mixed that long ago: the picture,
    // which follows the mix, then runs ahead of the sound.
    if (holdBackFrames_ > 0) handed_.CopyEnding(handed_.EndFrame() - holdBackFrames_, out);
    if (clock_) clock_->Handed(handed_.EndFrame(), NowSeconds());
    if (!mixer_.ReachedEnd()) {
        endHandedAt_.reset();
    } else if (!endHandedAt_) {
        endHandedAt_ = handed_.EndFrame();
    }
}

// The device's pace without a device: one buffer each buffer period, on a
// schedule that does not drift however late a wake-up comes.
void AudioPlayback::RunSilentClock(int bufferFrames) {
    std::vector<float> buffer(static_cast<size_t>(2 * bufferFrames));
    const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(static_cast<double>(bufferFrames) / sampleRate_));
    auto next = std::chrono::steady_clock::now();
    while (clockRunning_.load()) {
        Fill(buffer);
        next += period;
        std::this_thread::sleep_until(next);
    }
}

// Decoding happens outside the lock, so the audio thread never waits on it.
// A seek shows, once the mixer has ramped down and jumped, as a mix
// position outside what is held: the ring restarts there and the source
// jumps.
void AudioPlayback::ReadAhead() {
    const int64_t ahead = Frames(kReadAheadSeconds, sampleRate_);
    const int64_t behind = Frames(kKeepBehindSeconds, sampleRate_);
    std::vector<float> chunk(static_cast<size_t>(2 * Frames(kReadSeconds, sampleRate_)));
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        MusicBuffer& music = mixer_.Music();
        const int64_t wanted = mixer_.MixPosition();
        if (wanted < music.Begin() || wanted > music.End()) music.Restart(wanted);
        const int64_t keepFrom = std::max(music.Begin(), wanted - behind);
        const int64_t room = music.Capacity() - (music.End() - keepFrom);
        const int64_t frames = std::min({static_cast<int64_t>(chunk.size() / 2), room,
                                         music.FileFrames() - music.End()});
        if (music.End() - wanted >= ahead || frames <= 0) {
            wake_.wait_for(lock, kReaderIdle);
            continue;
        }
        const int64_t at = music.End();
        const uint64_t generation = music.Generation();
        lock.unlock();
        std::optional<std::string> error;
        int64_t got = 0;
        try {
            if (sourceAt_ != at) source_->SeekTo(at);
            got = source_->Read(std::span<float>(chunk).first(static_cast<size_t>(2 * frames)));
            sourceAt_ = at + got;
        } catch (const HostError& failure) {
            error = failure.what();
        }
        lock.lock();
        if (error) {
            readError_ = error;
            return;
        }
        // A seek while we read makes the frames stale; they are dropped.
        if (music.Generation() == generation && music.End() == at) {
            music.Append(std::span<const float>(chunk).first(static_cast<size_t>(2 * got)));
        }
        if (got < frames) {
            readError_ = "the music file ended before its counted length (was it changed while playing?)";
            return;
        }
    }
}

void AudioPlayback::TogglePause() {
    std::lock_guard lock(mutex_);
    mixer_.TogglePause();
}

void AudioPlayback::SeekBy(double seconds) {
    std::lock_guard lock(mutex_);
    mixer_.SeekBy(seconds);
}

bool AudioPlayback::Paused() const {
    std::lock_guard lock(mutex_);
    return mixer_.Paused();
}

int64_t AudioPlayback::CopyHeard(std::span<float> out, double aheadSeconds) const {
    std::lock_guard lock(mutex_);
    // The device holds at least a buffer beyond what is heard, more than a
    // frame of the display; frames not mixed yet would come out as silence.
    const int64_t heardEnd =
        clock_ ? std::min(clock_->HeardEnd(NowSeconds()) + Frames(aheadSeconds, sampleRate_), handed_.EndFrame()) : 0;
    handed_.CopyEnding(heardEnd, out);
    return heardEnd;
}

int64_t AudioPlayback::EarEnd(double nowSeconds) const {
    return clock_ ? clock_->HeardEnd(nowSeconds) - holdBackFrames_ : 0;
}

bool AudioPlayback::Finished() const {
    std::lock_guard lock(mutex_);
    return readError_.has_value() || (endHandedAt_ && EarEnd(NowSeconds()) >= *endHandedAt_);
}

std::optional<std::string> AudioPlayback::ReadError() const {
    std::lock_guard lock(mutex_);
    return readError_;
}

void AudioPlayback::WaitUntilPlayed(int64_t frame, int timeoutMs) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        {
            std::lock_guard lock(mutex_);
            if (!clock_ || clock_->PlayedEnd(NowSeconds()) >= frame) return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}
