/*
 * Tests the settings overlay in three ways: the pixels its drawing functions leave, the settings
 * its clicks change, and the fps text that rendering keeps up to date. Drawing goes to whichever
 * frame last had Target called, while settings, click state and counters live in the global
 * gState. Clicks and frames enter through VisClick and VisRender, so the tests also cover the
 * restart that a new resolution brings.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "overlay/overlay.h"
#include "plugin/plugin.h"
#include "raster/raster.h"
#include "scene/scene.h"
#include "test_frame.h"

namespace {

class OverlayTest : public testing::Test {
protected:
    void SetUp() override {
        ResetPluginState();
        // A path that does not exist leaves the default settings, which later tests count on, such
        // as resolution 32 and color-change on. Loading comes before VisStart so that the start
        // works from them.
        VisLoadSettings("/nonexistent-folder/none.ini");
        VisStart();
    }
};

TEST_F(OverlayTest, ResolutionLineShowsTheNodeCountInAFourCharacterField) {
    TestFrame frame(320, 240);
    frame.Target();
    // The node count is the resolution squared. The field pads 4 to four characters but does not
    // cut 16384, so the text grows by one.
    for (const auto& [resolution, text] : {std::pair{32, "resolution (1024 nodes)"},
                                           std::pair{2, "resolution (   4 nodes)"},
                                           std::pair{128, "resolution (16384 nodes)"}}) {
        gState.resolution = resolution;
        DrawOverlay();
        EXPECT_STREQ(gState.resolutionText, text);
    }
}

TEST_F(OverlayTest, CheckBoxIsCrossedWhenItsFlagIsAnythingButZero) {
    for (const int flag : {0, 1, 7, -1}) {
        TestFrame frame(40, 40);
        frame.Target();
        // The box covers 5 to 15 both ways, edges included. Lines blend instead of overwriting, so
        // a pixel's brightness tells how many lines crossed it: two at the centre (10, 10), one at
        // (6, 6), and three at a crossed box's corner.
        DrawCheckBox(5, 5, flag, "");
        EXPECT_EQ(frame.At(10, 10), flag != 0 ? kWhiteTwiceOnBlack : 0u) << "flag " << flag;  // both diagonals
        EXPECT_EQ(frame.At(6, 6), flag != 0 ? kWhiteOnceOnBlack : 0u) << "flag " << flag;
        EXPECT_EQ(frame.At(5, 5), flag != 0 ? 0xDFDFDFDFu : kWhiteTwiceOnBlack) << "corner: two edges and a diagonal, flag " << flag;
        EXPECT_EQ(frame.At(15, 10), kWhiteOnceOnBlack) << "right edge, flag " << flag;
    }
}

TEST_F(OverlayTest, CheckBoxLabelStartsFifteenPixelsRight) {
    TestFrame withLabel(80, 20), labelOnly(80, 20);
    withLabel.Target();
    DrawCheckBox(2, 3, 0, "l");
    labelOnly.Target();
    DrawText(17, 3, "l", 1);
    // The edges form a closed loop, plotting each corner twice; the comparison is exact, so this
    // has to match.
    DrawLine(2, 3, 12, 3, kWhite);
    DrawLine(12, 3, 12, 13, kWhite);
    DrawLine(12, 13, 2, 13, kWhite);
    DrawLine(2, 13, 2, 3, kWhite);
    EXPECT_EQ(withLabel.Words(), labelOnly.Words());
}

TEST_F(OverlayTest, SpinBoxHasDividerHalfLineAndRightAlignedNumber) {
    TestFrame frame(200, 80);
    frame.Target();
    // The box is 27 wide and 14 high, which puts its far corner at (182, 49). The number 10 fills
    // a field of three characters as a space, 1 and 0.
    DrawSpinBox(155, 35, 27, 14, 10);
    EXPECT_NE(frame.At(175, 40), 0u) << "divider at x + 20";
    EXPECT_NE(frame.At(180, 42), 0u) << "half line at y + 7";
    EXPECT_EQ(frame.At(170, 42), 0u) << "the half line stops at the divider";
    EXPECT_EQ(frame.At(159, 42), 0u) << "the first of three characters is a space";
    EXPECT_NE(frame.At(166, 42), 0u) << "the 1 stands in the second character";
    EXPECT_EQ(frame.At(182, 49), kWhiteTwiceOnBlack) << "corner";
}

TEST_F(OverlayTest, PanelIsDrawnAtFixedPositionsAndClippedOnSmallFrames) {
    TestFrame large(640, 480), small(100, 50, 104);
    large.Target();
    DrawOverlay();
    // Without this second Target call the panel would be drawn into the large frame again.
    small.Target();
    DrawOverlay();
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 100; ++x) ASSERT_EQ(small.At(x, y), large.At(x, y)) << x << ", " << y;
    EXPECT_TRUE(small.OutsideIntact());
    EXPECT_EQ(large.At(182, 19), kWhiteTwiceOnBlack) << "resolution spin box corner";
    EXPECT_NE(large.At(10, 69), 0u) << "bg-equalizer is set by default: crossed";
    EXPECT_EQ(large.At(100, 69), 0u) << "bottom lines is off by default: not crossed";
}

struct ClickCase {
    const char* what;
    int x, y;
    // A member pointer lets one table cover every setting the clicks can change.
    int PluginState::*field;
    int before, after;  // field value
    bool staysOpen;
};

// The row of the half line counts as up: the resolution box starts at 19, so 19 + 7 = 26 steps up
// and 27 steps down. Check box zones reach one row below the drawing, to 75 for a box that ends at
// 74. A step at its limit changes nothing yet keeps the overlay open, whereas a click outside the
// zones closes it.
const ClickCase kClickCases[] = {
    {"resolution up, bottom-left corner of the zone", 175, 26, &PluginState::resolution, 32, 33, true},
    {"resolution down, top edge of the zone", 175, 27, &PluginState::resolution, 32, 31, true},
    {"resolution down, bottom edge", 182, 33, &PluginState::resolution, 32, 31, true},
    {"resolution up at the limit", 180, 20, &PluginState::resolution, 128, 128, true},
    {"resolution down at the limit", 180, 30, &PluginState::resolution, 2, 2, true},
    {"gap row 34 between spin boxes", 175, 34, &PluginState::resolution, 32, 32, false},
    {"number field left of the divider", 174, 20, &PluginState::resolution, 32, 32, false},
    {"multiplier up", 178, 35, &PluginState::rotationMultiplier, 10, 11, true},
    {"multiplier down at 0", 178, 49, &PluginState::rotationMultiplier, 0, 0, true},
    {"multiplier up at 99", 178, 42, &PluginState::rotationMultiplier, 99, 99, true},
    {"gap row 50", 178, 50, &PluginState::rotationMultiplier, 10, 10, false},
    {"fadeout up at 255", 178, 51, &PluginState::fadeoutSpeed, 255, 255, true},
    {"fadeout down, bottom edge", 178, 65, &PluginState::fadeoutSpeed, 32, 31, true},
    {"bg-equalizer below the drawn box", 10, 75, &PluginState::bgEqualizer, 1, 0, true},
    {"hor. lines", 15, 86, &PluginState::horLines, 0, 1, true},
    {"gap row 87", 10, 87, &PluginState::horLines, 1, 1, false},
    {"vert. lines", 5, 98, &PluginState::vertLines, 1, 0, true},
    {"bottom lines below the drawn box", 100, 75, &PluginState::bottomLines, 0, 1, true},
    {"color-change", 105, 76, &PluginState::colorChange, 1, 0, true},
    {"show fps", 95, 88, &PluginState::showFps, 0, 1, true},
    {"a label", 30, 80, &PluginState::horLines, 1, 1, false},
    {"a negative position", -5, -5, &PluginState::showFps, 0, 0, false},
};

TEST_F(OverlayTest, ClicksOnAnOpenOverlayStepToggleOrClose) {
    for (const ClickCase& c : kClickCases) {
        // Each case starts afresh, because the click before it may have changed a setting or
        // restarted the scene.
        SetUp();
        gState.*c.field = c.before;
        // On a closed overlay the click would only open it and never reach the field.
        gState.menuVisible = 1;
        const ArgbColor colourBefore = gState.targetColor;
        EXPECT_EQ(VisClick(c.x, c.y), 1);
        EXPECT_EQ(gState.*c.field, c.after) << c.what;
        EXPECT_EQ(gState.menuVisible, c.staysOpen ? 1 : 0) << c.what;
        EXPECT_EQ(gState.clickX, c.x);
        EXPECT_EQ(gState.clickY, c.y);
        // Only a real change of resolution restarts, and with it the colours.
        const bool restarted = c.field == &PluginState::resolution && c.before != c.after;
        EXPECT_EQ(gState.targetColor != colourBefore, restarted) << c.what;
    }
}

TEST_F(OverlayTest, FirstClickOnlyOpensTheOverlay) {
    // The position lies in the zone that steps resolution up, yet the value has to stay 32.
    EXPECT_EQ(VisClick(176, 20), 1);
    EXPECT_EQ(gState.menuVisible, 1);
    EXPECT_EQ(gState.resolution, 32);
}

TEST_F(OverlayTest, TwoClicksOnACheckBoxToggleBack) {
    VisClick(0, 0);
    VisClick(100, 80);
    VisClick(100, 80);
    EXPECT_EQ(gState.colorChange, 1);
    EXPECT_EQ(gState.menuVisible, 1);
}

TEST_F(OverlayTest, ResolutionStepRestartsTheGridFlatAndKeepsNodesOutside) {
    TestFrame frame(640, 480);
    AudioFrame loud{};
    std::memset(loud.spectrum, 180, sizeof loud.spectrum);
    for (int i = 0; i < 40; ++i) VisRender(frame.Pixels(), 640, 480, 640, &loud);
    // A nonzero count is planted so that the 0 expected below proves a restart.
    gState.framesCounted = 9;
    VisClick(0, 0);
    VisClick(176, 20);  // 32 -> 33
    EXPECT_EQ(gState.resolution, 33);
    EXPECT_EQ(gState.framesCounted, 0);
    for (int c = 0; c < 33; ++c) EXPECT_EQ(gState.nodes[32][c].y, 0);
    // With 33 nodes a side there are 32 gaps: 440 / 32 = 13, so the last x is 32 * 13 - 220 = 196.
    EXPECT_EQ(gState.nodes[32][32].x, 32 * (440 / 32) - 220);
    gState.nodes[32][32].y = -77;
    VisClick(176, 30);  // back to 32: row 32 keeps what it held
    EXPECT_EQ(gState.nodes[32][32].y, -77);
}

class FpsReadoutTest : public OverlayTest {
protected:
    // The timestamp is passed by reference so that successive calls continue one session; a step
    // of 0 repeats the current time.
    void Frames(int count, uint32_t& timestamp, uint32_t step) {
        TestFrame frame(64, 48);
        for (int i = 0; i < count; ++i) {
            timestamp += step;
            AudioFrame audio{};
            audio.timestamp = timestamp;
            VisRender(frame.Pixels(), 64, 48, 64, &audio);
        }
    }
};

TEST_F(FpsReadoutTest, CountsFramesPerStretchOfAtLeastASecond) {
    // The text shows the frames counted in a stretch, not a rate scaled to one second. At 30 ms a
    // stretch closes after 34 frames, at 1020 ms, and reads 34. The frame that refreshes the text
    // counts towards the next stretch.
    for (const auto& [step, shown] : {std::pair{40u, "25 fps"}, std::pair{30u, "34 fps"}}) {
        SetUp();
        uint32_t timestamp = 2000;
        Frames(1, timestamp, 0);  // the first frame takes the whole timestamp: refresh with 0
        EXPECT_STREQ(gState.fpsText, "0 fps");
        for (int stretch = 0; stretch < 3; ++stretch) {
            Frames(60, timestamp, step);
            EXPECT_STREQ(gState.fpsText, shown) << "step " << step;
        }
    }
}

TEST_F(FpsReadoutTest, EarlyTimestampsAreNeitherCountedNorRefresh) {
    uint32_t timestamp = 0;
    // The sum reaches 1000 here, but a refresh also needs a timestamp beyond 1000, which the next
    // frame brings with 1001.
    Frames(25, timestamp, 40);  // up to 1000 ms exactly
    EXPECT_EQ(gState.framesCounted, 0);
    EXPECT_STREQ(gState.fpsText, "");
    EXPECT_EQ(gState.elapsedMs, 1000u);
    Frames(1, timestamp, 1);
    EXPECT_STREQ(gState.fpsText, "0 fps");
    EXPECT_EQ(gState.framesCounted, 1);
}

TEST_F(FpsReadoutTest, AStepBackWrapsAroundAndRefreshesAtOnce) {
    uint32_t timestamp = 5000;
    Frames(1, timestamp, 0);
    Frames(3, timestamp, 40);
    EXPECT_EQ(gState.elapsedMs, 120u);
    // The sum is unsigned: 120 - 400 wraps to 4294967016, far over a second, which forces the
    // refresh. Afterwards 40 - 20 stays positive and gives 20.
    timestamp -= 400;  // back by more than was accumulated
    Frames(1, timestamp, 0);
    EXPECT_STREQ(gState.fpsText, "4 fps") << "the refresh frame and three more were counted";
    timestamp += 40;
    Frames(1, timestamp, 0);
    timestamp -= 20;  // a small step back only lowers the sum
    Frames(1, timestamp, 0);
    EXPECT_EQ(gState.elapsedMs, 20u);
}

TEST_F(FpsReadoutTest, ReadoutIsDrawnOnlyWhileTheOverlayIsClosed) {
    gState.showFps = 1;
    gState.bgEqualizer = 0;
    // The second render must wipe the readout drawn by the first, or (1, 45) would still be lit;
    // the full fadeout speed does that. The other settings keep the scene sparse around the
    // checked pixels.
    gState.fadeoutSpeed = 255;
    gState.resolution = 2;
    gState.horLines = gState.vertLines = 0;
    VisStart();
    TestFrame frame(64, 48);
    AudioFrame audio{};
    audio.timestamp = 3000;
    VisRender(frame.Pixels(), 64, 48, 64, &audio);  // "0 fps" at (1, 35)
    EXPECT_NE(frame.At(1, 35), 0u) << "top-left corner of the 0's rectangle";
    gState.menuVisible = 1;
    VisRender(frame.Pixels(), 64, 48, 64, &audio);
    EXPECT_EQ(frame.At(1, 45), 0u) << "bottom of the rectangle: not drawn under the overlay";
}

}  // namespace
