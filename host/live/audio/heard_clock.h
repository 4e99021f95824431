// Which of the frames handed to the sound device is being heard now. The
// device plays a buffer while the next one is filled, so when a buffer has
// just been handed over, the one before it is only starting to play; between
// two hand-overs the ear moves on at the sample rate, by one buffer at most.
// An extra delay after the device (a Bluetooth headset) comes on top.
//   OffsetFrames  play --offset in whole frames: what holds the ear or the sound back
//   Handed     the audio thread has written the frames up to writtenEnd
//   PlayedEnd  one past the newest frame leaving the device at a given moment
//   HeardEnd   the same, after the extra delay: the newest frame reaching the ear
// Not synchronised: its owner guards it.
#pragma once

#include <cstdint>

// The picture's offset against the sound in frames, rounded to the nearest:
// positive, the sound reaches the ear that much after it leaves the device;
// negative, the sound is held back that much before the device.
int64_t OffsetFrames(double offsetMs, int sampleRate);

class HeardClock {
public:
    // bufferFrames: the device's buffer (SDL's obtained samples); offsetMs:
    // play --offset, of which a positive one delays the ear behind the
    // device (a negative one holds the sound back before it, which the
    // device's owner does).
    HeardClock(int sampleRate, int bufferFrames, double offsetMs);

    void Handed(int64_t writtenEnd, double atSeconds);
    int64_t PlayedEnd(double nowSeconds) const;
    int64_t HeardEnd(double nowSeconds) const;

private:
    double sampleRate_;
    int64_t bufferFrames_;
    int64_t extraDelayFrames_;
    int64_t writtenEnd_ = 0;
    double handedAt_ = 0;
    bool handed_ = false;
};
