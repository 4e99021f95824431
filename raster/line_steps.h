// The steps of a line, shared by the direct drawing and the band-ordered
// batch: one plot per step along the longer (major) axis, the shorter
// (minor) axis truncated toward zero. The slope is rounded to a 32-bit float
// and each minor coordinate is formed in double precision from it; that
// exact evaluation decides which pixel the far end lands on, so it is kept
// as it is on every build. The walk starts at the smaller major coordinate,
// so the order of the end points changes nothing.
//
// End-point rule: a line of major extent n is steps k = 0..n, both end
// points' major coordinates included; step k plots at major coordinate
// majorStart + k and minor coordinate trunc(k * slope + minorStart).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <utility>

#include "plugin_state/plugin_state.h"

// On 32-bit x86 a conversion between a 64-bit integer and a double or a
// float goes through the x87 unit and memory (toward zero, with two changes
// of its rounding mode as well), so there the set-up takes other routes to
// the same exact values; elsewhere the conversion is one instruction.
#if defined(__i386__)
inline constexpr bool kSlowWideConversions = true;
#else
inline constexpr bool kSlowWideConversions = false;
#endif

struct LineSteps {
    bool majorIsX;
    int32_t majorStart;
    int64_t steps;       // the last step's k
    int64_t minorDelta;  // minor end minus minor start
    float slope;
    float minorStart;

    // The minor coordinate of step k before truncation.
    double MinorAt(int64_t k) const {
        return static_cast<double>(k) * static_cast<double>(slope) + static_cast<double>(minorStart);
    }
};

// Steps first..last; empty when first > last.
struct StepRange {
    int64_t first;
    int64_t last;
};

// The steps of the line from (x0, y0) to (x1, y1), two different points.
// Inline: every line of a frame starts here.
inline LineSteps StepsOf(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    const int64_t adx = std::llabs(static_cast<int64_t>(x0) - x1);
    const int64_t ady = std::llabs(static_cast<int64_t>(y0) - y1);
    const bool majorIsX = adx > ady;
    if (majorIsX ? x1 < x0 : y1 < y0) {
        std::swap(x0, x1);
        std::swap(y0, y1);
    }
    const int64_t steps = majorIsX ? adx : ady;
    const int64_t minorDelta = majorIsX ? static_cast<int64_t>(y1) - y0 : static_cast<int64_t>(x1) - x0;
    double minorDeltaAsDouble = static_cast<double>(minorDelta);
    double stepsAsDouble = static_cast<double>(steps);
    if constexpr (kSlowWideConversions) {
        // The same differences from the ends' own doubles, as exact.
        minorDeltaAsDouble = majorIsX ? static_cast<double>(y1) - static_cast<double>(y0)
                                      : static_cast<double>(x1) - static_cast<double>(x0);
        stepsAsDouble = majorIsX ? static_cast<double>(x1) - static_cast<double>(x0)
                                 : static_cast<double>(y1) - static_cast<double>(y0);
    }
    return {
        majorIsX,
        majorIsX ? x0 : y0,
        steps,
        minorDelta,
        static_cast<float>(minorDeltaAsDouble / stepsAsDouble),
        static_cast<float>(majorIsX ? y0 : x0),
    };
}

// The start's minor coordinate as the float holds it, a whole number of at
// most 2^31 in size (exact up to 2^24, rounded beyond, where it is far
// outside any frame either way). Where wide conversions are slow, through a
// 32-bit one, which only 2^31 itself is beyond.
inline int64_t MinorStartWhole(const LineSteps& line) {
    if constexpr (!kSlowWideConversions) return static_cast<int64_t>(line.minorStart);
    if (line.minorStart >= 2147483648.0f) return int64_t{1} << 31;
    return static_cast<int32_t>(line.minorStart);
}


// The steps of `range` whose minor coordinate truncates into low..high-1
// (0 <= low < high). The minor value only grows (or only shrinks) with k,
// each rounding being monotonic, so they are one unbroken stretch; its ends
// are found from the crossing points worked out in advance and then checked
// against the exact evaluation, so entering a window costs the same wherever
// it lies along the line.
StepRange StepsWithMinorIn(const LineSteps& line, StepRange range, int64_t low, int64_t high);

// The line's steps drawn straight into the frame, as DrawLine draws the
// line they came from (draw_line.cpp): for a caller that has formed them
// already, so that a line is measured and drawn from one set-up.
void DrawSteps(const LineSteps& line, ArgbColor color);
