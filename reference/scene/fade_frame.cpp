// The fade that gives the picture its trails: every frame first darkens what
// the buffer still holds from the last one. Only the frame's own pixels are
// touched, never the padding between width and pitch.
#include <cstddef>

#include "scene/scene.h"

namespace {

constexpr int32_t kClearingFade = 255;

uint32_t Faded(ArgbColor pixel, int shift, int32_t amount) {
    const int32_t channel = static_cast<int32_t>(pixel >> shift & 0xFFu);
    return static_cast<uint32_t>(channel > amount ? channel - amount : 0) << shift;
}

}  // namespace

// Alpha becomes 0; each colour channel drops by the amount, stopping at 0.
void FadeFrame() {
    const int32_t amount = gState.fadeoutSpeed;
    if (amount == 0) return;
    // The frame target in locals: a pixel store could otherwise alias gState.
    ArgbColor* const pixels = gState.pixels;
    const int32_t width = gState.width;
    const int32_t height = gState.height;
    const ptrdiff_t pitch = gState.pitch;
    for (int32_t y = 0; y < height; ++y) {
        ArgbColor* row = pixels + y * pitch;
        for (int32_t x = 0; x < width; ++x) {
            if (amount >= kClearingFade) {
                row[x] = 0;
            } else {
                row[x] = Faded(row[x], 16, amount) | Faded(row[x], 8, amount) | Faded(row[x], 0, amount);
            }
        }
    }
}
