// Integer gains for the pictures (the same bytes on every machine), float
// ones for the sound, which ffmpeg takes as floats anyway.
#include "host/output/fade.h"

#include <algorithm>

namespace {

// How far into the fade in, and how far from the end of the fade out, a
// place is: each as the share num/den of its ramp.
struct Ramp {
    int64_t num = 1;
    int64_t den = 1;
};

Ramp FadeInAt(const Fade& fade, int64_t at) {
    return fade.in > 0 ? Ramp{std::clamp<int64_t>(at, 0, fade.in), fade.in} : Ramp{};
}

Ramp FadeOutAt(const Fade& fade, int64_t at) {
    return fade.out > 0 ? Ramp{std::clamp<int64_t>(fade.total - 1 - at, 0, fade.out), fade.out} : Ramp{};
}

}  // namespace

// A day at 240 frames a second is under 2^25 frames: the products fit.
int PictureGain(const Fade& fade, int64_t frame) {
    const Ramp in = FadeInAt(fade, frame);
    const Ramp out = FadeOutAt(fade, frame);
    return static_cast<int>(in.num * out.num * kWholeGain / (in.den * out.den));
}

void ApplyPictureGain(std::span<uint32_t> argb, int gain) {
    if (gain >= kWholeGain) return;
    const auto scale = [gain](uint32_t channel) { return (channel * static_cast<uint32_t>(gain) + 128) >> 8; };
    for (uint32_t& pixel : argb) {
        pixel = (pixel & 0xff000000u) | scale((pixel >> 16) & 0xff) << 16 | scale((pixel >> 8) & 0xff) << 8 |
                scale(pixel & 0xff);
    }
}

void ApplySoundGain(std::span<float> interleaved, int64_t firstSample, const Fade& fade, float gain) {
    if (!fade.Any() && gain == 1.0f) return;
    const auto share = [](const Ramp& ramp) { return static_cast<double>(ramp.num) / static_cast<double>(ramp.den); };
    for (size_t i = 0; 2 * i + 1 < interleaved.size(); ++i) {
        const int64_t at = firstSample + static_cast<int64_t>(i);
        const float scale = gain * static_cast<float>(share(FadeInAt(fade, at)) * share(FadeOutAt(fade, at)));
        interleaved[2 * i] *= scale;
        interleaved[2 * i + 1] *= scale;
    }
}
