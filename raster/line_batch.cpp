// Band-ordered drawing of a batch of lines. A frame's grid is tens of
// thousands of lines and millions of plots spread over the whole frame, so
// drawing each line in turn walks the whole frame buffer through the cache
// again and again. Here the lines are first queued as compact records, then
// the frame is drawn one band of rows at a time: each band takes every line
// that reaches it, in the order the lines were queued, and plots only that
// line's steps inside the band, entering it directly at its first such step.
// A pixel lies in one band only, so it receives the same blends in the same
// order as drawing the lines one after another would give it; only the order
// between different pixels changes, which no blend can see.
//
// The bands' lists of lines are a counting sort over the queue: a count per
// band while queueing, starting offsets, then the line numbers in queue
// order. Everything lives in fixed static arrays; a full queue is drawn and
// emptied, and a batch whose lists would not fit is drawn line by line. On
// one thread, a batch after one of short lines is not queued at all: each
// line is drawn as it comes.
//
// A batch drawn by bands also takes the pass that must precede its lines
// over every row (the frame's fade): each band runs it over its own rows
// just before its lines, while those rows are in the cache, instead of the
// whole frame being walked once for the pass and again for the lines.
#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "plugin_state/frame_tasks.h"
#include "raster/blend.h"
#include "raster/line_steps.h"
#include "raster/raster.h"

