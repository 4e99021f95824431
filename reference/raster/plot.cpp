// The blended, clipped plot that every drawing ends in.
#include <cstddef>

#include "raster/raster.h"
#include "reference/raster/channel_blend.h"

void BlendPixel(int32_t x, int32_t y, ArgbColor color) {
    if (x < 0 || x >= gState.width || y < 0 || y >= gState.height) return;
    ArgbColor& pixel = gState.pixels[x + static_cast<ptrdiff_t>(y) * gState.pitch];
    pixel = BlendChannels(pixel, color);
}
