// The glow: a blur of the lines added back to them, so that each line
// carries a soft halo. A halo is smooth, so a video encoder keeps it where
// it breaks a thin line into blocks, and it lifts the picture off black.
// The blur runs at a quarter of the size, where three box passes (a running sum, the
// same cost at any radius) come close to a Gaussian.
// Each step is split into bands (of rows, or of columns for the passes
// down) that write nothing another band reads in the same step, so the
// halo is the same on one thread or many. The blocks' sums are whole
// numbers, added as integers; everything after them is the same float
// arithmetic, in the same order, for every pixel.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <utility>
#include <vector>

#include "host/compose/avx2_dispatch.h"
#include "host/compose/compose.h"

namespace {

constexpr int kChannels = 3;
// The blur is taken at a quarter of the size: a halo is smooth, so it loses
// nothing there, and it costs a sixteenth.
constexpr int kScale = 4;
constexpr int kBoxPasses = 3;
// The box's radius in quarter-size pixels per 540 rows of the frame: at
// 1080p a halo of about ten pixels of standard deviation.
constexpr int kRowsPerRadius = 540;
// How much of the blur is added: the halo of a thin line is faint, so it is
// added at more than its own weight.
constexpr float kStrength = 1.6f;
// Where each channel (red, green, blue) and alpha lie in a pixel's bytes
// in memory: 0xAARRGGBB on a little-endian machine.
static_assert(std::endian::native == std::endian::little);
constexpr int kByteOfChannel[kChannels] = {2, 1, 0};
constexpr int kAlphaByte = 3;
constexpr uint32_t kRedBlue = 0x00FF00FFu;

// The sizes every step shares.
struct Planes {
    uint32_t* pixels;
    int width;
    int height;
    int smallWidth;
    int smallHeight;
    size_t plane;  // floats a channel
    int radius;
    float* values;  // the three channels' planes, one after another
    float* spare;   // as many floats, the box passes' other side
    // After the blur: each small pixel as four floats in the frame's byte
    // order (alpha 0), and its step to the next one on the right (none
    // past the last).
    float* pixels4;
    float* steps4;
};

// The frame rows (or columns) that small row (or column) i averages: the
// last takes what the picture has.
int BlockEnd(int i, int smallCount, int count) { return i == smallCount - 1 ? count : (i + 1) * kScale; }

// Columns summed down a block's rows: red and blue as two 16-bit lanes of
// one word, green alone (at most 7 rows of 255).
void SumColumnsLoop(const uint32_t* pixels, int width, int firstRow, int endRow, uint32_t* redBlue, uint32_t* green) {
    std::fill(redBlue, redBlue + width, 0u);
    std::fill(green, green + width, 0u);
    for (int y = firstRow; y < endRow; ++y) {
        const uint32_t* in = pixels + static_cast<size_t>(y) * width;
        for (int x = 0; x < width; ++x) {
            redBlue[x] += in[x] & kRedBlue;
            green[x] += (in[x] >> 8) & 0xFF;
        }
    }
}

GRIDWHIRL_COMPOSE_AVX2 void SumColumnsAvx2(const uint32_t* pixels, int width, int firstRow, int endRow,
                                           uint32_t* redBlue, uint32_t* green) {
    SumColumnsLoop(pixels, width, firstRow, endRow, redBlue, green);
}

void SumColumns(const uint32_t* pixels, int width, int firstRow, int endRow, uint32_t* redBlue, uint32_t* green) {
    if (HasAvx2()) {
        SumColumnsAvx2(pixels, width, firstRow, endRow, redBlue, green);
    } else {
        SumColumnsLoop(pixels, width, firstRow, endRow, redBlue, green);
    }
}

// Down: the average of each kScale x kScale block, for small rows [first, end).
void AverageBlocks(const Planes& p, int first, int end) {
    thread_local std::vector<uint32_t> sums;
    sums.resize(2 * static_cast<size_t>(p.width));
    uint32_t* redBlue = sums.data();
    uint32_t* green = redBlue + p.width;
    for (int y = first; y < end; ++y) {
        const int firstRow = y * kScale;
        const int rows = BlockEnd(y, p.smallHeight, p.height) - firstRow;
        SumColumns(p.pixels, p.width, firstRow, firstRow + rows, redBlue, green);
        const size_t at = static_cast<size_t>(y) * p.smallWidth;
        for (int x = 0; x < p.smallWidth; ++x) {
            const int firstColumn = x * kScale;
            const int endColumn = BlockEnd(x, p.smallWidth, p.width);
            uint32_t rb = 0;
            uint32_t g = 0;
            for (int c = firstColumn; c < endColumn; ++c) {
                rb += redBlue[c];
                g += green[c];
            }
            // Sums of whole numbers below 2^24 are exact in a float, as
            // the same values added one by one would be.
            const float scale = 1.0f / static_cast<float>(std::max(1, rows * (endColumn - firstColumn)));
            p.values[at + x] = static_cast<float>(rb >> 16) * scale;
            p.values[p.plane + at + x] = static_cast<float>(g) * scale;
            p.values[2 * p.plane + at + x] = static_cast<float>(rb & 0xFFFF) * scale;
        }
    }
}

// A running box of radius r along rows [first, end) of every plane, from
// `in` to `out`, edges held at their last value.
void BoxAcross(const Planes& p, const float* in, float* out, int first, int end) {
    const int count = p.smallWidth;
    const int radius = p.radius;
    const float scale = 1.0f / static_cast<float>(2 * radius + 1);
    for (int channel = 0; channel < kChannels; ++channel) {
        for (int y = first; y < end; ++y) {
            const size_t at = channel * p.plane + static_cast<size_t>(y) * count;
            const float* line = in + at;
            float* values = out + at;
            auto value = [&](int i) { return line[std::clamp(i, 0, count - 1)]; };
            float sum = 0;
            for (int i = -radius; i <= radius; ++i) sum += value(i);
            // Clamped only near the ends: the same values either way.
            const int inner = std::max(radius, std::min(count, count - radius - 1));
            int i = 0;
            for (; i < std::min(radius, count); ++i) {
                values[i] = sum * scale;
                sum += value(i + radius + 1) - value(i - radius);
            }
            for (; i < inner; ++i) {
                values[i] = sum * scale;
                sum += line[i + radius + 1] - line[i - radius];
            }
            for (; i < count; ++i) {
                values[i] = sum * scale;
                sum += value(i + radius + 1) - value(i - radius);
            }
        }
    }
}

// The same down columns [first, end) of every plane, a row of running
// sums at a time so that memory is read in order.
void BoxDown(const Planes& p, const float* in, float* out, int first, int end) {
    const int width = p.smallWidth;
    const int height = p.smallHeight;
    const int radius = p.radius;
    const float scale = 1.0f / static_cast<float>(2 * radius + 1);
    thread_local std::vector<float> sumsBuffer;
    sumsBuffer.assign(static_cast<size_t>(end - first), 0.0f);
    float* sums = sumsBuffer.data() - first;
    for (int channel = 0; channel < kChannels; ++channel) {
        const float* plane = in + channel * p.plane;
        auto row = [&](int y) { return plane + static_cast<size_t>(std::clamp(y, 0, height - 1)) * width; };
        std::fill(sums + first, sums + end, 0.0f);
        for (int y = -radius; y <= radius; ++y) {
            const float* values = row(y);
            for (int x = first; x < end; ++x) sums[x] += values[x];
        }
        for (int y = 0; y < height; ++y) {
            float* values = out + channel * p.plane + static_cast<size_t>(y) * width;
            const float* entering = row(y + radius + 1);
            const float* leaving = row(y - radius);
            for (int x = first; x < end; ++x) {
                values[x] = sums[x] * scale;
                sums[x] += entering[x] - leaving[x];
            }
        }
    }
}

// Where frame pixel i's centre falls among the small ones.
float Place(int i, int smallCount) {
    return std::clamp((static_cast<float>(i) + 0.5f) / kScale - 0.5f, 0.0f, static_cast<float>(smallCount - 1));
}

using Across = GlowScratch::Column;

// The blurred planes as pixels of four floats, and each one's step to its
// neighbour on the right, for small rows [first, end).
void Interleave(const Planes& p, int first, int end) {
    for (int y = first; y < end; ++y) {
        const size_t row = static_cast<size_t>(y) * p.smallWidth;
        float* pixels = p.pixels4 + 4 * row;
        for (int x = 0; x < p.smallWidth; ++x) {
            for (int channel = 0; channel < kChannels; ++channel) {
                pixels[4 * x + kByteOfChannel[channel]] = p.values[channel * p.plane + row + x];
            }
            pixels[4 * x + kAlphaByte] = 0;
        }
        float* steps = p.steps4 + 4 * row;
        for (int x = 0; x < p.smallWidth; ++x) {
            const int right = std::min(x + 1, p.smallWidth - 1);
            for (int i = 0; i < 4; ++i) steps[4 * x + i] = pixels[4 * right + i] - pixels[4 * x + i];
        }
    }
}

// One small row widened to the frame's width, in the frame's own byte
// order (alpha 0, so it is left alone).
void Widen(const Planes& p, const Across* across, int smallY, float* out) {
    const size_t row = 4 * static_cast<size_t>(smallY) * p.smallWidth;
    const float* pixels = p.pixels4 + row;
    const float* steps = p.steps4 + row;
    for (int x = 0; x < p.width; ++x) {
        const Across& a = across[x];
        const float* left = pixels + 4 * a.left;
        const float* step = steps + 4 * a.left;
        for (int i = 0; i < 4; ++i) out[4 * x + i] = kStrength * (left[i] + step[i] * a.weight);
    }
}

// The halo between two widened rows added to a frame row with saturation,
// byte by byte.
void AddHaloLoop(uint8_t* bytes, const float* upper, const float* difference, float weight, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const float halo = upper[i] + difference[i] * weight;
        const int sum = bytes[i] + static_cast<int>(halo + 0.5f);
        bytes[i] = static_cast<uint8_t>(std::min(sum, 255));
    }
}

