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
    return {
        majorIsX,
        majorIsX ? x0 : y0,
        steps,
        minorDelta,
        static_cast<float>(static_cast<double>(minorDelta) / static_cast<double>(steps)),
        static_cast<float>(majorIsX ? y0 : x0),
    };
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
