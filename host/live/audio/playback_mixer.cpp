/*
 * Mix takes one frame of the file per output frame, and rampStep_ is its only gain state. SeekBy
 * just records a target; the jump waits inside Mix until the gain has reached 0.
 */
#include "host/live/audio/playback_mixer.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <utility>

PlaybackMixer::PlaybackMixer(MusicBuffer music, int rampFrames)
    : music_(std::move(music)), rampFrames_(rampFrames), rampStep_(rampFrames) {
    assert(rampFrames >= 1);
}

// Starts from Position(), which is an earlier target still pending, so seeks add up: at 1000 Hz
// from frame 10, 5 s then 2.5 s give 7510.
void PlaybackMixer::SeekBy(double seconds) {
    const int64_t step = std::llround(seconds * music_.SampleRate());
    pendingSeek_ = std::clamp<int64_t>(Position() + step, 0, music_.FileFrames());
}

void PlaybackMixer::Mix(std::span<float> out) {
    const int64_t frames = static_cast<int64_t>(out.size() / 2);
    for (int64_t i = 0; i < frames; ++i) {
        // Clearing the target before WantsSilence is asked lets the ramp up begin on this same
        // frame.
        if (rampStep_ == 0 && pendingSeek_) {
            position_ = *pendingSeek_;
            pendingSeek_.reset();
        }
        // Ramps run 1/n .. n/n up and n/n .. 1/n down, so that every frame
        // taken from the file is heard; at gain 0 the position holds.
        const bool silent = WantsSilence();
        if (!silent) rampStep_ = std::min(rampFrames_, rampStep_ + 1);
        float left = 0.0f;
        float right = 0.0f;
        if (rampStep_ > 0 && music_.Has(position_)) {
            const float gain = static_cast<float>(rampStep_) / static_cast<float>(rampFrames_);
            left = music_.Left(position_) * gain;
            right = music_.Right(position_) * gain;
            ++position_;
        }
        out[static_cast<size_t>(2 * i)] = left;
        out[static_cast<size_t>(2 * i + 1)] = right;
        if (silent) rampStep_ = std::max(0, rampStep_ - 1);
    }
}
