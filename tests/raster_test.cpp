#include <gtest/gtest.h>

#include <limits>

#include "raster/raster.h"
#include "test_frame.h"

namespace {

class RasterTest : public testing::Test {
protected:
    void SetUp() override {
        ResetPluginState();
        frame.Target();
    }
    TestFrame frame{32, 32, 40};
};

TEST_F(RasterTest, PackColorKeepsTheLowByteOfEachChannel) {
    EXPECT_EQ(PackColor(255, 256, -1, 511), 0xFF00FFFFu);
    EXPECT_EQ(PackColor(0x12, 0x34, 0x56, 0x78), 0x12345678u);
}

TEST_F(RasterTest, BlendAveragesEachChannelDroppingTheRemainder) {
    struct Case {
        uint32_t old, color, expected;
    };
    const Case cases[] = {
        {0x00000000, 0xFFFFFFFF, 0x7F7F7F7F},
        {0x7F7F7F7F, 0xFFFFFFFF, 0xBFBFBFBF},
        {0x12345678, 0x12345678, 0x12345678},
        {0x00000000, 0x01010101, 0x00000000},
        {0xFF000000, 0x00FF0000, 0x7F7F0000},
    };
    for (const Case& c : cases) {
        frame.At(3, 4) = c.old;
        BlendPixel(3, 4, c.color);
        EXPECT_EQ(frame.At(3, 4), c.expected) << std::hex << c.old << " + " << c.color;
    }
}

TEST_F(RasterTest, PlotsOutsideTheFrameTouchNothing) {
    const std::pair<int, int> outside[] = {{32, 0}, {-1, 0}, {0, 32}, {0, -1}, {39, 5}, {INT32_MIN, INT32_MAX}};
    for (auto [x, y] : outside) BlendPixel(x, y, kWhite);
    EXPECT_TRUE(frame.PixelsNot(0).empty());
    EXPECT_TRUE(frame.OutsideIntact());
}

struct LineCase {
    int x0, y0, x1, y1;
    PixelSet plotted;
};

// Every listed pixel plotted exactly once (white into black leaves 7F), and
// nothing else touched.
const LineCase kLineCases[] = {
    {0, 0, 3, 1, {{0, 0}, {1, 0}, {2, 0}, {3, 1}}},  // truncated, not rounded
    {3, 1, 0, 0, {{0, 0}, {1, 0}, {2, 0}, {3, 1}}},  // end-point order changes nothing
    {5, 7, 5, 3, {{5, 3}, {5, 4}, {5, 5}, {5, 6}, {5, 7}}},
    {0, 0, 2, 2, {{0, 0}, {1, 1}, {2, 2}}},
    {0, 4, 3, 3, {{0, 4}, {1, 3}, {2, 3}, {3, 2}}},  // -1/3 as a float is just beyond -1/3
    {-1, 0, 1, 4, {{0, 1}, {0, 2}, {0, 3}, {1, 4}}},  // -0.5, 0 and 0.5 all truncate to 0
    {2, 0, 0, 3, {{2, 0}, {1, 1}, {0, 2}, {0, 3}}},
    {7, 7, 7, 7, {{7, 7}}},                          // one pixel, plotted once
    {-5, -5, -1, -20, {}},                           // wholly outside
};

TEST_F(RasterTest, LinesPlotExactlyTheirPixelsOnce) {
    for (const LineCase& c : kLineCases) {
        TestFrame target(32, 32, 40);
        target.Target();
        DrawLine(c.x0, c.y0, c.x1, c.y1, kWhite);
        EXPECT_EQ(target.PixelsNot(0), c.plotted)
            << "line (" << c.x0 << ", " << c.y0 << ")-(" << c.x1 << ", " << c.y1 << ")";
        EXPECT_EQ(target.PixelsEqual(kWhiteOnceOnBlack), c.plotted);
        EXPECT_TRUE(target.OutsideIntact());
    }
}

// The float slope 1/25 lies just below 0.04: formed in double precision, 25
// steps of it stay below 1, so the whole line stays in column 0. Rounding the
// product to a float would reach column 1 at the end.
TEST_F(RasterTest, SteepLineMinorCoordinateIsFormedInDoublePrecision) {
    TestFrame target(32, 32, 40);
    target.Target();
    DrawLine(0, 0, 1, 25, kWhite);
    PixelSet column0;
    for (int y = 0; y <= 25; ++y) column0.insert({0, y});
    EXPECT_EQ(target.PixelsNot(0), column0);
}

TEST_F(RasterTest, LineCrossingTheFrameIsClippedPlotByPlot) {
    TestFrame target(8, 8, 12);
    target.Target();
    DrawLine(-100, 3, 100, 3, kWhite);
    PixelSet row3;
    for (int x = 0; x < 8; ++x) row3.insert({x, 3});
    EXPECT_EQ(target.PixelsNot(0), row3);
    EXPECT_TRUE(target.OutsideIntact());
}

TEST(TruncationTest, TowardZeroAndSaturatingAtTheEnds) {
    EXPECT_EQ(TruncateToInt32(-102.62), -102);
    EXPECT_EQ(TruncateToInt32(29.7), 29);
    EXPECT_EQ(TruncateToInt32(-0.5), 0);
    EXPECT_EQ(TruncateToInt32(1e300), INT32_MAX);
    EXPECT_EQ(TruncateToInt32(-1e300), INT32_MIN);
    EXPECT_EQ(TruncateToInt32(std::numeric_limits<double>::quiet_NaN()), INT32_MIN);
}

}  // namespace