namespace {

// A band is the most rows (a power of two, at least 4) that fit in this
// many bytes, so it stays in the second-level cache while every line
// crossing it is drawn: 32 rows of a 1920-pixel frame, 16 of a 2560- or
// 3840-pixel one. Measured on frames of 640 to 3840 pixels, a quarter or
// half of this was slower everywhere (each band a line crosses costs its
// entry), twice this as fast or slower.
constexpr int64_t kBandBytes = 256 * 1024;
constexpr int32_t kMinBandRowsShift = 2;
// With workers, bands are made thinner until there are this many, so that
// every worker stays busy to the end, but never below this many pixels: a
// line pays its entry into every band it crosses, so thin bands cost more
// than the sharing gains. At 640x480 with the default grid, 120 bands of 4
// rows took 1.50 times the instructions of drawing in turn, 15 of 32 rows
// 1.14 times, 8 of 64 rows 1.11; on 4 and 8 workers the 8 bands drew a frame
// in 0.87-1.0 of the 15 bands' time, and 1920x1080 (every option on, 15
// workers) in 34 bands of 32 rows in 0.76-0.84 of 68 bands of 16 rows.
// Frames of 2560 pixels and wider have more than 64 bands already.
constexpr int32_t kMinBandsWithWorkers = 64;
constexpr int64_t kMinBandPixelsWithWorkers = 32768;
// On one thread, a frame that the caches mostly hold gains nothing from
// bands while its lines are few: measured against drawing in turn, a
// 640x480 frame of the default grid (about 3,500 lines) draws a sixth
// faster in turn, while 1280x720 at 64 nodes (about 12,000 lines) and
// 640x480 at 128 (about 49,000) draw a fifth slower. The last batch's
// count decides, as for short lines.
constexpr int64_t kMaxFrameBytesForFewLines = 4 << 20;
constexpr int64_t kMaxFewLines = 8192;
constexpr int32_t kMaxBands = 1024;
// A grid of 128 x 128 nodes draws at most three segments per node.
constexpr int32_t kMaxQueuedLines = 3 * kMaxResolution * kMaxResolution;
constexpr int32_t kMaxBandEntries = 1 << 21;
// Lines set up by one task of QueueLines, and asked for at a time.
constexpr int32_t kLinesPerTask = 512;
constexpr int32_t kLinesAsked = 64;
// Queueing and sorting cost each line about as much as drawing a short one:
// measured on one thread, a frame whose lines reach fewer pixels than this
// on average (a silent frame's flat grid of strokes and dots) draws faster
// line by line. A frame's lines are much like the last frame's, so the last
// batch decides. Not with workers: there the bands are drawn at once and
// line by line means one thread, and a 4K grid of 128 nodes has lines of
// about this reach, so a frame whose predecessor fell just short of it took
// the whole of its lines on one thread (10 ms, against 2-3 in bands).
constexpr int64_t kMinReachPerLineForBands = 32;
// A float holds every whole number up to here, so a queued start point
// inside a frame up to this size is exact.
constexpr int32_t kMaxBandedSide = 1 << 24;

// A line cut to the frame: steps first..last all land inside it. Writing
// the queue is most of what queueing costs, so a record is 32 bytes: a line
// whose steps are exact in fixed point (nearly all) keeps only that form,
// any other its float steps in the same place.
struct FloatStart {
    float slope;
    float minorStart;
};

struct QueuedLine {
    int32_t first;  // major coordinates of the first and the last step inside the frame
    int32_t last;
    ArgbColor color;
    uint16_t firstBand;
    uint16_t lastBand;
    // When exact: the minor coordinate before truncation at major coordinate
    // m is (fixedAtZero + m * fixedStep) / 2^fixedShift (see SetExactMinor).
    union {
        int64_t fixedAtZero;    // when exact
        FloatStart floatStart;  // when not
    };
    union {
        int32_t fixedStep;   // when exact
        int32_t majorStart;  // when not
    };
    uint8_t fixedShift;
    bool exact;
    bool majorIsX;
};
static_assert(sizeof(QueuedLine) == 32, "a queued line fills half a cache line");

struct LineBatch {
    bool open;
    bool banded;  // false: lines are drawn at once
    // How far the open batch's lines reach (the longer side of each, cut to
    // the frame's longer side), and whether the last batch's lines were too
    // short on average to gain from bands.
    int64_t lines;
    int64_t reach;
    bool lastLinesShort;
    int64_t lastLines;
    int32_t bandShift;
    int32_t bandCount;
    int32_t queued;
    // Per band, first the number of lines reaching it less the number of the
    // band before (a difference array filled while queueing), then where its
    // list starts in gBandEntries.
    int32_t bandStart[kMaxBands + 2];
    int32_t cursor[kMaxBands + 1];
    // The pass over the rows left to the batch, run by its first drawing.
    RowsFn rowsAhead;
    const void* rowsJob;
};

LineBatch gBatch;
QueuedLine gQueue[kMaxQueuedLines];
int64_t gTaskReach[kMaxQueuedLines / kLinesPerTask + 1];  // each set-up task's reach
uint16_t gBandEntries[kMaxBandEntries];
static_assert(kMaxQueuedLines <= 65536, "queue positions are 16-bit in the band lists");

bool IsCut(const QueuedLine& line) { return line.firstBand > line.lastBand; }

LineSteps StepsOfQueued(const QueuedLine& line) {
    return {line.majorIsX, line.majorStart, 0, 0, line.floatStart.slope, line.floatStart.minorStart};
}

int64_t StepOf(const QueuedLine& line, int64_t major) { return major - line.majorStart; }

// Floor and ceiling of a / b for b > 0.
int64_t FloorDivide(int64_t a, int64_t b) { return a / b - (a % b < 0 ? 1 : 0); }
int64_t CeilDivide(int64_t a, int64_t b) { return a / b + (a % b > 0 ? 1 : 0); }

// The major coordinates of an exact line's steps (first..last, which reach
// the rows) whose rows lie in rowBegin..rowEnd-1: the row of m is
// (atZero + m * step) >> shift, all values at least 0 and below 2^53, so
// row r holds the values r * 2^shift .. (r + 1) * 2^shift - 1. The rows are
// first limited to those the line reaches, which keeps every product below
// 2^54.
void ExactStepsInRows(const QueuedLine& line, int32_t rowBegin, int32_t rowEnd, int32_t& first, int32_t& last) {
    const int64_t step = line.fixedStep;
    if (step == 0) return;  // one row, which the band holds
    const int shift = line.fixedShift;
    const int64_t atFirst = line.fixedAtZero + first * step;
    const int64_t atLast = line.fixedAtZero + last * step;
    const int64_t lowRow = std::max<int64_t>(rowBegin, std::min(atFirst, atLast) >> shift);
    const int64_t highRow = std::min<int64_t>(rowEnd - 1, std::max(atFirst, atLast) >> shift);
    const int64_t low = lowRow << shift;
    const int64_t high = ((highRow + 1) << shift) - 1;
    int64_t from, to;
    if (step > 0) {
        from = CeilDivide(low - line.fixedAtZero, step);
        to = FloorDivide(high - line.fixedAtZero, step);
    } else {
        from = CeilDivide(line.fixedAtZero - high, -step);
        to = FloorDivide(line.fixedAtZero - low, -step);
    }
    first = static_cast<int32_t>(std::max<int64_t>(first, from));
    last = static_cast<int32_t>(std::min<int64_t>(last, to));
}

// The double evaluation k * slope + start is exact, and so one integer
// addition per step in fixed point, wherever every value it forms is a whole
// multiple of the slope's last bit below 2^53: the slope is M / 2^S (a float
// with 24 significant bits) and the start a whole number B, so each value is
// (B * 2^S + k * M) / 2^S. Checking both ends of the steps covers the rest,
// the values being linear in k. The walk also needs the values to be at
// least 0, where truncation and the shift's rounding down agree.
void SetExactMinor(QueuedLine& line, const LineSteps& steps, StepRange range) {
    line.exact = false;
    line.floatStart = {steps.slope, steps.minorStart};
    line.majorStart = steps.majorStart;
    uint32_t bits;
    std::memcpy(&bits, &steps.slope, sizeof bits);
    int64_t step = 0;
    int32_t shift = 0;
    if ((bits & 0x7FFFFFFFu) != 0) {
        step = (bits & 0x7FFFFFu) | 0x800000u;
        shift = 150 - static_cast<int32_t>(bits >> 23 & 0xFFu);
        // The 24-bit count suffices, and is one instruction on 32-bit builds too.
        const int trailingZeros = std::min(__builtin_ctz(static_cast<uint32_t>(step)), std::max(shift, 0));
        step >>= trailingZeros;
        shift -= trailingZeros;
        if (shift < 0 || shift > 52) return;
        if (bits >> 31 != 0) step = -step;
    }
    constexpr int64_t kExactLimit = int64_t{1} << 53;
    const int64_t start = MinorStartWhole(steps);
    if ((start < 0 ? -start : start) >= kExactLimit >> shift) return;
    const int64_t scaledStart = start * (int64_t{1} << shift);
    for (const int64_t k : {range.first, range.last}) {
        const int64_t product = k * step;  // |k| < 2^33, |step| < 2^24
        const int64_t value = scaledStart + product;
        if (product >= kExactLimit || product <= -kExactLimit || value >= kExactLimit || value < 0) return;
    }
    line.fixedAtZero = scaledStart - static_cast<int64_t>(steps.majorStart) * step;
    line.fixedStep = static_cast<int32_t>(step);
    line.fixedShift = static_cast<uint8_t>(shift);
    line.exact = true;
}

// On 32-bit x86 a 64-bit shift by a count held in a register is five or six
// instructions, one for every plot of the fixed-point walk. There a line
// whose shift is at most 32 (a slope of at least about 2^-9: most lines)
// walks the same values scaled by 2^(32 - shift) instead, so that the whole
// coordinate is the upper 32-bit word: a step is one addition and one
// addition with carry, and reading the coordinate takes no instruction. The
// values are at least 0 and their whole parts are frame coordinates, so
// nothing is lost at either end, and the upper word is exactly what the
// shift gives; a negative step wraps modulo 2^64 and still adds exactly.
// A flatter line walks its values in doubles: each is a whole multiple of
// the slope's last bit below 2^53 (SetExactMinor), so adding the slope is
// exact and truncating gives what the shift gives.
#if defined(__i386__)
constexpr bool kExactWalkInUpperWord = true;
#else
constexpr bool kExactWalkInUpperWord = false;
#endif
constexpr int32_t kMaxUpperWordShift = 32;

// An exact line's minor coordinate (before truncation) at major coordinate
// `first`, and its step, scaled by 2^(32 - shift).
struct ExactMinorInUpperWord {
    uint64_t atFirst;
    uint64_t step;
};

ExactMinorInUpperWord InUpperWord(const QueuedLine& line, int32_t first) {
    const int up = 32 - line.fixedShift;
    return {static_cast<uint64_t>(line.fixedAtZero + first * int64_t{line.fixedStep}) << up,
            static_cast<uint64_t>(int64_t{line.fixedStep}) << up};
}

int32_t UpperWord(uint64_t value) { return static_cast<int32_t>(value >> 32); }

// Blends the steps 0..steps of an exact line walked in the upper word, the
// first at offset majorAt on the major axis. The minor coordinate's whole
// part moves each step by the step's upper word plus the carry out of the
// lower words' sum, so the pixel's offset moves by a constant plus the carry
// times the minor axis's stride: a multiplication and a 64-bit addition less
// a plot than forming the offset from the coordinate. Offsets wrap modulo
// 2^32 as the coordinates' sums do, and every offset plotted is the pixel's.
[[gnu::always_inline]] inline void WalkInUpperWord(ArgbColor* pixels, ptrdiff_t majorAt, ptrdiff_t majorStride,
                                                   ptrdiff_t minorStride, ExactMinorInUpperWord walk, int32_t steps,
                                                   ArgbColor color) {
    constexpr uintptr_t kBytes = sizeof(ArgbColor);
    uint32_t fraction = static_cast<uint32_t>(walk.atFirst);
    const uint32_t fractionStep = static_cast<uint32_t>(walk.step);
    const uintptr_t stride = static_cast<uintptr_t>(minorStride) * kBytes;
    const uintptr_t advance = static_cast<uintptr_t>(majorStride) * kBytes + static_cast<uintptr_t>(walk.step >> 32) * stride;
    // The address itself is what the loop changes: the frame's base would
    // otherwise take a register or a load a plot.
    uintptr_t at = reinterpret_cast<uintptr_t>(pixels) + static_cast<uintptr_t>(majorAt) * kBytes +
                   static_cast<uintptr_t>(UpperWord(walk.atFirst)) * stride;
    for (int32_t left = steps; left >= 0; --left) {
        ArgbColor& pixel = *reinterpret_cast<ArgbColor*>(at);
        pixel = AverageColors(pixel, color);
        fraction += fractionStep;
        at += advance + (fraction < fractionStep ? stride : 0);
    }
}

// An exact line's minor coordinate (before truncation) at major coordinate
// `first`, and its step, as doubles: integers below 2^53 scaled by a power of
// two, so both are exact.
struct ExactMinorInDoubles {
    double atFirst;
    double step;
};

ExactMinorInDoubles InDoubles(const QueuedLine& line, int32_t first) {
    const uint64_t unitBits = static_cast<uint64_t>(1023 - line.fixedShift) << 52;  // 2^-fixedShift
    double unit;
    std::memcpy(&unit, &unitBits, sizeof unit);
    return {static_cast<double>(line.fixedAtZero + first * int64_t{line.fixedStep}) * unit,
            static_cast<double>(line.fixedStep) * unit};
}

// The lines the band loop hands off, whose rows lie in rowBegin..rowEnd-1:
// those whose steps are not exact in fixed point (a few of a frame), walked
// in float steps, and on 32-bit x86 the exact ones too flat for the upper
// word, walked in doubles. Out of line: their doubles would otherwise make
// the band loop keep an aligned stack, which on 32-bit Windows costs the
// loop a register for the frame pointer.
[[gnu::noinline]] void DrawInDoublesInRows(const QueuedLine& line, int32_t rowBegin, int32_t rowEnd) {
    ArgbColor* const pixels = gState.pixels;
    const ptrdiff_t pitch = gState.pitch;
    const ArgbColor color = line.color;
    int32_t first = line.first;
    int32_t last = line.last;
    if (!line.majorIsX) {
        first = std::max(first, rowBegin);
        last = std::min(last, rowEnd - 1);
    } else if (rowBegin > 0 || rowEnd < gState.height) {
        if (line.exact) {
            ExactStepsInRows(line, rowBegin, rowEnd, first, last);
        } else {
            const StepRange steps = StepsWithMinorIn(StepsOfQueued(line), {StepOf(line, first), StepOf(line, last)},
                                                     rowBegin, rowEnd);
            first = static_cast<int32_t>(line.majorStart + steps.first);
            last = static_cast<int32_t>(line.majorStart + steps.last);
        }
    }
    const ptrdiff_t majorStride = line.majorIsX ? 1 : pitch;
    const ptrdiff_t minorStride = line.majorIsX ? pitch : 1;
    ArgbColor* at = pixels + first * majorStride;
    if (line.exact) {
        const ExactMinorInDoubles walk = InDoubles(line, first);
        double minor = walk.atFirst;
        for (int32_t m = first; m <= last; ++m, at += majorStride, minor += walk.step) {
            ArgbColor& pixel = at[static_cast<int32_t>(minor) * minorStride];
            pixel = AverageColors(pixel, color);
        }
        return;
    }
    const double slope = line.floatStart.slope;
    const double start = line.floatStart.minorStart;
    double k = static_cast<double>(StepOf(line, first));  // whole numbers: exact as doubles
    for (int32_t m = first; m <= last; ++m, at += majorStride, k += 1.0) {
        ArgbColor& pixel = at[static_cast<int32_t>(k * slope + start) * minorStride];
        pixel = AverageColors(pixel, color);
    }
}

// Plots the steps of the line whose rows lie in rowBegin..rowEnd-1. Inline
// in the band loop: it runs once for every line and band it crosses, some
// millions of times in a busy frame, and the call was 2% of its instructions.
[[gnu::always_inline]] inline void DrawQueuedInRows(const QueuedLine& line, int32_t rowBegin, int32_t rowEnd) {
    if (!line.exact || (kExactWalkInUpperWord && line.fixedShift > kMaxUpperWordShift)) {
        return DrawInDoublesInRows(line, rowBegin, rowEnd);
    }
    ArgbColor* const pixels = gState.pixels;
    const ptrdiff_t pitch = gState.pitch;
    const ArgbColor color = line.color;
    int32_t first = line.first;
    int32_t last = line.last;
    if (!line.majorIsX) {
        // Rows are the major axis: the band cuts the steps directly.
        first = std::max(first, rowBegin);
        last = std::min(last, rowEnd - 1);
        if (kExactWalkInUpperWord) {
            const ExactMinorInUpperWord walk = InUpperWord(line, first);
            WalkInUpperWord(pixels, first * pitch, pitch, 1, walk, last - first, color);
            return;
        }
        ArgbColor* row = pixels + first * pitch;
        const int64_t step = line.fixedStep;
        const int shift = line.fixedShift;
        int64_t minor = line.fixedAtZero + first * step;
        for (int32_t y = first; y <= last; ++y, row += pitch, minor += step) {
            ArgbColor& pixel = row[minor >> shift];
            pixel = AverageColors(pixel, color);
        }
        return;
    }
    if (rowBegin > 0 || rowEnd < gState.height) ExactStepsInRows(line, rowBegin, rowEnd, first, last);
    ArgbColor* column = pixels + first;
    if (kExactWalkInUpperWord) {
        const ExactMinorInUpperWord walk = InUpperWord(line, first);
        WalkInUpperWord(pixels, first, 1, pitch, walk, last - first, color);
        return;
    }
    const int64_t step = line.fixedStep;
    const int shift = line.fixedShift;
    int64_t minor = line.fixedAtZero + first * step;
    for (int32_t x = first; x <= last; ++x, ++column, minor += step) {
        ArgbColor& pixel = column[(minor >> shift) * pitch];
        pixel = AverageColors(pixel, color);
    }
}

// One band's lines, the task of one band: bands share no pixel, so any
// number of them may be drawn at once.
struct BandPass {
    int32_t height;
    int32_t bandShift;
    RowsFn rowsAhead;  // or null
    const void* rowsJob;
};

void RunRowsAheadOfBand(const BandPass& pass, int32_t rowBegin, int32_t rowEnd) {
    if (pass.rowsAhead != nullptr) pass.rowsAhead(pass.rowsJob, rowBegin, rowEnd);
}

// The rows' pass alone, band by band, for a queue drawn line by line.
void RunRowsOfBand(void* job, int32_t band) {
    const BandPass& pass = *static_cast<const BandPass*>(job);
    RunRowsAheadOfBand(pass, band << pass.bandShift, std::min(pass.height, (band + 1) << pass.bandShift));
}

void DrawBand(void* job, int32_t band) {
    const BandPass& pass = *static_cast<const BandPass*>(job);
    const int32_t rowBegin = band << pass.bandShift;
    const int32_t rowEnd = std::min(pass.height, (band + 1) << pass.bandShift);
    RunRowsAheadOfBand(pass, rowBegin, rowEnd);
    for (int32_t entry = gBatch.bandStart[band]; entry < gBatch.bandStart[band + 1]; ++entry) {
        DrawQueuedInRows(gQueue[gBandEntries[entry]], rowBegin, rowEnd);
    }
}

// Draws the queue band by band (the bands as the frame's tasks) and empties it.
void DrawQueue() {
    const int32_t height = gState.height;
    const int32_t bands = gBatch.bandCount;
    int32_t reaching = 0;
    int64_t total = 0;
    for (int32_t band = 0; band < bands; ++band) {
        reaching += gBatch.bandStart[band];
        gBatch.bandStart[band] = static_cast<int32_t>(std::min<int64_t>(total, kMaxBandEntries));
        gBatch.cursor[band] = gBatch.bandStart[band];
        total += reaching;
    }
    BandPass pass = {height, gBatch.bandShift, gBatch.rowsAhead, gBatch.rowsJob};
    gBatch.rowsAhead = nullptr;
    if (total > kMaxBandEntries) {
        if (pass.rowsAhead != nullptr) RunFrameTasks(bands, RunRowsOfBand, &pass);
        for (int32_t i = 0; i < gBatch.queued; ++i) {
            if (!IsCut(gQueue[i])) DrawQueuedInRows(gQueue[i], 0, height);
        }
    } else {
        gBatch.bandStart[bands] = static_cast<int32_t>(total);
        for (int32_t i = 0; i < gBatch.queued; ++i) {
            const QueuedLine& line = gQueue[i];
            for (int32_t band = line.firstBand; band <= line.lastBand; ++band) {
                gBandEntries[gBatch.cursor[band]++] = static_cast<uint16_t>(i);
            }
        }
        RunFrameTasks(bands, DrawBand, &pass);
    }
    std::fill(gBatch.bandStart, gBatch.bandStart + bands + 2, 0);
    gBatch.queued = 0;
}

// How far a line reaches, for the choice between bands and drawing at once:
// its longer side, cut to the frame's longer side.
int64_t ReachOf(const LineEnds& line, int64_t longestSide) {
    const int64_t extent = std::max(std::llabs(static_cast<int64_t>(line.x1) - line.x0),
                                    std::llabs(static_cast<int64_t>(line.y1) - line.y0));
    return std::min(extent, longestSide) + 1;
}

// A slot whose line has no step inside the frame: its bands are empty.
void MarkCut(QueuedLine& slot) {
    slot.firstBand = 1;
    slot.lastBand = 0;
}

void PlaceInBands(QueuedLine& queued, int32_t lowestRow, int32_t highestRow, int32_t bandShift) {
    queued.firstBand = static_cast<uint16_t>(lowestRow >> bandShift);
    queued.lastBand = static_cast<uint16_t>(highestRow >> bandShift);
}

// The line cut to the frame, with its bands, into its slot of the queue.
void SetUpLine(const LineEnds& ends, int32_t width, int32_t height, int32_t bandShift, QueuedLine& slot) {
    slot = {};
    const int32_t x0 = ends.x0, y0 = ends.y0, x1 = ends.x1, y1 = ends.y1;
    slot.color = ends.color;
    if (x0 == x1 && y0 == y1) {
        if (x0 < 0 || x0 >= width || y0 < 0 || y0 >= height) return MarkCut(slot);
        slot.first = slot.last = y0;
        slot.fixedAtZero = x0;
        slot.fixedStep = 0;
        slot.exact = true;
        return PlaceInBands(slot, y0, y0, bandShift);
    }
    const LineSteps line = StepsOf(x0, y0, x1, y1);
    const int64_t majorLimit = line.majorIsX ? width : height;
    const int64_t minorLimit = line.majorIsX ? height : width;
    StepRange steps = {std::max<int64_t>(0, -static_cast<int64_t>(line.majorStart)),
                       std::min<int64_t>(line.steps, majorLimit - 1 - line.majorStart)};
    // With both ends inside on the minor axis every step is (the far end's
    // value misses the end point by less than 1 while the difference is below
    // 2^23, and the values in between lie between the two); else cut.
    const int64_t minorFrom = MinorStartWhole(line);
    const int64_t minorTo = minorFrom + line.minorDelta;
    const bool minorInside = std::min(minorFrom, minorTo) >= 0 && std::max(minorFrom, minorTo) < minorLimit &&
                             line.minorDelta < (1 << 23) && line.minorDelta > -(1 << 23);
    if (!minorInside) steps = StepsWithMinorIn(line, steps, 0, minorLimit);
    if (steps.first > steps.last) return MarkCut(slot);
    slot.first = static_cast<int32_t>(line.majorStart + steps.first);
    slot.last = static_cast<int32_t>(line.majorStart + steps.last);
    slot.majorIsX = line.majorIsX;
    SetExactMinor(slot, line, steps);
    if (!line.majorIsX) return PlaceInBands(slot, slot.first, slot.last, bandShift);
    const int32_t rowAtFirst = static_cast<int32_t>(line.MinorAt(steps.first));
    const int32_t rowAtLast = static_cast<int32_t>(line.MinorAt(steps.last));
    PlaceInBands(slot, std::min(rowAtFirst, rowAtLast), std::max(rowAtFirst, rowAtLast), bandShift);
}

// A piece of QueueLines: its lines firstLine.. go to the slots firstSlot..,
// each task setting up kLinesPerTask of them. Every line has its slot, so
// the tasks share nothing and the queue keeps the lines' order.
struct QueuePass {
    LinesAtFn linesAt;
    const void* job;
    int32_t firstSlot;
    int32_t firstLine;
    int32_t count;
    int32_t width;
    int32_t height;
    int32_t bandShift;
};

void SetUpLines(void* job, int32_t task) {
    const QueuePass& pass = *static_cast<const QueuePass*>(job);
    const int64_t longestSide = std::max(pass.width, pass.height);
    const int32_t begin = task * kLinesPerTask;
    const int32_t end = std::min(pass.count, begin + kLinesPerTask);
    int64_t reach = 0;
    LineEnds lines[kLinesAsked];
    for (int32_t first = begin; first < end; first += kLinesAsked) {
        const int32_t asked = std::min(kLinesAsked, end - first);
        pass.linesAt(pass.job, pass.firstLine + first, asked, lines);
        for (int32_t i = 0; i < asked; ++i) {
            reach += ReachOf(lines[i], longestSide);
            SetUpLine(lines[i], pass.width, pass.height, pass.bandShift, gQueue[pass.firstSlot + first + i]);
        }
    }
    gTaskReach[task] = reach;
}

// Whether this frame draws faster in turn: see kMaxFewLines.
bool FewLinesOnASmallFrame(int32_t width, int32_t height) {
    if (FrameHasWorkers() || gBatch.lastLines > kMaxFewLines) return false;
    const int64_t rowBytes = static_cast<int64_t>(std::max(gState.pitch, width)) * static_cast<int64_t>(sizeof(ArgbColor));
    return rowBytes * height <= kMaxFrameBytesForFewLines;
}

}  // namespace

