// The supersampling filter: the plug-in's frame drawn at twice the size,
// brought down. Each source row is filtered across once into a ring of four
// rows, then four of them down into one destination row, channel by
// channel in 16-bit sums, so the loops vectorise.
#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "host/compose/compose.h"

namespace {

// The tent over the four source pixels nearest a destination pixel's
// centre: 1 3 3 1, eighths on each axis.
constexpr std::array<int, 4> kTaps = {1, 3, 3, 1};
constexpr int kTapSum = 8;
// Twice the average of the 64 weighted samples, rounded: a line of one
// source pixel keeps three quarters of its brightness on its nearer
// destination pixel and a quarter on the other.
constexpr int kGain = 2;
constexpr int kShift = 5;  // / (8 * 8 / kGain)
static_assert((kTapSum * kTapSum) / kGain == 1 << kShift);

constexpr int kChannels = 3;  // red, green, blue; the alpha byte means nothing to a viewer

// One source row filtered across into width * kChannels sums (at most 8 * 255).
void FilterRow(const uint32_t* row, int sourceWidth, int width, uint16_t* out) {
    for (int x = 0; x < width; ++x) {
        std::array<int, kChannels> sum{};
        for (int tap = 0; tap < 4; ++tap) {
            const int column = std::clamp(2 * x - 1 + tap, 0, sourceWidth - 1);
            const uint32_t pixel = row[column];
            sum[0] += kTaps[tap] * static_cast<int>((pixel >> 16) & 0xFF);
            sum[1] += kTaps[tap] * static_cast<int>((pixel >> 8) & 0xFF);
            sum[2] += kTaps[tap] * static_cast<int>(pixel & 0xFF);
        }
        for (int channel = 0; channel < kChannels; ++channel) {
            out[channel * width + x] = static_cast<uint16_t>(sum[channel]);
        }
    }
}

}  // namespace

void Downsample(const uint32_t* source, int width, int height, uint32_t* destination) {
    const int sourceWidth = 2 * width;
    const int sourceHeight = 2 * height;
    const size_t rowSums = static_cast<size_t>(width) * kChannels;
    // Source row r is kept in ring slot r % 4 once filtered.
    std::vector<uint16_t> ring(4 * rowSums);
    std::array<int, 4> held = {-1, -1, -1, -1};
    std::vector<uint32_t> sums(rowSums);
    for (int y = 0; y < height; ++y) {
        std::array<const uint16_t*, 4> rows{};
        for (int tap = 0; tap < 4; ++tap) {
            const int row = std::clamp(2 * y - 1 + tap, 0, sourceHeight - 1);
            uint16_t* slot = ring.data() + static_cast<size_t>(row % 4) * rowSums;
            if (held[row % 4] != row) {
                FilterRow(source + static_cast<size_t>(row) * sourceWidth, sourceWidth, width, slot);
                held[row % 4] = row;
            }
            rows[tap] = slot;
        }
        for (size_t i = 0; i < rowSums; ++i) {
            sums[i] = static_cast<uint32_t>(kTaps[0] * rows[0][i] + kTaps[1] * rows[1][i] + kTaps[2] * rows[2][i] +
                                            kTaps[3] * rows[3][i]);
        }
        uint32_t* out = destination + static_cast<size_t>(y) * width;
        for (int x = 0; x < width; ++x) {
            uint32_t pixel = 0xFF000000u;
            for (int channel = 0; channel < kChannels; ++channel) {
                const uint32_t value = (sums[static_cast<size_t>(channel) * width + x] + (1u << (kShift - 1))) >> kShift;
                pixel |= std::min<uint32_t>(value, 255) << (16 - 8 * channel);
            }
            out[x] = pixel;
        }
    }
}
