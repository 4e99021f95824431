// The fade that gives the picture its trails: every frame first darkens what
// the buffer still holds from the last one. Only the frame's own pixels are
// touched, never the padding between width and pitch.
#include <algorithm>
#include <cstddef>

#include "scene/scene.h"

namespace {

constexpr int32_t kClearingFade = 255;

// Red, green and blue of the word each lowered by amount (1..254), stopping
// at 0; alpha becomes 0. The channels are worked on two at a time, red and
// blue in the two 16-bit halves and green alone, each with a guard bit above
// it: guard + channel - amount keeps the guard bit exactly when the channel
// is at least amount, and that bit, spread over the channel's byte, masks
// the channel to 0 when it is not (at equality the difference is 0 anyway).
ArgbColor Faded(ArgbColor pixel, uint32_t amount) {
    const uint32_t redBlue = ((pixel & 0x00FF00FFu) | 0x01000100u) - amount * 0x00010001u;
    const uint32_t redBlueKept = redBlue & 0x01000100u;
    const uint32_t green = ((pixel & 0x0000FF00u) | 0x00010000u) - (amount << 8);
    const uint32_t greenKept = green & 0x00010000u;
    return (redBlue & (redBlueKept - (redBlueKept >> 8))) | (green & (greenKept - (greenKept >> 8)));
}

}  // namespace

void FadeFrame() {
    const int32_t amount = gState.fadeoutSpeed;
    if (amount == 0 || gState.width <= 0) return;
    for (int32_t y = 0; y < gState.height; ++y) {
        ArgbColor* const row = gState.pixels + static_cast<ptrdiff_t>(y) * gState.pitch;
        if (amount >= kClearingFade) {
            std::fill(row, row + gState.width, 0u);
            continue;
        }
        for (int32_t x = 0; x < gState.width; ++x) row[x] = Faded(row[x], static_cast<uint32_t>(amount));
    }
}