void OpenLineBatch() {
    const int32_t width = gState.width;
    const int32_t height = gState.height;
    const bool suitsBands = width > 0 && height > 0 && width <= kMaxBandedSide && height <= kMaxBandedSide;
    gBatch.open = true;
    const bool shortLinesInTurn = gBatch.lastLinesShort && !FrameHasWorkers();
    gBatch.banded = suitsBands && !shortLinesInTurn && !FewLinesOnASmallFrame(width, height);
    gBatch.queued = 0;
    gBatch.lines = 0;
    gBatch.reach = 0;
    gBatch.rowsAhead = nullptr;
    if (!gBatch.banded) return;
    const int64_t rowBytes = static_cast<int64_t>(std::max(gState.pitch, width)) * static_cast<int64_t>(sizeof(ArgbColor));
    int32_t shift = kMinBandRowsShift;
    while (shift < 30 && (rowBytes << (shift + 1)) <= kBandBytes) ++shift;
    // Bands drawn at once each have a core's cache to themselves; more and
    // thinner ones keep every worker busy to the end.
    if (FrameHasWorkers()) {
        while (shift > kMinBandRowsShift && ((height - 1) >> shift) + 1 < kMinBandsWithWorkers &&
               (static_cast<int64_t>(width) << (shift - 1)) >= kMinBandPixelsWithWorkers) {
            --shift;
        }
    }
    while ((height - 1) >> shift >= kMaxBands) ++shift;
    gBatch.bandShift = shift;
    gBatch.bandCount = ((height - 1) >> shift) + 1;
}

