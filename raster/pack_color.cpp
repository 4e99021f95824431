// Colour packing, shared by every form of the plot.
#include "raster/raster.h"

ArgbColor PackColor(int32_t alpha, int32_t red, int32_t green, int32_t blue) {
    const auto low8 = [](int32_t channel) { return static_cast<uint32_t>(channel) & 0xFFu; };
    return low8(alpha) << 24 | low8(red) << 16 | low8(green) << 8 | low8(blue);
}
