// Lines drawn straight into the frame, plot after plot (line_steps.h defines
// the steps).
//
// A plot outside the frame changes nothing, so the walk is cut to the steps
// that land in the frame (first on the major axis, then on the minor one);
// what is left plots the same pixels in the same order as the whole walk
// would, and a huge line no longer walks billions of steps to draw nothing.
// Three kinds of line then skip the per-step arithmetic, because for them it
// is exact and known in advance:
//   straight  (minor difference 0): the step is 0, the minor coordinate is
//             the start's for every plot: one run along a row or a column;
//   diagonal  (|minor difference| = major extent): the step is exactly +1 or
//             -1, so k * step + start is the integer start +- k;
//   general   everything else, minor coordinate formed step by step.
#include <algorithm>
#include <cstddef>

#include "raster/blend.h"
#include "raster/line_steps.h"
#include "raster/raster.h"

namespace {

// Steep lines step from row to row, each plot on a cache line of its own:
// the walk asks for the pixel some steps ahead while it blends. How far
// ahead depends on the stride. A first-level cache of 64 sets of 64-byte
// lines (the usual one) picks a line's set by address bits 6-11, so a walk
// whose stride is a multiple of a large power of two lands in a few sets
// only: 7680 bytes (a 1920-pixel row) in 8, 5120 or 15360 in 4, 10240 in 2.
// Fetching further ahead than those sets hold throws lines out before the
// walk gets to them: measured, 3 steps per set does best up to 24 steps, and
// with 2 sets or 1 not fetching ahead at all does.
constexpr uint32_t kCacheSets = 64;
constexpr uint32_t kCacheLineBytes = 64;
constexpr ptrdiff_t kPrefetchStepsPerSet = 3;
constexpr ptrdiff_t kMaxPrefetchSteps = 24;

// The number of first-level cache sets a walk of this stride visits. Only
// the stride's low bits matter, so it is worked out in 32 bits, where a
// 32-bit build divides without a library call.
uint32_t CacheSetsVisited(ptrdiff_t strideWords) {
    constexpr uint32_t kSetSpan = kCacheSets * kCacheLineBytes;  // bytes before the set index repeats
    const uint32_t raw = static_cast<uint32_t>(strideWords);  // negated below without overflow
    const uint32_t magnitude = strideWords < 0 ? 0 - raw : raw;
    const uint32_t offset = magnitude * static_cast<uint32_t>(sizeof(ArgbColor)) % kSetSpan;
    if (offset == 0) return 1;
    const uint32_t lowestBit = offset & (~offset + 1);
    return lowestBit >= kCacheLineBytes ? kSetSpan / lowestBit : kCacheSets;
}

// 0 for no fetching ahead.
ptrdiff_t PrefetchStepsFor(ptrdiff_t strideWords) {
    const uint32_t sets = CacheSetsVisited(strideWords);
    if (sets <= 2) return 0;
    return std::min(kMaxPrefetchSteps, kPrefetchStepsPerSet * static_cast<ptrdiff_t>(sets));
}

// The walk of one line after the swap: major coordinate majorStart + k for
// k = first..last (already cut to the frame), minor coordinate as each kind
// of line defines it.
struct LineWalk {
    int64_t majorStart;
    int64_t first;
    int64_t last;
    int64_t minorLimit;      // minor coordinates 0..minorLimit-1 lie in the frame
    ptrdiff_t majorStride;   // words from one major step to the next
    ptrdiff_t minorStride;   // words from one minor coordinate to the next
};

// Index from gState.pixels of the pixel at (major, minor).
ptrdiff_t IndexOf(const LineWalk& walk, int64_t major, int64_t minor) {
    return static_cast<ptrdiff_t>(major) * walk.majorStride + static_cast<ptrdiff_t>(minor) * walk.minorStride;
}

void DrawStraightRun(const LineWalk& walk, int64_t minor, ArgbColor color) {
    if (minor < 0 || minor >= walk.minorLimit) return;
    ArgbColor* const run = gState.pixels + IndexOf(walk, walk.majorStart + walk.first, minor);
    const ptrdiff_t count = static_cast<ptrdiff_t>(walk.last - walk.first + 1);
    if (walk.majorStride == 1) {
        for (ptrdiff_t i = 0; i < count; ++i) run[i] = AverageColors(run[i], color);
        return;
    }
    const ptrdiff_t prefetchSteps = PrefetchStepsFor(walk.majorStride);
    for (ptrdiff_t i = 0; i < count; ++i) {
        PrefetchPixel(run, (i + prefetchSteps) * walk.majorStride);
        ArgbColor& pixel = run[i * walk.majorStride];
        pixel = AverageColors(pixel, color);
    }
}

// minor = minorStart + direction * k, direction +1 or -1.
void DrawDiagonalRun(LineWalk walk, int64_t minorStart, int64_t direction, ArgbColor color) {
    const int64_t toZero = -minorStart * direction;                          // k where minor is 0
    const int64_t toLimit = (walk.minorLimit - 1 - minorStart) * direction;  // k where it is the last
    walk.first = std::max(walk.first, std::min(toZero, toLimit));
    walk.last = std::min(walk.last, std::max(toZero, toLimit));
    if (walk.first > walk.last) return;
    ArgbColor* const run =
        gState.pixels + IndexOf(walk, walk.majorStart + walk.first, minorStart + direction * walk.first);
    const ptrdiff_t stride = walk.majorStride + static_cast<ptrdiff_t>(direction) * walk.minorStride;
    const ptrdiff_t count = static_cast<ptrdiff_t>(walk.last - walk.first + 1);
    const ptrdiff_t prefetchSteps = PrefetchStepsFor(stride);
    for (ptrdiff_t i = 0; i < count; ++i) {
        PrefetchPixel(run, (i + prefetchSteps) * stride);
        ArgbColor& pixel = run[i * stride];
        pixel = AverageColors(pixel, color);
    }
}

// The minor coordinate of step k, formed exactly as the definition says.
struct MinorOfStep {
    double step;
    double start;
    double At(double k) const { return k * step + start; }
};

void DrawGeneralRun(LineWalk walk, const LineSteps& line, ArgbColor color) {
    const MinorOfStep minorOf = {static_cast<double>(line.slope), static_cast<double>(line.minorStart)};
    // Most lines lie wholly inside: with both ends' minor coordinates in the
    // frame every step's is (the values run monotonically between them), and
    // that check is two evaluations where finding the stretch is a search.
    const double limit = static_cast<double>(walk.minorLimit);
    const auto inside = [&](int64_t k) {
        const double minor = minorOf.At(static_cast<double>(k));
        return minor > -1.0 && minor < limit;  // truncates into 0..minorLimit-1
    };
    if (!inside(walk.first) || !inside(walk.last)) {
        const StepRange inFrame = StepsWithMinorIn(line, {walk.first, walk.last}, 0, walk.minorLimit);
        walk.first = inFrame.first;
        walk.last = inFrame.last;
    }

    // One loop per major axis, so that stepping along it is one addition.
    ArgbColor* const pixels = gState.pixels;
    double k = static_cast<double>(walk.first);  // whole numbers: exact as doubles
    // At most the frame's side: a native-width counter, which a 32-bit build
    // steps in one register.
    const ptrdiff_t count = static_cast<ptrdiff_t>(walk.last - walk.first + 1);
    ptrdiff_t majorIndex = IndexOf(walk, walk.majorStart + walk.first, 0);
    if (walk.majorStride == 1) {
        for (ptrdiff_t i = 0; i < count; ++i, ++majorIndex, k += 1.0) {
            ArgbColor& pixel = pixels[majorIndex + static_cast<int32_t>(minorOf.At(k)) * walk.minorStride];
            pixel = AverageColors(pixel, color);
        }
        return;
    }
    // The pixel fetched ahead follows the slope, so that it is the one the
    // walk will reach (give or take a pixel), not the one straight below.
    const ptrdiff_t prefetchSteps = PrefetchStepsFor(walk.majorStride);
    const ptrdiff_t ahead = prefetchSteps * walk.majorStride +
                            static_cast<ptrdiff_t>(static_cast<double>(prefetchSteps) * minorOf.step);
    for (ptrdiff_t i = 0; i < count; ++i, majorIndex += walk.majorStride, k += 1.0) {
        const ptrdiff_t index = majorIndex + static_cast<int32_t>(minorOf.At(k));
        PrefetchPixel(pixels, index + ahead);
        pixels[index] = AverageColors(pixels[index], color);
    }
}

}  // namespace

void DrawLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, ArgbColor color) {
    if (x0 == x1 && y0 == y1) {
        BlendPixel(x0, y0, color);
        return;
    }
    DrawSteps(StepsOf(x0, y0, x1, y1), color);
}

void DrawSteps(const LineSteps& line, ArgbColor color) {
    if (gState.width <= 0 || gState.height <= 0) return;  // no pixel to plot
    const bool majorIsX = line.majorIsX;
    const int64_t majorLimit = majorIsX ? gState.width : gState.height;
    LineWalk walk = {
        line.majorStart,
        std::max<int64_t>(0, -static_cast<int64_t>(line.majorStart)),
        std::min<int64_t>(line.steps, majorLimit - 1 - line.majorStart),
        majorIsX ? gState.height : gState.width,
        majorIsX ? 1 : static_cast<ptrdiff_t>(gState.pitch),
        majorIsX ? static_cast<ptrdiff_t>(gState.pitch) : 1,
    };
    if (walk.first > walk.last) return;

    const int64_t minorStartWhole = MinorStartWhole(line);
    if (line.minorDelta == 0) {
        DrawStraightRun(walk, minorStartWhole, color);
    } else if (line.minorDelta == line.steps || line.minorDelta == -line.steps) {
        DrawDiagonalRun(walk, minorStartWhole, line.minorDelta > 0 ? 1 : -1, color);
    } else {
        DrawGeneralRun(walk, line, color);
    }
}
