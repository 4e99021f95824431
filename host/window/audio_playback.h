// The music through the default audio output, and what of it is heard at
// each moment. The audio thread mixes the file into the device and keeps a
// copy of what it handed over; the window's thread asks for the samples
// that reach the ear now, for the spectrum.
//   AudioPlayback  open the default output at the music's rate, silent
//   Start          start playing
//   TogglePause / SeekBy         the keys of the window
//   CopyHeard      the last frames heard (as interleaved stereo), and the end frame
//   Finished       the whole file has been heard
//   ~AudioPlayback fade out, let the fade be heard, close the device
// One thread at a time calls the public operations; the callback is guarded.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>

#include "host/audio_file.h"
#include "host/window/heard_clock.h"
#include "host/window/playback_mixer.h"
#include "host/window/sample_history.h"

class AudioPlayback {
public:
    // extraDelayMs: the delay after the device (--av-offset). Throws
    // SdlFailure when no output device will open.
    AudioPlayback(DecodedAudio music, double extraDelayMs);
    ~AudioPlayback();
    AudioPlayback(const AudioPlayback&) = delete;
    AudioPlayback& operator=(const AudioPlayback&) = delete;

    void Start();
    void TogglePause();
    void SeekBy(double seconds);
    bool Paused() const;
    int SampleRate() const { return sampleRate_; }
    uint32_t Device() const { return device_; }

    // Fills out with the frames that end at the one being heard now; returns
    // the number of the frame after them, counted in frames handed to the device.
    int64_t CopyHeard(std::span<float> out) const;
    bool Finished() const;

private:
    static void Callback(void* self, uint8_t* stream, int bytes);
    void Fill(std::span<float> out);
    // Blocks until the device has played up to frame, at most timeoutMs.
    void WaitUntilPlayed(int64_t frame, int timeoutMs) const;

    int sampleRate_;
    mutable std::mutex mutex_;          // guards everything below, shared with the callback
    PlaybackMixer mixer_;
    SampleHistory handed_;              // the frames handed to the device, as they were mixed
    std::optional<HeardClock> clock_;   // set once the device has told its buffer size
    std::optional<int64_t> endHandedAt_;  // the frame of handed_ where the file ran out
    uint32_t device_ = 0;
    bool started_ = false;
};
