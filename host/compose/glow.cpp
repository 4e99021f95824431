// The glow: a blur of the lines added back to them, so that each line
// carries a soft halo. A halo is smooth, so a video encoder keeps it where
// it breaks a thin line into blocks, and it lifts the picture off black.
// The blur runs at half size, where three box passes (a running sum, the
// same cost at any radius) come close to a Gaussian.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "host/compose/compose.h"

namespace {

constexpr int kChannels = 3;
constexpr int kBoxPasses = 3;
// The box's radius in half-size pixels per 360 rows of the frame: at 1080p
// a halo of about seven pixels of standard deviation.
constexpr int kRowsPerRadius = 360;
// How much of the blur is added: the halo of a thin line is faint, so it is
// added at more than its own weight.
constexpr float kStrength = 1.6f;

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
    const int halfWidth = std::max(1, width / 2);
    const int halfHeight = std::max(1, height / 2);
    const size_t plane = static_cast<size_t>(halfWidth) * halfHeight;
    scratch.planes.assign(plane * kChannels, 0.0f);

    // Down: the average of each 2x2 block.
    for (int y = 0; y < halfHeight; ++y) {
        for (int x = 0; x < halfWidth; ++x) {
            const int x0 = std::min(2 * x, width - 1);
            const int x1 = std::min(2 * x + 1, width - 1);
            const int y0 = std::min(2 * y, height - 1);
            const int y1 = std::min(2 * y + 1, height - 1);
            const uint32_t corners[4] = {pixels[y0 * width + x0], pixels[y0 * width + x1], pixels[y1 * width + x0],
                                         pixels[y1 * width + x1]};
            for (int channel = 0; channel < kChannels; ++channel) {
                const int shift = 16 - 8 * channel;
                int sum = 0;
                for (uint32_t corner : corners) sum += static_cast<int>((corner >> shift) & 0xFF);
                scratch.planes[channel * plane + static_cast<size_t>(y) * halfWidth + x] = static_cast<float>(sum) * 0.25f;
            }
        }
    }

    // Blur: box passes across and down each plane.
    const int radius = std::max(1, height / kRowsPerRadius);
    for (int channel = 0; channel < kChannels; ++channel) {
        float* values = scratch.planes.data() + channel * plane;
        for (int pass = 0; pass < kBoxPasses; ++pass) {
            for (int y = 0; y < halfHeight; ++y) {
                BoxAcross(values + static_cast<size_t>(y) * halfWidth, halfWidth, radius, scratch.line);
            }
            BoxDown(values, halfWidth, halfHeight, radius, scratch.line);
        }
    }

    // Up and added: each pixel reads the half-size plane bilinearly at its
    // own centre.
    for (int y = 0; y < height; ++y) {
        const float fy = std::clamp((static_cast<float>(y) + 0.5f) * 0.5f - 0.5f, 0.0f, static_cast<float>(halfHeight - 1));
        const int y0 = static_cast<int>(fy);
        const int y1 = std::min(y0 + 1, halfHeight - 1);
        const float wy = fy - static_cast<float>(y0);
        for (int x = 0; x < width; ++x) {
            const float fx = std::clamp((static_cast<float>(x) + 0.5f) * 0.5f - 0.5f, 0.0f, static_cast<float>(halfWidth - 1));
            const int x0 = static_cast<int>(fx);
            const int x1 = std::min(x0 + 1, halfWidth - 1);
            const float wx = fx - static_cast<float>(x0);
            uint32_t& pixel = pixels[static_cast<size_t>(y) * width + x];
            uint32_t lit = pixel & 0xFF000000u;
            for (int channel = 0; channel < kChannels; ++channel) {
                const float* values = scratch.planes.data() + channel * plane;
                const float top = values[y0 * halfWidth + x0] * (1 - wx) + values[y0 * halfWidth + x1] * wx;
                const float bottom = values[y1 * halfWidth + x0] * (1 - wx) + values[y1 * halfWidth + x1] * wx;
                const int shift = 16 - 8 * channel;
                const float sum = static_cast<float>((pixel >> shift) & 0xFF) + kStrength * (top * (1 - wy) + bottom * wy);
                lit |= static_cast<uint32_t>(std::min(sum + 0.5f, 255.0f)) << shift;
            }
            pixel = lit;
        }
    }
}
