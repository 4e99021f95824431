// The supersampling filter: the plug-in's frame drawn at twice the size,
// brought down. For each destination row the four source rows around it are
// summed down with the tent's taps into one row, then that row is summed
// across. Red and blue, and alpha and green, travel as two 16-bit lanes of
// one 32-bit word: the largest sum, 64 * 255, fits a lane, so one add serves
// two channels, and every loop runs straight along memory, which the
// compiler turns into vector code. The four source rows of one destination
// row are in cache for the next one, which shares two of them.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "host/compose/avx2_dispatch.h"
#include "host/compose/compose.h"

namespace {

// The tent over the four source pixels nearest a destination pixel's
// centre: 1 3 3 1, eighths on each axis.
// Twice the average of the 64 weighted samples, rounded: a line of one
// source pixel keeps three quarters of its brightness on its nearer
// destination pixel and a quarter on the other.
constexpr int kShift = 5;  // 64 weights / a gain of 2
constexpr uint32_t kRounding = (1u << (kShift - 1)) * 0x00010001u;
constexpr uint32_t kLanes = 0x00FF00FFu;

// The sums of one destination row down the source's columns, one entry per
// source column with one more at each end (the edge column again, for the
// tent's outer taps).
struct ColumnSums {
    std::vector<uint32_t> redBlue;
    std::vector<uint32_t> alphaGreen;
};

void SumDownLoop(const uint32_t* r0, const uint32_t* r1, const uint32_t* r2, const uint32_t* r3, int count,
                 uint32_t* redBlue, uint32_t* alphaGreen) {
    for (int c = 0; c < count; ++c) {
        redBlue[c] = (r0[c] & kLanes) + 3 * ((r1[c] & kLanes) + (r2[c] & kLanes)) + (r3[c] & kLanes);
        alphaGreen[c] =
            ((r0[c] >> 8) & kLanes) + 3 * (((r1[c] >> 8) & kLanes) + ((r2[c] >> 8) & kLanes)) + ((r3[c] >> 8) & kLanes);
    }
}

GRIDWHIRL_COMPOSE_AVX2 void SumDownAvx2(const uint32_t* r0, const uint32_t* r1, const uint32_t* r2, const uint32_t* r3,
                                        int count, uint32_t* redBlue, uint32_t* alphaGreen) {
    SumDownLoop(r0, r1, r2, r3, count, redBlue, alphaGreen);
}

void SumDown(const uint32_t* r0, const uint32_t* r1, const uint32_t* r2, const uint32_t* r3, int count,
             uint32_t* redBlue, uint32_t* alphaGreen) {
    if (HasAvx2()) {
        SumDownAvx2(r0, r1, r2, r3, count, redBlue, alphaGreen);
    } else {
        SumDownLoop(r0, r1, r2, r3, count, redBlue, alphaGreen);
    }
}

// The lane's sum, rounded and shifted down, at most 255.
uint32_t Lane(uint32_t sums, int shift) { return std::min<uint32_t>((sums >> (shift + kShift)) & 0x7FF, 255); }

void SumAcrossLoop(const uint32_t* redBlue, const uint32_t* alphaGreen, int width, uint32_t* out) {
    // Entry 1 + c holds source column c, so destination x takes entries 2x .. 2x + 3.
    for (int x = 0; x < width; ++x) {
        const uint32_t* rb = redBlue + 2 * x;
        const uint32_t* ag = alphaGreen + 2 * x;
        const uint32_t rbSum = rb[0] + 3 * (rb[1] + rb[2]) + rb[3] + kRounding;
        const uint32_t agSum = ag[0] + 3 * (ag[1] + ag[2]) + ag[3] + kRounding;
        out[x] = 0xFF000000u | Lane(rbSum, 16) << 16 | Lane(agSum, 0) << 8 | Lane(rbSum, 0);
    }
}

GRIDWHIRL_COMPOSE_AVX2 void SumAcrossAvx2(const uint32_t* redBlue, const uint32_t* alphaGreen, int width,
                                          uint32_t* out) {
    SumAcrossLoop(redBlue, alphaGreen, width, out);
}

void SumAcross(const uint32_t* redBlue, const uint32_t* alphaGreen, int width, uint32_t* out) {
    if (HasAvx2()) {
        SumAcrossAvx2(redBlue, alphaGreen, width, out);
    } else {
        SumAcrossLoop(redBlue, alphaGreen, width, out);
    }
}

void DownsampleRows(const uint32_t* source, int width, int height, int firstRow, int endRow, uint32_t* destination) {
    const int sourceWidth = 2 * width;
    const int sourceHeight = 2 * height;
    // Kept for the thread's next band: a band allocates nothing once warm.
    thread_local ColumnSums sums;
    sums.redBlue.resize(static_cast<size_t>(sourceWidth) + 2);
    sums.alphaGreen.resize(static_cast<size_t>(sourceWidth) + 2);
    auto row = [&](int r) { return source + static_cast<size_t>(std::clamp(r, 0, sourceHeight - 1)) * sourceWidth; };
    for (int y = firstRow; y < endRow; ++y) {
        uint32_t* rb = sums.redBlue.data();
        uint32_t* ag = sums.alphaGreen.data();
        SumDown(row(2 * y - 1), row(2 * y), row(2 * y + 1), row(2 * y + 2), sourceWidth, rb + 1, ag + 1);
        // The edges: the outermost column stands in for the ones past it.
        rb[0] = rb[1];
        ag[0] = ag[1];
        rb[sourceWidth + 1] = rb[sourceWidth];
        ag[sourceWidth + 1] = ag[sourceWidth];
        SumAcross(rb, ag, width, destination + static_cast<size_t>(y) * width);
    }
}

}  // namespace

void Downsample(const uint32_t* source, int width, int height, uint32_t* destination, const RowBands& bands) {
    struct Job {
        const uint32_t* source;
        int width;
        int height;
        uint32_t* destination;
    } job{source, width, height, destination};
    bands.Run(height, &job, [](void* data, int firstRow, int endRow) {
        const Job& j = *static_cast<const Job*>(data);
        DownsampleRows(j.source, j.width, j.height, firstRow, endRow, j.destination);
    });
}