bool LeaveRowsToLineBatch(RowsFn rows, const void* job) {
    // Only before the first line: a line queued earlier may already be drawn.
    if (!gBatch.open || !gBatch.banded || gBatch.lines != 0) return false;
    gBatch.rowsAhead = rows;
    gBatch.rowsJob = job;
    return true;
}

void QueueLines(int32_t count, LinesAtFn linesAt, const void* job) {
    if (!gBatch.banded) {
        // Drawn at once, in turn; an open batch still weighs its lines.
        const int64_t longestSide = std::max(gState.width, gState.height);
        int64_t reach = 0;
        LineEnds lines[kLinesAsked];
        for (int32_t first = 0; first < count; first += kLinesAsked) {
            const int32_t asked = std::min(kLinesAsked, count - first);
            linesAt(job, first, asked, lines);
            for (int32_t i = 0; i < asked; ++i) {
                const LineEnds& line = lines[i];
                // DrawLine's own two cases, so that its set-up also gives
                // the reach (the one plot reaches 1, as ReachOf says).
                if (line.x0 == line.x1 && line.y0 == line.y1) {
                    reach += 1;
                    BlendPixel(line.x0, line.y0, line.color);
                    continue;
                }
                const LineSteps steps = StepsOf(line.x0, line.y0, line.x1, line.y1);
                reach += std::min(steps.steps, longestSide) + 1;
                DrawSteps(steps, line.color);
            }
        }
        if (gBatch.open) {
            gBatch.lines += count;
            gBatch.reach += reach;
        }
        return;
    }
    // In pieces that fit the queue, each set up in tasks of its own.
    for (int32_t done = 0; done < count;) {
        if (gBatch.queued == kMaxQueuedLines) DrawQueue();
        QueuePass pass = {linesAt, job, gBatch.queued, done, std::min(count - done, kMaxQueuedLines - gBatch.queued),
                          gState.width, gState.height, gBatch.bandShift};
        const int32_t tasks = (pass.count + kLinesPerTask - 1) / kLinesPerTask;
        RunFrameTasks(tasks, SetUpLines, &pass);
        // The bands' counts in queue order, and the weights, on this thread.
        for (int32_t slot = pass.firstSlot; slot < pass.firstSlot + pass.count; ++slot) {
            const QueuedLine& line = gQueue[slot];
            if (IsCut(line)) continue;
            ++gBatch.bandStart[line.firstBand];
            --gBatch.bandStart[line.lastBand + 1];
        }
        for (int32_t task = 0; task < tasks; ++task) gBatch.reach += gTaskReach[task];
        gBatch.lines += pass.count;
        gBatch.queued += pass.count;
        done += pass.count;
    }
}

void DrawLineBatch() {
    if (gBatch.banded) DrawQueue();
    if (gBatch.open) {
        gBatch.lastLinesShort = gBatch.reach < kMinReachPerLineForBands * gBatch.lines;
        gBatch.lastLines = gBatch.lines;
    }
    gBatch.open = false;
    gBatch.banded = false;
}