GRIDWHIRL_COMPOSE_AVX2 void AddHaloAvx2(uint8_t* bytes, const float* upper, const float* difference, float weight,
                                        size_t count) {
    AddHaloLoop(bytes, upper, difference, weight, count);
}

void AddHalo(uint8_t* bytes, const float* upper, const float* difference, float weight, size_t count) {
    if (HasAvx2()) {
        AddHaloAvx2(bytes, upper, difference, weight, count);
    } else {
        AddHaloLoop(bytes, upper, difference, weight, count);
    }
}

// Up and added for frame rows [first, end), bilinearly from the small
// planes at each pixel's centre: the two small rows around a frame row
// widened, then blended down the rows between them.
void AddBack(const Planes& p, const Across* across, int first, int end) {
    const size_t bytesPerRow = static_cast<size_t>(p.width) * 4;
    thread_local std::vector<float> wide;
    wide.resize(3 * bytesPerRow);
    float* upper = wide.data();
    float* lower = upper + bytesPerRow;
    float* difference = lower + bytesPerRow;
    int heldTop = -2;
    for (int y = first; y < end; ++y) {
        const float at = Place(y, p.smallHeight);
        const int top = static_cast<int>(at);
        const float weight = at - static_cast<float>(top);
        if (top != heldTop) {
            // Moving down one small row, the lower row becomes the upper.
            if (top == heldTop + 1) {
                std::swap(upper, lower);
            } else {
                Widen(p, across, top, upper);
            }
            Widen(p, across, std::min(top + 1, p.smallHeight - 1), lower);
            for (size_t i = 0; i < bytesPerRow; ++i) difference[i] = lower[i] - upper[i];
            heldTop = top;
        }
        AddHalo(reinterpret_cast<uint8_t*>(p.pixels + static_cast<size_t>(y) * p.width), upper, difference, weight,
                bytesPerRow);
    }
}

