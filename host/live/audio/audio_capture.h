// Live audio from a capture device: what the audio thread receives is kept
// so that the window's thread can take the spectrum of the newest frames.
//   ListCaptureDevices  the capture devices of the audio driver, monitors included
//   AudioCapture        open a device (nullopt: the default input), with the picture's delay
//   Start               start recording
//   CopyShown           the frames the picture shows now: received up to the delay ago
// SDL's audio subsystem must be started, with monitors included, before any of these.
#pragma once

#include <cstdint>
#include <mutex>
#include <span>

#include "host/live/audio/capture_choice.h"
#include "host/live/audio/capture_history.h"

// Asks SDL to list the monitors of outputs among capture devices; must run
// before SDL's audio subsystem starts.
void IncludeMonitorsInCaptureDevices();

CaptureDevices ListCaptureDevices();

class AudioCapture {
public:
    // delayMs: how long after the sound arrives the picture shows it
    // (live --offset, 0 to kMaxAvOffsetMs), rounded to whole frames. Throws
    // SdlFailure naming the device when it will not open.
    AudioCapture(const CaptureChoice& device, double delayMs);
    ~AudioCapture();
    AudioCapture(const AudioCapture&) = delete;
    AudioCapture& operator=(const AudioCapture&) = delete;

    void Start();

    int SampleRate() const { return sampleRate_; }
    uint32_t Device() const { return device_; }
    // Fills out with the frames received until the delay ago (interleaved
    // stereo); returns the number of the frame after them.
    int64_t CopyShown(std::span<float> out) const;

private:
    static void Callback(void* self, uint8_t* stream, int bytes);

    int sampleRate_;
    mutable std::mutex mutex_;   // guards received_, shared with the callback
    CaptureHistory received_;
    uint32_t device_ = 0;
};
