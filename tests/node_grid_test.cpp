/*
 * Checks how the square grid of nodes is laid out, scrolled and fed from a spectrum, working
 * straight on the global gState. Tests set width and resolution by hand, call the scene function
 * and read the nodes back. Since gState outlives a test, the fixture resets it first; marker
 * heights tell written nodes from untouched ones.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "scene/scene.h"
#include "test_frame.h"

namespace {

class NodeGridTest : public testing::Test {
protected:
    void SetUp() override { ResetPluginState(); }
};

// The margin does not grow steadily with the width: 100 at 320, 120 at 399, 100 again at 400, 200
// at 512. The steps match the span divided by the 31 gaps, cut to a whole number: at width 400,
// 300 / 31 = 9, so the last node sits at -150 + 31 * 9 = 129.
TEST_F(NodeGridTest, LayoutFollowsTheStoredWidth) {
    struct Case {
        int width, span, step, firstX, lastX;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 0},          {320, 220, 7, -110, 107},  {399, 279, 9, -139, 140},
        {400, 300, 9, -150, 129}, {511, 411, 13, -205, 198}, {512, 312, 10, -156, 154},
        {640, 440, 14, -220, 214}, {800, 500, 16, -250, 246}, {1024, 624, 20, -312, 308},
    };
    for (const Case& c : cases) {
        gState.width = c.width;
        gState.resolution = 32;
        LayoutGrid(true);
        EXPECT_EQ(gState.gridSpan, c.span) << "width " << c.width;
        EXPECT_EQ(gState.nodes[0][0].x, c.firstX) << "width " << c.width;
        EXPECT_EQ(gState.nodes[0][31].x, c.lastX) << "width " << c.width;
        EXPECT_EQ(gState.nodes[31][0].z, c.lastX) << "width " << c.width;
        EXPECT_EQ(gState.nodes[5][1].x - gState.nodes[5][0].x, c.step) << "width " << c.width;
    }
}

TEST_F(NodeGridTest, FullResolutionLayoutFallsShortOfTheFarEdge) {
    gState.width = 640;
    gState.resolution = 128;
    // 440 / 127 gaps gives a step of 3, hence -220 + 127 * 3 = 161.
    LayoutGrid(true);
    EXPECT_EQ(gState.nodes[0][0].x, -220);
    EXPECT_EQ(gState.nodes[127][127].x, 161);
    EXPECT_EQ(gState.nodes[127][127].z, 161);
}

TEST_F(NodeGridTest, ResetHeightsTouchesOnlyTheSquareInUse) {
    for (auto& row : gState.nodes)
        for (GridNode& node : row) node.y = -9;
    gState.width = 640;
    gState.resolution = 4;
    LayoutGrid(false);
    EXPECT_EQ(gState.nodes[3][3].y, -9);
    LayoutGrid(true);
    EXPECT_EQ(gState.nodes[3][3].y, 0);
    EXPECT_EQ(gState.nodes[0][4].y, -9);
    EXPECT_EQ(gState.nodes[4][0].y, -9);
    EXPECT_EQ(gState.nodes[4][0].x, 0);  // outside the square: never placed
}

TEST_F(NodeGridTest, ZeroResolutionStoresTheSpanAndPlacesNothing) {
    // Resolution is not assigned here; the zero comes from the reset in SetUp.
    gState.width = 640;
    gState.nodes[0][0] = {5, 6, 7};
    LayoutGrid(true);
    EXPECT_EQ(gState.gridSpan, 440);
    EXPECT_EQ(gState.nodes[0][0].x, 5);
    EXPECT_EQ(gState.nodes[0][0].y, 6);
}

TEST_F(NodeGridTest, ScrollMovesEveryRowsHeightsOneRowBack) {
    gState.resolution = 3;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) gState.nodes[r][c] = {c, -(10 * r + c), r};
    // Row 2 must get row 1's old heights; copying front to back would smear row 0 over every row.
    ScrollHistory();
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(gState.nodes[0][c].y, -c);
        EXPECT_EQ(gState.nodes[1][c].y, -c);
        EXPECT_EQ(gState.nodes[2][c].y, -(10 + c));
        EXPECT_EQ(gState.nodes[2][c].z, 2);
    }
}

// Which column of row 0 a single loud bin reaches; -1 where it reaches none.
struct FeedCase {
    int n, bin, column;
};
// The first group holds one bin more than the others: at n = 32, bins 0 to 8 feed column 31 and 9
// to 16 column 30. An incomplete last group, 249 to 255, feeds nothing. At n = 100 the groups
// outnumber the columns and the index wraps within 128, so bin 201 moves from column -1 to 127.
const FeedCase kFeedCases[] = {
    {32, 0, 31},   {32, 8, 31},   {32, 9, 30},   {32, 16, 30},  {32, 241, 1},
    {32, 248, 1},  {32, 249, -1}, {32, 255, -1}, {3, 0, 2},     {3, 85, 2},
    {3, 86, 1},    {3, 170, 1},   {3, 171, 0},   {3, 255, 0},   {2, 0, 1},
    {2, 128, 1},   {2, 129, -1},  {2, 255, -1},  {100, 0, 99},  {100, 2, 99},
    {100, 3, 98},  {100, 4, 98},  {100, 199, 0}, {100, 200, 0}, {100, 201, 127},
    {100, 202, 127}, {100, 203, 126}, {100, 254, 101}, {100, 255, -1},
};

TEST_F(NodeGridTest, SpectrumGroupsFeedTheirColumns) {
    // Positive, so it cannot pass for a fed height, which is zero or negative.
    constexpr int kUntouched = 7;
    for (const FeedCase& c : kFeedCases) {
        ResetPluginState();
        gState.resolution = c.n;
        gState.width = 320;
        for (GridNode& node : gState.nodes[0]) node.y = kUntouched;
        AudioFrame frame{};
        frame.spectrum[0][c.bin] = 255;
        frame.spectrum[1][c.bin] = 255;
        FeedSpectrum(&frame);
        const int binsPerGroup = 256 / c.n;
        for (int column = 0; column < 128; ++column) {
            const int y = gState.nodes[0][column].y;
            if (column == c.column) {
                EXPECT_EQ(y, -(510 / (2 * binsPerGroup))) << "n " << c.n << " bin " << c.bin;
            } else {
                // Silent groups write 0; columns that no group reaches keep the marker.
                EXPECT_TRUE(y == 0 || y == kUntouched)
                    << "n " << c.n << " bin " << c.bin << " reached column " << column;
            }
        }
    }
}

TEST_F(NodeGridTest, LoudSpectrumHeightsDoubleOnWideFrames) {
    AudioFrame frame{};
    std::memset(frame.spectrum, 255, sizeof frame.spectrum);
    gState.resolution = 32;
    // Column 31 sums nine bins but divides by eight: 9 * 510 / 16 = 286, against 255 elsewhere.
    // Width 640 doubles the truncated value, so 572 and not 573.
    for (const auto& [width, lowest, others] : {std::tuple{640, -572, -510}, std::tuple{320, -286, -255}}) {
        gState.width = width;
        gState.nodes[0][0].y = 3;
        FeedSpectrum(&frame);
        EXPECT_EQ(gState.nodes[0][31].y, lowest) << "width " << width;
        for (int c = 1; c <= 30; ++c) EXPECT_EQ(gState.nodes[0][c].y, others) << "width " << width;
        EXPECT_EQ(gState.nodes[0][0].y, 3) << "column 0 is never fed at n = 32";
    }
}

}  // namespace
