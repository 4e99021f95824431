// Depends on SDL2's audio API (callback mode) and std::chrono's steady clock.
#include "host/window/audio_playback.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

#include "host/window/sdl_session.h"
#include "host/window/window_options.h"

namespace {

constexpr double kRampSeconds = 0.005;        // long enough to remove the click, too short to hear
constexpr double kBufferSeconds = 0.02;       // device buffer: latency against the risk of gaps
constexpr double kHistorySeconds = 1.0;       // beyond the device latency and the window
constexpr int kFadeOutTimeoutMs = 500;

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
    return static_cast<int64_t>(sampleRate * (kHistorySeconds + kMaxAvOffsetMs / 1000.0));
}

}  // namespace

AudioPlayback::AudioPlayback(DecodedAudio music, double extraDelayMs)
    : sampleRate_(music.sampleRate),
      mixer_(std::move(music), std::max(1, static_cast<int>(sampleRate_ * kRampSeconds))),
      handed_(HistoryFrames(sampleRate_)) {
    SDL_AudioSpec wanted{};
    wanted.freq = sampleRate_;
    wanted.format = AUDIO_F32SYS;
    wanted.channels = 2;
    wanted.samples = BufferFrames(sampleRate_);
    wanted.callback = &AudioPlayback::Callback;
    wanted.userdata = this;
    SDL_AudioSpec obtained{};
    // No changes allowed: SDL converts to whatever the hardware takes, so
    // the callback always mixes the file's own rate and float stereo.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (device_ == 0) throw SdlFailure("cannot open the default audio output");
    clock_.emplace(sampleRate_, obtained.samples, extraDelayMs);
}

void AudioPlayback::Start() {
    SDL_PauseAudioDevice(device_, 0);
    started_ = true;
}

AudioPlayback::~AudioPlayback() {
    if (!started_) {
        SDL_CloseAudioDevice(device_);
        return;
    }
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
    WaitUntilPlayed(fadeHandedAt, kFadeOutTimeoutMs);
    SDL_CloseAudioDevice(device_);
}

void AudioPlayback::Callback(void* self, uint8_t* stream, int bytes) {
    static_cast<AudioPlayback*>(self)->Fill(
        std::span<float>(reinterpret_cast<float*>(stream), static_cast<size_t>(bytes) / sizeof(float)));
}

void AudioPlayback::Fill(std::span<float> out) {
    std::lock_guard lock(mutex_);
    mixer_.Mix(out);
    handed_.Append(out);
    if (clock_) clock_->Handed(handed_.EndFrame(), NowSeconds());
    if (!mixer_.ReachedEnd()) {
        endHandedAt_.reset();
    } else if (!endHandedAt_) {
        endHandedAt_ = handed_.EndFrame();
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

int64_t AudioPlayback::CopyHeard(std::span<float> out) const {
    std::lock_guard lock(mutex_);
    const int64_t heardEnd = clock_ ? clock_->HeardEnd(NowSeconds()) : 0;
    handed_.CopyEnding(heardEnd, out);
    return heardEnd;
}

bool AudioPlayback::Finished() const {
    std::lock_guard lock(mutex_);
    return endHandedAt_ && clock_ && clock_->HeardEnd(NowSeconds()) >= *endHandedAt_;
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
