// The --size text and the mapping of mouse positions to frame pixels.
#include <gtest/gtest.h>

#include "host/live/frame_window.h"
#include "host/live/window_options.h"

namespace {

struct SizeCase {
    const char* text;
    std::optional<FrameSize> expected;
};

// Some refusals come about indirectly. "-800" is read as a number and then falls below the
// smallest side; "+800" and " 800" fail because std::from_chars skips neither a plus sign nor a
// space. "800x600x2" is cut at its first cross, which leaves "600x2" as a height with text after
// its digits.
constexpr SizeCase kSizeCases[] = {
    {"800x600", FrameSize{800, 600}},
    {"1280X720", FrameSize{1280, 720}},
    {"16x16", FrameSize{16, 16}},
    {"16384x16384", FrameSize{16384, 16384}},
    {"15x600", std::nullopt},       // below the smallest side
    {"800x16385", std::nullopt},    // above the largest side
    {"800", std::nullopt},
    {"800x", std::nullopt},
    {"x600", std::nullopt},
    {"-800x600", std::nullopt},
    {"+800x600", std::nullopt},
    {" 800x600", std::nullopt},
    {"800x600x2", std::nullopt},
    {"800.5x600", std::nullopt},
    {"99999999999x600", std::nullopt},  // overflows int
    {"", std::nullopt},
};

TEST(ParseFrameSize, AcceptsOnlyWholeSidesInRange) {
    for (const SizeCase& c : kSizeCases) {
        std::string why;
        const std::optional<FrameSize> size = ParseFrameSize(c.text, &why);
        EXPECT_EQ(size, c.expected) << "for '" << c.text << "'";
        // The reason is looked at only for refused texts, as ParseFrameSize leaves it untouched
        // when it succeeds.
        if (!c.expected) {
            EXPECT_NE(why.find(c.text), std::string::npos) << "the reason quotes '" << c.text << "'";
        }
    }
}

struct ScaleCase {
    const char* what;
    FramePoint window;
    FrameSize windowSize;
    FrameSize frameSize;
    FramePoint expected;
};

// Each expected coordinate is position * frame / window: for the smaller frame, 20 * 800 / 1600 is
// 10 and 140 * 600 / 1200 is 70. The row with its own ratio on each axis doubles x and triples y,
// so swapping the axes or sharing one ratio would show.
constexpr ScaleCase kScaleCases[] = {
    {"same size", {10, 70}, {800, 600}, {800, 600}, {10, 70}},
    {"high-DPI, twice the pixels", {5, 35}, {400, 300}, {800, 600}, {10, 70}},
    {"high-DPI, 1.5 times, rounded down", {7, 47}, {400, 300}, {600, 450}, {10, 70}},
    {"frame smaller than the window", {20, 140}, {1600, 1200}, {800, 600}, {10, 70}},
    {"each axis on its own", {100, 100}, {200, 100}, {400, 300}, {200, 300}},
    {"top-left corner", {0, 0}, {400, 300}, {800, 600}, {0, 0}},
    {"window size unknown: unchanged", {10, 70}, {0, 0}, {800, 600}, {10, 70}},
};

TEST(ScaleToFrame, MapsWindowUnitsToFramePixels) {
    for (const ScaleCase& c : kScaleCases) {
        EXPECT_EQ(ScaleToFrame(c.window.x, c.window.y, c.windowSize, c.frameSize), c.expected) << c.what;
    }
}

}  // namespace
