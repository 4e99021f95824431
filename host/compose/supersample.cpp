// The supersampling filter: the plug-in's frame drawn at twice the size,
// brought down. Each source row is filtered across once into a ring of four
// rows, then four of them down into one destination row. Red and blue, and
// alpha and green, travel as two 16-bit lanes of one 32-bit word: the
// largest sum, 64 * 255, fits a lane, so one multiply serves two channels.
#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "host/compose/compose.h"

namespace {

// The tent over the four source pixels nearest a destination pixel's
// centre: 1 3 3 1, eighths on each axis.
constexpr std::array<uint32_t, 4> kTaps = {1, 3, 3, 1};
// Twice the average of the 64 weighted samples, rounded: a line of one
// source pixel keeps three quarters of its brightness on its nearer
// destination pixel and a quarter on the other.
constexpr int kShift = 5;  // 64 weights / a gain of 2
constexpr uint32_t kLanes = 0x00FF00FFu;

struct LaneRow {
    std::vector<uint32_t> redBlue;
    std::vector<uint32_t> alphaGreen;
};

// One source row filtered across: per destination column, the lanes' sums
// of at most 8 * 255.
void FilterRow(const uint32_t* row, int sourceWidth, int width, LaneRow& out) {
    auto tap = [&](int column, uint32_t& redBlue, uint32_t& alphaGreen) {
        const uint32_t pixel = row[std::clamp(column, 0, sourceWidth - 1)];
        redBlue = pixel & kLanes;
        alphaGreen = (pixel >> 8) & kLanes;
    };
    for (int x = 0; x < width; ++x) {
        uint32_t redBlue = 0;
        uint32_t alphaGreen = 0;
        if (x > 0 && 2 * x + 2 < sourceWidth) {
            const uint32_t* p = row + 2 * x - 1;
            for (int i = 0; i < 4; ++i) {
                redBlue += kTaps[i] * (p[i] & kLanes);
                alphaGreen += kTaps[i] * ((p[i] >> 8) & kLanes);
            }
        } else {  // the edges: the outermost pixel stands in for the ones past it
            for (int i = 0; i < 4; ++i) {
                uint32_t rb = 0;
                uint32_t ag = 0;
                tap(2 * x - 1 + i, rb, ag);
                redBlue += kTaps[i] * rb;
                alphaGreen += kTaps[i] * ag;
            }
        }
        out.redBlue[static_cast<size_t>(x)] = redBlue;
        out.alphaGreen[static_cast<size_t>(x)] = alphaGreen;
    }
}

uint32_t Lane(uint32_t sums, int shift) {
    const uint32_t value = (((sums >> shift) & 0xFFFF) + (1u << (kShift - 1))) >> kShift;
    return std::min<uint32_t>(value, 255);
}

}  // namespace

void Downsample(const uint32_t* source, int width, int height, uint32_t* destination) {
    const int sourceWidth = 2 * width;
    const int sourceHeight = 2 * height;
    // Source row r is kept in ring slot r % 4 once filtered.
    std::array<LaneRow, 4> ring;
    for (LaneRow& row : ring) {
        row.redBlue.resize(static_cast<size_t>(width));
        row.alphaGreen.resize(static_cast<size_t>(width));
    }
    std::array<int, 4> held = {-1, -1, -1, -1};
    for (int y = 0; y < height; ++y) {
        std::array<const LaneRow*, 4> rows{};
        for (int tap = 0; tap < 4; ++tap) {
            const int row = std::clamp(2 * y - 1 + tap, 0, sourceHeight - 1);
            LaneRow& slot = ring[static_cast<size_t>(row % 4)];
            if (held[static_cast<size_t>(row % 4)] != row) {
                FilterRow(source + static_cast<size_t>(row) * sourceWidth, sourceWidth, width, slot);
                held[static_cast<size_t>(row % 4)] = row;
            }
            rows[static_cast<size_t>(tap)] = &slot;
        }
        uint32_t* out = destination + static_cast<size_t>(y) * width;
        for (int x = 0; x < width; ++x) {
            const auto i = static_cast<size_t>(x);
            const uint32_t redBlue = kTaps[0] * rows[0]->redBlue[i] + kTaps[1] * rows[1]->redBlue[i] +
                                     kTaps[2] * rows[2]->redBlue[i] + kTaps[3] * rows[3]->redBlue[i];
            const uint32_t alphaGreen = kTaps[0] * rows[0]->alphaGreen[i] + kTaps[1] * rows[1]->alphaGreen[i] +
                                        kTaps[2] * rows[2]->alphaGreen[i] + kTaps[3] * rows[3]->alphaGreen[i];
            out[x] = 0xFF000000u | Lane(redBlue, 16) << 16 | Lane(alphaGreen, 0) << 8 | Lane(redBlue, 0);
        }
    }
}
