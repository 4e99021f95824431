// What live has received from its capture device, and the stretch of it that
// the picture shows: the frames that arrived up to the picture's delay ago
// (live --offset), the delay rounded to whole frames.
//   CaptureHistory  keep capacityFrames received at sampleRate, the picture delayMs behind
//   Append          the audio thread adds the frames it has just received
//   CopyShown       the frames the picture shows now, and the number of the one after them
// Not synchronised: its owner guards it.
#pragma once

#include <cstdint>
#include <span>

#include "host/live/audio/sample_history.h"

class CaptureHistory {
public:
    CaptureHistory(int sampleRate, int64_t capacityFrames, double delayMs);

    void Append(std::span<const float> interleaved) { received_.Append(interleaved); }
    // Fills out (interleaved stereo) with the frames received until the
    // delay ago, silence before the first; returns the number of the frame
    // after them, counted from the first frame received.
    int64_t CopyShown(std::span<float> out) const;

private:
    int64_t delayFrames_;
    SampleHistory received_;
};
