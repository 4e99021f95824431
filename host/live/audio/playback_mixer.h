// The music as the sound device takes it: the file from the play position
// on, as far as the reader has decoded it, with short gain ramps so that a
// pause, a seek or the end of the session never clicks. Where the reader has
// not caught up (just after a seek), it ramps down and holds the position
// until the frames are there. Runs on the audio thread; its owner guards it.
//   Mix          fill the device's next buffer and advance the play position
//   TogglePause  ramp down and hold the position / ramp up and go on
//   SeekBy       ramp down, jump, ramp up again (a paused player jumps at once)
//   FadeOut      ramp down for good, before the device closes
//   ReachedEnd   every frame of the file has been mixed
//   FadedOut     the fade-out is complete: from here on Mix gives silence
//   Music        the decoded stretch of the file, for the reader to fill
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "host/live/audio/music_buffer.h"

class PlaybackMixer {
public:
    // rampFrames: length of every gain ramp, at least 1.
    PlaybackMixer(MusicBuffer music, int rampFrames);

    // out: interleaved stereo frames to fill completely.
    void Mix(std::span<float> out);

    void TogglePause() { paused_ = !paused_; }
    void SeekBy(double seconds);
    void FadeOut() { fadingOut_ = true; }

    bool Paused() const { return paused_; }
    bool ReachedEnd() const { return position_ >= music_.FileFrames() && !pendingSeek_; }
    bool FadedOut() const { return fadingOut_ && rampStep_ == 0; }
    int64_t Position() const { return pendingSeek_.value_or(position_); }
    // The next frame Mix takes, before a pending seek has jumped.
    int64_t MixPosition() const { return position_; }
    MusicBuffer& Music() { return music_; }

private:
    bool WantsSilence() const {
        return paused_ || fadingOut_ || pendingSeek_.has_value() ||
               (position_ < music_.FileFrames() && !music_.Has(position_));
    }

    MusicBuffer music_;
    int rampFrames_;
    int rampStep_;                        // gain = rampStep_ / rampFrames_
    int64_t position_ = 0;                // next frame of the file to mix
    bool paused_ = false;
    bool fadingOut_ = false;
    std::optional<int64_t> pendingSeek_;  // where to jump once the gain is down
};
