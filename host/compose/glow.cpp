// The glow: a blur of the lines added back to them, so that each line
// carries a soft halo. A halo is smooth, so a video encoder keeps it where
// it breaks a thin line into blocks, and it lifts the picture off black.
// The blur runs at a quarter of the size, where three box passes (a running sum, the
// same cost at any radius) come close to a Gaussian.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <vector>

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

// A running box of radius r along one row, edges held at their last value.
void BoxAcross(float* values, int count, int radius, std::vector<float>& line) {
    line.assign(values, values + count);
    const float scale = 1.0f / static_cast<float>(2 * radius + 1);
    auto at = [&](int i) { return line[static_cast<size_t>(std::clamp(i, 0, count - 1))]; };
    float sum = 0;
    for (int i = -radius; i <= radius; ++i) sum += at(i);
    for (int i = 0; i < count; ++i) {
        values[i] = sum * scale;
        sum += at(i + radius + 1) - at(i - radius);
    }
}

// The same down the columns, a whole row of running sums at a time so that
// memory is read in order.
void BoxDown(float* values, int width, int height, int radius, std::vector<float>& copy) {
    const size_t count = static_cast<size_t>(width) * height;
    copy.assign(values, values + count);
    copy.resize(count + static_cast<size_t>(width));
    float* sums = copy.data() + count;
    const float scale = 1.0f / static_cast<float>(2 * radius + 1);
    auto row = [&](int y) { return copy.data() + static_cast<size_t>(std::clamp(y, 0, height - 1)) * width; };
    std::fill(sums, sums + width, 0.0f);
    for (int y = -radius; y <= radius; ++y) {
        const float* in = row(y);
        for (int x = 0; x < width; ++x) sums[x] += in[x];
    }
    for (int y = 0; y < height; ++y) {
        float* out = values + static_cast<size_t>(y) * width;
        const float* entering = row(y + radius + 1);
        const float* leaving = row(y - radius);
        for (int x = 0; x < width; ++x) {
            out[x] = sums[x] * scale;
            sums[x] += entering[x] - leaving[x];
        }
    }
}

}  // namespace

void AddGlow(uint32_t* pixels, int width, int height, GlowScratch& scratch) {
    const int smallWidth = std::max(1, width / kScale);
    const int smallHeight = std::max(1, height / kScale);
    const size_t plane = static_cast<size_t>(smallWidth) * smallHeight;
    scratch.planes.assign(plane * kChannels, 0.0f);

    // Down: the average of each kScale x kScale block (the last ones take
    // what the picture has).
    for (int y = 0; y < height; ++y) {
        const int smallY = std::min(y / kScale, smallHeight - 1);
        const uint32_t* in = pixels + static_cast<size_t>(y) * width;
        for (int channel = 0; channel < kChannels; ++channel) {
            float* out = scratch.planes.data() + channel * plane + static_cast<size_t>(smallY) * smallWidth;
            const int shift = 16 - 8 * channel;
            for (int x = 0; x < width; ++x) {
                out[std::min(x / kScale, smallWidth - 1)] += static_cast<float>((in[x] >> shift) & 0xFF);
            }
        }
    }
    for (int y = 0; y < smallHeight; ++y) {
        const int rows = y == smallHeight - 1 ? height - y * kScale : kScale;
        for (int x = 0; x < smallWidth; ++x) {
            const int columns = x == smallWidth - 1 ? width - x * kScale : kScale;
            const float scale = 1.0f / static_cast<float>(std::max(1, rows * columns));
            for (int channel = 0; channel < kChannels; ++channel) {
                scratch.planes[channel * plane + static_cast<size_t>(y) * smallWidth + x] *= scale;
            }
        }
    }

    // Blur: box passes across and down each plane.
    const int radius = std::max(1, height / kRowsPerRadius);
    for (int channel = 0; channel < kChannels; ++channel) {
        float* values = scratch.planes.data() + channel * plane;
        for (int pass = 0; pass < kBoxPasses; ++pass) {
            for (int y = 0; y < smallHeight; ++y) {
                BoxAcross(values + static_cast<size_t>(y) * smallWidth, smallWidth, radius, scratch.line);
            }
            BoxDown(values, smallWidth, smallHeight, radius, scratch.line);
        }
    }

    // Up and added, bilinearly from the small planes at each pixel's centre:
    // the two small rows around a frame row widened to the frame's width
    // (in the frame's own byte order, alpha left alone), then blended down
    // and added with saturation byte by byte, which vectorises.
    struct Across {
        int left, right;
        float weight;
    };
    std::vector<Across> across(static_cast<size_t>(width));
    auto place = [](int i, int smallCount) {
        return std::clamp((static_cast<float>(i) + 0.5f) / kScale - 0.5f, 0.0f, static_cast<float>(smallCount - 1));
    };
    for (int x = 0; x < width; ++x) {
        const float at = place(x, smallWidth);
        const int left = static_cast<int>(at);
        across[static_cast<size_t>(x)] = {left, std::min(left + 1, smallWidth - 1), at - static_cast<float>(left)};
    }
    const size_t bytesPerRow = static_cast<size_t>(width) * 4;
    scratch.wide.resize(2 * bytesPerRow);
    float* upper = scratch.wide.data();
    float* lower = upper + bytesPerRow;
    auto widen = [&](int smallY, float* out) {
        for (int channel = 0; channel < kChannels; ++channel) {
            const float* values = scratch.planes.data() + channel * plane + static_cast<size_t>(smallY) * smallWidth;
            const int byte = kByteOfChannel[channel];
            for (int x = 0; x < width; ++x) {
                const Across& a = across[static_cast<size_t>(x)];
                out[4 * x + byte] = kStrength * (values[a.left] + (values[a.right] - values[a.left]) * a.weight);
            }
        }
        for (int x = 0; x < width; ++x) out[4 * x + kAlphaByte] = 0;
    };
    int heldTop = -1;
    for (int y = 0; y < height; ++y) {
        const float at = place(y, smallHeight);
        const int top = static_cast<int>(at);
        const float weight = at - static_cast<float>(top);
        if (top != heldTop) {
            widen(top, upper);
            widen(std::min(top + 1, smallHeight - 1), lower);
            heldTop = top;
        }
        auto* bytes = reinterpret_cast<uint8_t*>(pixels + static_cast<size_t>(y) * width);
        for (size_t i = 0; i < bytesPerRow; ++i) {
            const float halo = upper[i] + (lower[i] - upper[i]) * weight;
            const int sum = bytes[i] + static_cast<int>(halo + 0.5f);
            bytes[i] = static_cast<uint8_t>(std::min(sum, 255));
        }
    }
}
