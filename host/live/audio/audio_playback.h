// The music through the default audio output, and what of it is heard at
// each moment. A reader thread decodes the file a few seconds ahead of the
// play position; the audio thread mixes it into the device and keeps a copy
// of what it handed over; the window's thread asks for the samples that
// reach the ear now, for the spectrum. Without a sound device (or muted) a
// clock thread of our own takes the device's place, so the picture runs as
// if the music were heard.
//   AudioPlayback  open the default output at the music's rate (or go silent), start reading
//   Start          start playing
//   TogglePause / SeekBy         the keys of the window
//   CopyHeard      the last frames heard, or to be heard a moment from now (as
//                  interleaved stereo), and the end frame
//   Finished       the whole file has been heard
//   ReadError      why the reader stopped early, if it did
//   ~AudioPlayback fade out, let the fade be heard, close the device
// One thread at a time calls the public operations; the callback is guarded.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>

#include "host/music/audio_file.h"
#include "host/live/audio/heard_clock.h"
#include "host/live/audio/playback_mixer.h"
#include "host/live/audio/sample_history.h"

struct PlaybackOptions {
    // Positive: the picture later than the sound leaves the device (the
    // sound reaches the ear late, e.g. a Bluetooth headset); negative: the
    // sound held back so the picture comes first (a display that lags).
    double offsetMs = 0;
    bool mute = false;   // play on our own clock, never opening a device
};

class AudioPlayback {
public:
    // Without a device that will open, warns once on standard error and
    // plays silently. SDL's audio subsystem is started here when needed.
    AudioPlayback(std::unique_ptr<SeekableSource> music, const PlaybackOptions& options);
    ~AudioPlayback();
    AudioPlayback(const AudioPlayback&) = delete;
    AudioPlayback& operator=(const AudioPlayback&) = delete;

    void Start();
    void TogglePause();
    void SeekBy(double seconds);
    bool Paused() const;
    bool Silent() const { return device_ == 0; }
    int SampleRate() const { return sampleRate_; }
    uint32_t Device() const { return device_; }  // 0 when silent

    // Fills out with the frames that end at the one heard aheadSeconds from
    // now (a picture that reaches the screen that much later), or at the
    // newest frame handed to the device if that comes first; returns the
    // number of the frame after them, counted in frames mixed.
    int64_t CopyHeard(std::span<float> out, double aheadSeconds = 0) const;
    bool Finished() const;
    std::optional<std::string> ReadError() const;

private:
    static void Callback(void* self, uint8_t* stream, int bytes);
    void Fill(std::span<float> out);
    bool OpenDevice(int bufferFrames);
    void ReadAhead();
    void RunSilentClock(int bufferFrames);
    // Blocks until the device has played up to frame, at most timeoutMs.
    void WaitUntilPlayed(int64_t frame, int timeoutMs) const;
    // The frames mixed so far that the listener has heard.
    int64_t EarEnd(double nowSeconds) const;

    int sampleRate_;
    std::unique_ptr<SeekableSource> source_;  // used by the reader thread only
    int64_t sourceAt_ = 0;                    // where the source's next Read starts
    int64_t holdBackFrames_;                  // the sound's delay behind the picture (negative offsets)
    mutable std::mutex mutex_;          // guards everything below, shared with the callback
    PlaybackMixer mixer_;
    SampleHistory handed_;              // the frames mixed, as they were mixed
    std::optional<HeardClock> clock_;   // set once the device has told its buffer size
    std::optional<int64_t> endHandedAt_;  // the frame of handed_ where the file ran out
    std::optional<std::string> readError_;
    bool stopping_ = false;
    std::condition_variable wake_;      // the reader's, when it is to stop
    uint32_t device_ = 0;
    bool audioStarted_ = false;         // SDL's audio subsystem, ours to stop
    bool started_ = false;
    std::thread reader_;
    std::thread silentClock_;
    std::atomic<bool> clockRunning_{false};
};