template <typename Step>
void RunBands(const RowBands& bands, int count, Step step) {
    bands.Run(count, &step, [](void* job, int first, int end) { (*static_cast<Step*>(job))(first, end); });
}

}  // namespace

void AddGlow(uint32_t* pixels, int width, int height, GlowScratch& scratch, const RowBands& bands) {
    const int smallWidth = std::max(1, width / kScale);
    const int smallHeight = std::max(1, height / kScale);
    const size_t plane = static_cast<size_t>(smallWidth) * smallHeight;
    scratch.planes.resize((2 * kChannels + 2 * 4) * plane);
    const Planes p{pixels,
                   width,
                   height,
                   smallWidth,
                   smallHeight,
                   plane,
                   std::max(1, height / kRowsPerRadius),
                   scratch.planes.data(),
                   scratch.planes.data() + kChannels * plane,
                   scratch.planes.data() + 2 * kChannels * plane,
                   scratch.planes.data() + (2 * kChannels + 4) * plane};

    RunBands(bands, smallHeight, [&](int first, int end) { AverageBlocks(p, first, end); });
    // Blur: box passes across and down each plane, there and back between
    // the planes and their spare.
    for (int pass = 0; pass < kBoxPasses; ++pass) {
        RunBands(bands, smallHeight, [&](int first, int end) { BoxAcross(p, p.values, p.spare, first, end); });
        RunBands(bands, smallWidth, [&](int first, int end) { BoxDown(p, p.spare, p.values, first, end); });
    }
    RunBands(bands, smallHeight, [&](int first, int end) { Interleave(p, first, end); });

    scratch.columns.resize(static_cast<size_t>(width));
    for (int x = 0; x < width; ++x) {
        const float at = Place(x, smallWidth);
        const int left = static_cast<int>(at);
        scratch.columns[static_cast<size_t>(x)] = {left, at - static_cast<float>(left)};
    }
    const Across* across = scratch.columns.data();
    RunBands(bands, height, [&](int first, int end) { AddBack(p, across, first, end); });
}
