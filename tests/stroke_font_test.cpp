/*
 * Pins down text drawing pixel by pixel: which pixels a glyph covers, how often each is blended,
 * how the pen moves and what happens at the frame's edges. Some tests compare with a written-out
 * pixel set; others draw the expected picture another way and compare the whole buffers, padding
 * included. Drawing goes through the global gState, so each frame needs Target() before its first
 * stroke.
 */
#include <gtest/gtest.h>

#include <string>

#include "raster/raster.h"
#include "test_frame.h"

namespace {

class StrokeFontTest : public testing::Test {
protected:
    void SetUp() override {
        ResetPluginState();
        gState.lineColor = kWhite;
    }

    // The words of a 64 x 64 frame after drawing text into it.
    static std::vector<uint32_t> Drawn(const std::string& text, int x, int y, int scale) {
        TestFrame frame(64, 64, 70);
        frame.Target();
        DrawText(x, y, text.c_str(), scale);
        EXPECT_TRUE(frame.OutsideIntact());
        return frame.Words();
    }

    // Places each text by its own coordinates, giving the picture that Drawn must match by moving
    // the pen. The frame size and pitch must equal Drawn's, or the vectors could not compare
    // equal.
    static std::vector<uint32_t> DrawnPieces(const std::vector<std::tuple<std::string, int, int>>& pieces,
                                             int scale) {
        TestFrame frame(64, 64, 70);
        frame.Target();
        for (const auto& [text, x, y] : pieces) DrawText(x, y, text.c_str(), scale);
        return frame.Words();
    }
};

TEST_F(StrokeFontTest, LetterLIsOneColumnOfElevenPixels) {
    TestFrame frame(16, 16);
    frame.Target();
    DrawText(0, 0, "l", 1);
    PixelSet column;
    for (int y = 0; y <= 10; ++y) column.insert({2, y});
    EXPECT_EQ(frame.PixelsNot(0), column);
    EXPECT_EQ(frame.PixelsEqual(kWhiteOnceOnBlack), column);
}

TEST_F(StrokeFontTest, RectangleCornersAreBlendedTwice) {
    TestFrame frame(16, 16);
    frame.Target();
    DrawText(0, 0, "0", 1);
    // Two sides meet in each corner, so it is averaged with white twice: 00 to 7F, then 7F to BF.
    const PixelSet corners = {{0, 0}, {4, 0}, {4, 10}, {0, 10}};
    PixelSet outline;
    for (int x = 0; x <= 4; ++x) outline.insert({{x, 0}, {x, 10}});
    for (int y = 0; y <= 10; ++y) outline.insert({{0, y}, {4, y}});
    EXPECT_EQ(frame.PixelsNot(0), outline);
    EXPECT_EQ(frame.PixelsEqual(kWhiteTwiceOnBlack), corners);
}

TEST_F(StrokeFontTest, BytesWithoutAGlyphDrawTheRectangle) {
    const auto rectangle = Drawn("0", 10, 10, 1);
    for (const std::string text : {"0", "?", "\t", "\r", "\xC8", "~", "\x01"}) {
        EXPECT_EQ(Drawn(text, 10, 10, 1), rectangle) << "byte " << int(static_cast<unsigned char>(text[0]));
    }
    // Without this, a font that drew the rectangle for every byte would pass.
    EXPECT_NE(Drawn("o", 10, 10, 1), rectangle);
}

TEST_F(StrokeFontTest, UppercaseLettersDrawTheirLowercaseForm) {
    for (char upper = 'A'; upper <= 'Z'; ++upper) {
        const char lower = static_cast<char>(upper - 'A' + 'a');
        EXPECT_EQ(Drawn(std::string(1, upper), 5, 5, 2), Drawn(std::string(1, lower), 5, 5, 2)) << upper;
    }
}

TEST_F(StrokeFontTest, EmptyTextAndSpacesDrawNothing) {
    const std::vector<uint32_t> blank = TestFrame(64, 64, 70).Words();
    EXPECT_EQ(Drawn("", 10, 10, 1), blank);
    EXPECT_EQ(Drawn("   ", 10, 10, 1), blank);
}

// The step is 3 * (scale + 1), so 6 pixels at scale 1 and 9 at scale 2. A space takes a step too:
// b lands at 1 + 12 = 13.
TEST_F(StrokeFontTest, PenAdvancesThreeTimesScalePlusOne) {
    EXPECT_EQ(Drawn("ab", 10, 20, 1), DrawnPieces({{"a", 10, 20}, {"b", 16, 20}}, 1));
    EXPECT_EQ(Drawn("ab", 10, 20, 2), DrawnPieces({{"a", 10, 20}, {"b", 19, 20}}, 2));
    EXPECT_EQ(Drawn("a b", 1, 1, 1), DrawnPieces({{"a", 1, 1}, {"b", 13, 1}}, 1));
}

TEST_F(StrokeFontTest, LineBreakReturnsToTheLineStartAndMovesDown) {
    EXPECT_EQ(Drawn("a\nb", 10, 20, 1), DrawnPieces({{"a", 10, 20}, {"b", 10, 32}}, 1));
    EXPECT_EQ(Drawn("a\nb", 10, 20, 2), DrawnPieces({{"a", 10, 20}, {"b", 10, 38}}, 2));
}

TEST_F(StrokeFontTest, HalfUnitEndPointsTruncateTowardZero) {
    TestFrame frame(32, 40);
    frame.Target();
    DrawGlyphStroke(3, 9, 3, 9, 10, 20, 2);  // 10 + 4.5 and 20 + 13.5
    EXPECT_EQ(frame.PixelsNot(0), (PixelSet{{14, 33}}));

    TestFrame scale0(8, 8);
    scale0.Target();
    DrawGlyphStroke(3, 4, 3, 5, 0, 0, 0);  // both ends on (1, 2): one plot
    EXPECT_EQ(scale0.PixelsEqual(kWhiteOnceOnBlack), (PixelSet{{1, 2}}));
    EXPECT_EQ(scale0.PixelsNot(0).size(), 1u);
}

TEST_F(StrokeFontTest, StrokesTakeLineColorAtTheTimeOfDrawing) {
    TestFrame frame(16, 16);
    frame.Target();
    gState.lineColor = 0xFF00FF00;
    DrawText(0, 0, "l", 1);
    EXPECT_EQ(frame.At(2, 5), 0x7F007F00u);
}

TEST_F(StrokeFontTest, TextPastTheEdgesIsClipped) {
    TestFrame frame(10, 6, 13);
    frame.Target();
    // At pitch 13 an unclipped write at x = -3 would land on word 10 of the row above, which is
    // padding, so OutsideIntact would see it.
    DrawText(-3, -4, "hello\nworld", 2);
    EXPECT_FALSE(frame.PixelsNot(0).empty());
    EXPECT_TRUE(frame.OutsideIntact());
}

}  // namespace
