// A digital differential analyser: one plot per step along the longer axis,
// the shorter axis truncated toward zero. The slope is rounded to a 32-bit
// float and each minor coordinate is formed in double precision from it;
// that exact evaluation decides which pixel the far end lands on, so it is
// kept as it is on every build. The walk starts at the smaller major
// coordinate, so the order of the end points changes nothing. Every step is
// tested against the frame and blended where it lands inside.
#include <cstddef>
#include <cstdlib>
#include <utility>

#include "raster/raster.h"
#include "reference/raster/channel_blend.h"

void DrawLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, ArgbColor color) {
    if (x0 == x1 && y0 == y1) {
        BlendPixel(x0, y0, color);
        return;
    }
    if (gState.width <= 0 || gState.height <= 0) return;  // no pixel to plot
    const int64_t adx = std::llabs(static_cast<int64_t>(x0) - x1);
    const int64_t ady = std::llabs(static_cast<int64_t>(y0) - y1);
    const bool majorIsX = adx > ady;
    if (majorIsX ? x1 < x0 : y1 < y0) {
        std::swap(x0, x1);
        std::swap(y0, y1);
    }
    const int32_t majorStart = majorIsX ? x0 : y0;
    const int64_t steps = majorIsX ? adx : ady;
    const int64_t minorDelta = majorIsX ? static_cast<int64_t>(y1) - y0
                                        : static_cast<int64_t>(x1) - x0;
    const float slope = static_cast<float>(static_cast<double>(minorDelta) / static_cast<double>(steps));
    const float minorStart = static_cast<float>(majorIsX ? y0 : x0);

    // The frame target in locals: a pixel store could otherwise alias gState.
    ArgbColor* const pixels = gState.pixels;
    const int64_t majorLimit = majorIsX ? gState.width : gState.height;
    const double minorLimit = majorIsX ? gState.height : gState.width;
    const ptrdiff_t majorStride = majorIsX ? 1 : gState.pitch;
    const ptrdiff_t minorStride = majorIsX ? gState.pitch : 1;
    for (int64_t k = 0; k <= steps; ++k) {
        const int64_t major = majorStart + k;
        const double minor = static_cast<double>(k) * static_cast<double>(slope) + static_cast<double>(minorStart);
        // With a limit of 1 or more: inside exactly when the truncation lands
        // in 0..limit-1.
        if (major < 0 || major >= majorLimit || !(minor > -1.0 && minor < minorLimit)) continue;
        ArgbColor& pixel = pixels[major * majorStride + static_cast<int32_t>(minor) * minorStride];
        pixel = BlendChannels(pixel, color);
    }
}
