// Fades in and out of a render, for its pictures and its sound, each a
// straight ramp from silence and black to the whole and back. Data flows:
//   Fade                  its lengths in frames or samples, and the clip's
//   PictureGain           one frame's gain in 1/256ths
//   ApplyPictureGain      the plug-in's finished frame scaled, before the
//                         colour conversion (alpha left as it is)
//   ApplySoundGain        a stretch of the soundtrack scaled, fades and a
//                         loudness gain at once
// With no fade the gain is whole and nothing is touched, so that a render
// without one keeps its bytes.
#pragma once

#include <cstdint>
#include <span>

struct Fade {
    int64_t in = 0;     // frames (or samples) from the start to the whole picture
    int64_t out = 0;    // frames (or samples) from the whole picture to the end
    int64_t total = 0;  // frames (or samples) in the clip
    bool Any() const { return in > 0 || out > 0; }
};

inline constexpr int kWholeGain = 256;

// The first frame of a fade in is black, and so is the last of a fade out.
int PictureGain(const Fade& fade, int64_t frame);
void ApplyPictureGain(std::span<uint32_t> argb, int gain);

// Sample frames (left, right) from firstSample of the clip on, each scaled
// by gain and by the fades at its place.
void ApplySoundGain(std::span<float> interleaved, int64_t firstSample, const Fade& fade, float gain);
