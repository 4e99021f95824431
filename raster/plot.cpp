// Colour packing and the blended, clipped plot that every drawing ends in.
#include <cstddef>

#include "raster/blend.h"
#include "raster/raster.h"

// Packs colour channels into one word, averages a colour into one frame pixel, and narrows doubles
// and 64-bit integers to int32_t by clamping.
ArgbColor PackColor(int32_t alpha, int32_t red, int32_t green, int32_t blue) {
    // Channels wrap rather than clamp: 256 becomes 0 and -1 becomes 255.
    const auto low8 = [](int32_t channel) { return static_cast<uint32_t>(channel) & 0xFFu; };
    return low8(alpha) << 24 | low8(red) << 16 | low8(green) << 8 | low8(blue);
}

void BlendPixel(int32_t x, int32_t y, ArgbColor color) {
    if (x < 0 || x >= gState.width || y < 0 || y >= gState.height) return;
    // The row offset counts pitch in pixels, not bytes.
    ArgbColor& pixel = gState.pixels[x + static_cast<ptrdiff_t>(y) * gState.pitch];
    pixel = AverageColors(pixel, color);
}

int32_t TruncateToInt32(double value) {
    // A value such as -2147483648.5 passes this test, since truncation still brings it to
    // INT32_MIN.
    if (!(value > -2147483649.0)) return INT32_MIN;  // NaN lands here too
    if (value >= 2147483648.0) return INT32_MAX;
    return static_cast<int32_t>(value);
}

int32_t SaturateToInt32(int64_t value) {
    // Clamping comes before the cast, which alone would turn 4294967296 into 0.
    if (value < INT32_MIN) return INT32_MIN;
    if (value > INT32_MAX) return INT32_MAX;
    return static_cast<int32_t>(value);
}
