// Depends on SDL2's audio API (capture devices, callback mode).
#include "host/live/audio/audio_capture.h"

#include <SDL.h>


#include "host/live/audio/sdl_session.h"

namespace {

constexpr int kCaptureRate = 48000;
// Small buffers: the picture follows the sound within about 10 ms.
constexpr uint16_t kCaptureBufferFrames = 512;
// One second for the spectrum's window, and room for the longest --offset.
constexpr int64_t kHistoryFrames = kCaptureRate + static_cast<int64_t>(kCaptureRate * kMaxAvOffsetMs / 1000);

}  // namespace

void IncludeMonitorsInCaptureDevices() { SDL_SetHint(SDL_HINT_AUDIO_INCLUDE_MONITORS, "1"); }

CaptureDevices ListCaptureDevices() {
    CaptureDevices devices;
    const int count = SDL_GetNumAudioDevices(1);
    devices.listed = count >= 0;
    for (int i = 0; i < count; ++i) {
        if (const char* name = SDL_GetAudioDeviceName(i, 1); name != nullptr) devices.names.emplace_back(name);
    }
    char* defaultOutput = nullptr;
    SDL_AudioSpec defaultOutputFormat;  // asked for by SDL; only the name is used
    if (SDL_GetDefaultAudioInfo(&defaultOutput, &defaultOutputFormat, 0) == 0 && defaultOutput != nullptr) {
        devices.defaultOutput = defaultOutput;
        SDL_free(defaultOutput);
    }
    return devices;
}

AudioCapture::AudioCapture(const CaptureChoice& device, double delayMs)
    : sampleRate_(kCaptureRate), received_(kCaptureRate, kHistoryFrames, delayMs) {
    SDL_AudioSpec wanted{};
    wanted.freq = kCaptureRate;
    wanted.format = AUDIO_F32SYS;
    wanted.channels = 2;
    wanted.samples = kCaptureBufferFrames;
    wanted.callback = &AudioCapture::Callback;
    wanted.userdata = this;
    SDL_AudioSpec obtained{};
    // SDL converts whatever the device records (mono, 16-bit, 44.1 kHz) to
    // float stereo at our rate.
    device_ = SDL_OpenAudioDevice(device ? device->c_str() : nullptr, 1, &wanted, &obtained, 0);
    if (device_ == 0) throw SdlFailure("cannot open the capture device " + DescribeChoice(device));
}

void AudioCapture::Start() { SDL_PauseAudioDevice(device_, 0); }

AudioCapture::~AudioCapture() { SDL_CloseAudioDevice(device_); }

void AudioCapture::Callback(void* self, uint8_t* stream, int bytes) {
    auto* capture = static_cast<AudioCapture*>(self);
    std::lock_guard lock(capture->mutex_);
    capture->received_.Append(std::span<const float>(reinterpret_cast<const float*>(stream),
                                                     static_cast<size_t>(bytes) / sizeof(float)));
}

int64_t AudioCapture::CopyShown(std::span<float> out) const {
    std::lock_guard lock(mutex_);
    return received_.CopyShown(out);
}
