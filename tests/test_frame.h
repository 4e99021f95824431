// A frame buffer for tests: height rows of pitch words, the padding between
// width and pitch and a guard row after the last row filled with a canary,
// so any read or write outside the frame shows.
#pragma once

#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "plugin_state/plugin_state.h"

inline constexpr uint32_t kCanary = 0xC0FFEE11;

class TestFrame {
public:
    TestFrame(int width, int height, int pitch, uint32_t fill = 0)
        : width_(width), height_(height), pitch_(pitch),
          words_(static_cast<size_t>(height + 1) * pitch, kCanary) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) At(x, y) = fill;
    }
    TestFrame(int width, int height) : TestFrame(width, height, width) {}

    uint32_t* Pixels() { return words_.data(); }
    int Width() const { return width_; }
    int Height() const { return height_; }
    int Pitch() const { return pitch_; }
    uint32_t& At(int x, int y) { return words_[static_cast<size_t>(y) * pitch_ + x]; }

    // Makes this buffer the frame target of the drawing operations, as a
    // frame's start does.
    void Target() {
        gState.pixels = Pixels();
        gState.width = width_;
        gState.height = height_;
        gState.pitch = pitch_;
    }

    bool OutsideIntact() const {
        for (int y = 0; y <= height_; ++y)
            for (int x = (y == height_ ? 0 : width_); x < pitch_; ++x)
                if (words_[static_cast<size_t>(y) * pitch_ + x] != kCanary) return false;
        return true;
    }

    std::set<std::pair<int, int>> PixelsNot(uint32_t background) {
        std::set<std::pair<int, int>> found;
        for (int y = 0; y < height_; ++y)
            for (int x = 0; x < width_; ++x)
                if (At(x, y) != background) found.insert({x, y});
        return found;
    }

    std::set<std::pair<int, int>> PixelsEqual(uint32_t value) {
        std::set<std::pair<int, int>> found;
        for (int y = 0; y < height_; ++y)
            for (int x = 0; x < width_; ++x)
                if (At(x, y) == value) found.insert({x, y});
        return found;
    }

    const std::vector<uint32_t>& Words() const { return words_; }

private:
    int width_, height_, pitch_;
    std::vector<uint32_t> words_;
};

// What plotting the colours in turn leaves on a black pixel, found with a
// probe frame so the frame target of the caller is restored afterwards.
inline uint32_t BlendedOntoBlack(const std::vector<uint32_t>& colors);

using PixelSet = std::set<std::pair<int, int>>;

inline constexpr uint32_t kWhite = 0xFFFFFFFF;
inline constexpr uint32_t kWhiteOnceOnBlack = 0x7F7F7F7F;
inline constexpr uint32_t kWhiteTwiceOnBlack = 0xBFBFBFBF;

#include "raster/raster.h"

inline uint32_t BlendedOntoBlack(const std::vector<uint32_t>& colors) {
    ArgbColor* const pixels = gState.pixels;
    const int32_t width = gState.width, height = gState.height, pitch = gState.pitch;
    TestFrame probe(1, 1);
    probe.Target();
    for (uint32_t color : colors) BlendPixel(0, 0, color);
    const uint32_t result = probe.At(0, 0);
    gState.pixels = pixels;
    gState.width = width;
    gState.height = height;
    gState.pitch = pitch;
    return result;
}
