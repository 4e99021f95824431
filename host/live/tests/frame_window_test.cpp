// The mapping of mouse positions to frame pixels.
#include <gtest/gtest.h>

#include "host/live/frame_window.h"

namespace {

struct ScaleCase {
    const char* what;
    FramePoint window;
    FrameSize windowSize;
    FrameSize frameSize;
    FramePoint expected;
};

// The expected point is position * frame / window on each axis, rounded down: at 1.5 times, 7 *
// 600 / 400 is 10.5 and gives 10, and 47 * 450 / 300 is 70.5 and gives 70. A window size of 0 has
// no ratio to scale by, so the position must come back as it was.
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
