// The blended, clipped plot that every drawing ends in.
#include <cstddef>

#include "raster/raster.h"

void BlendPixel(int32_t x, int32_t y, ArgbColor color) {
    if (x < 0 || x >= gState.width || y < 0 || y >= gState.height) return;
    ArgbColor& pixel = gState.pixels[x + static_cast<ptrdiff_t>(y) * gState.pitch];
    const auto mix = [&](int shift) {
        const uint32_t sum = (pixel >> shift & 0xFFu) + (color >> shift & 0xFFu);
        return static_cast<int32_t>(sum >> 1);
    };
    pixel = PackColor(mix(24), mix(16), mix(8), mix(0));
}
