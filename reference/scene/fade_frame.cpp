// The fade that gives the picture its trails: every frame first darkens what
// the buffer still holds from the last one. Only the frame's own pixels are
// touched, never the padding between width and pitch.
#include <cstddef>

#include "raster/raster.h"
#include "scene/scene.h"

namespace {

constexpr int32_t kClearingFade = 255;

int32_t Faded(ArgbColor pixel, int shift, int32_t amount) {
    const int32_t channel = static_cast<int32_t>(pixel >> shift & 0xFFu);
    return channel > amount ? channel - amount : 0;
}

}  // namespace

void FadeFrame() {
    const int32_t amount = gState.fadeoutSpeed;
    if (amount == 0) return;
    for (int32_t y = 0; y < gState.height; ++y) {
        ArgbColor* row = gState.pixels + static_cast<ptrdiff_t>(y) * gState.pitch;
        for (int32_t x = 0; x < gState.width; ++x) {
            if (amount >= kClearingFade) {
                row[x] = 0;
            } else {
                row[x] = PackColor(0, Faded(row[x], 16, amount), Faded(row[x], 8, amount),
                                   Faded(row[x], 0, amount));
            }
        }
    }
}
