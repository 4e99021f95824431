/*
 * Runs the renderer through load, start and render, then compares gState and the pixels of a
 * TestFrame with worked-out values. Loading fills the settings, starting picks colours and places
 * nodes with the layout known so far, and the first frame lays the grid out for its size. State
 * and random source are global, so the fixture resets both before each test. Several expected
 * colours depend on the exact number and order of random draws, so one extra draw in the renderer
 * shifts them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "overlay/overlay.h"
#include "plugin/plugin.h"
#include "raster/raster.h"
#include "scene/scene.h"
#include "settings/settings_test_support.h"
#include "test_frame.h"

namespace {

// With no file to read at this path, loading falls back to the default settings, such as
// resolution 32.
constexpr const char* kNoSettingsFile = "/nonexistent-folder/none.ini";

class FrameRendererTest : public testing::Test {
protected:
    void SetUp() override { ResetPluginState(); }

    static void LoadDefaults() { VisLoadSettings(kNoSettingsFile); }

    static void Render(TestFrame& frame, const AudioFrame& audio) {
        EXPECT_EQ(VisRender(frame.Pixels(), frame.Width(), frame.Height(), frame.Pitch(), &audio), 1);
    }

    // Call this after LoadDefaults, which would overwrite these fields. Clearing colorChange as
    // well keeps currentColor fixed while a frame is drawn, so a test can compare pixels with it
    // afterwards.
    static void AllLineSettingsOff() {
        gState.horLines = 0;
        gState.vertLines = 0;
        gState.bottomLines = 0;
        gState.bgEqualizer = 0;
        gState.colorChange = 0;
    }
};

// The offset shifts both channels so that successive frames differ, and the values wrap at 256.
// With offset 11, bin 0 holds 11 in channel 0 and (255 + 33) % 256 = 32 in channel 1.
AudioFrame RampSpectrum(uint32_t timestamp, int offset) {
    AudioFrame audio{};
    audio.timestamp = timestamp;
    for (int i = 0; i < 256; ++i) {
        audio.spectrum[0][i] = static_cast<uint8_t>((i * 7 + offset) % 256);
        audio.spectrum[1][i] = static_cast<uint8_t>((255 - i + offset * 3) % 256);
    }
    return audio;
}

TEST_F(FrameRendererTest, StartBeforeAnyLoadPicksColoursAndPlacesNoNode) {
    // A marker that must survive: before any load the resolution is 0, so start has no node to
    // place.
    gState.nodes[0][0] = {1, 2, 3};
    VisStart();
    EXPECT_EQ(gState.gridSpan, 0);
    EXPECT_EQ(gState.nodes[0][0].x, 1);
    EXPECT_EQ(gState.nodes[0][0].y, 2);
    // The first six draws of the random source: target first, blue first.
    EXPECT_EQ(gState.targetColor, 0xFFBEA3A9u);
    // Draws four to six are 26500, 19169 and 15724. Their remainders modulo 128 are 4, 97 and 108,
    // and adding 128 gives blue 0x84, green 0xE1 and red 0xEC.
    EXPECT_EQ(gState.currentColor, 0xFFECE184u);
    EXPECT_EQ(gState.lineColor, 0xFFFFFFFFu);
    EXPECT_EQ(gState.framesCounted, 0);
}

TEST_F(FrameRendererTest, StartAfterLoadBeforeFirstFrameStacksNodesAtTheOrigin) {
    LoadDefaults();
    // Resolution 32 covers indices 0 to 31, so this marker is the last node start must overwrite
    // and the next one lies just beyond. With no frame rendered the span is still 0, which puts
    // the whole square at the origin.
    gState.nodes[31][31] = {9, 9, 9};
    gState.nodes[32][32] = {9, 9, 9};
    gState.spinAngle = 12.5;
    gState.menuVisible = 1;
    gState.framesCounted = 17;
    VisStart();
    EXPECT_EQ(gState.nodes[31][31].x, 0);
    EXPECT_EQ(gState.nodes[31][31].y, 0);
    EXPECT_EQ(gState.nodes[31][31].z, 0);
    EXPECT_EQ(gState.nodes[32][32].y, 9) << "outside the square";
    EXPECT_EQ(gState.spinAngle, 12.5);
    EXPECT_EQ(gState.menuVisible, 1);
    EXPECT_EQ(gState.resolution, 32);
    EXPECT_EQ(gState.framesCounted, 0);
}

TEST_F(FrameRendererTest, PickLightColorDrawsBlueGreenRedFrom128Up) {
    for (int i = 0; i < 200; ++i) {
        const ArgbColor color = PickLightColor();
        EXPECT_EQ(color >> 24, 0xFFu);
        for (int shift : {0, 8, 16}) EXPECT_GE(color >> shift & 0xFF, 128u);
    }
}

// The random source starts with 41 and 18467, both odd: blue draws the first
// and steps down, green is already there and draws nothing, red draws the
// second and steps up. The next draw is then the third number, 6334.
TEST_F(FrameRendererTest, DriftDrawsOncePerDifferingChannelBlueFirst) {
    gState.targetColor = 0xFFC08090;
    gState.currentColor = 0xFFA080A0;
    DriftColor();
    EXPECT_EQ(gState.currentColor, 0xFFA1809Fu);
    EXPECT_EQ(gState.targetColor, 0xFFC08090u);
    // A draw spent on the matching green channel would make this 26500.
    EXPECT_EQ(NextRandom(), 6334);
}

TEST_F(FrameRendererTest, DriftPicksANewTargetOnceItArrives) {
    gState.targetColor = 0xFFC08091;
    gState.currentColor = 0xFFC08090;
    DriftColor();  // draws 41: odd, so blue reaches 0x91
    EXPECT_EQ(gState.currentColor, 0xFFC08091u);
    // Draws two to four, 18467, 6334 and 26500, make the new target 0xFF84BEA3, so the next number
    // is the fifth.
    EXPECT_NE(gState.targetColor, 0xFFC08091u);
    EXPECT_EQ(NextRandom(), 19169) << "one draw for blue and three for the new target";
}

TEST_F(FrameRendererTest, FadeSubtractsFromEachChannelAndClearsAlpha) {
    struct Case {
        int speed;
        uint32_t before, after;
    };
    // Channels stop at zero instead of wrapping: at speed 32, 0x80, 0x50 and 0x10 become 0x60,
    // 0x30 and 0. Speed 0 is the exception that leaves the pixel alone, alpha included.
    const Case cases[] = {
        {32, 0xFF805010, 0x00603000}, {32, 0xFF202020, 0x00000000}, {1, 0x01020304, 0x00010203},
        {255, 0xFFFFFFFF, 0x00000000}, {0, 0xFF805010, 0xFF805010},  {254, 0xFFFFFFFF, 0x00010101},
    };
    for (const Case& c : cases) {
        // A pitch of 8 leaves three pixels after each row of five; the fade must change the 15
        // visible ones and skip the rest.
        TestFrame frame(5, 3, 8, c.before);
        frame.Target();
        gState.fadeoutSpeed = c.speed;
        FadeFrame();
        EXPECT_EQ(frame.PixelsEqual(c.after).size(), 15u) << "speed " << c.speed;
        EXPECT_TRUE(frame.OutsideIntact());
    }
}

TEST_F(FrameRendererTest, SpectrumColumnEndsDifferByChannel) {
    struct Case {
        int up, down;
        int upFrom, upTo;      // rows of the green line
        int downFrom, downTo;  // rows of the blue line
    };
    // Around the middle row 240, green ends at 241 - up and blue at 240 + down: 100 gives rows 141
    // and 340. A level of 255 would end outside the 480 rows, at -14 or 495, and gives the same
    // line as level 0.
    const Case cases[] = {
        {0, 0, 240, 241, 240, 240},
        {1, 100, 240, 240, 240, 340},
        {100, 255, 141, 240, 240, 240},
        {255, 239, 240, 241, 240, 479},
    };
    for (const Case& c : cases) {
        TestFrame frame(8, 480);
        frame.Target();
        AudioFrame audio{};
        audio.spectrum[0][3] = static_cast<uint8_t>(c.up);
        audio.spectrum[1][3] = static_cast<uint8_t>(c.down);
        for (const int channel : {0, 1}) {
            const LineEnds line = SpectrumColumnLine(3, channel, &audio, 0);
            DrawLine(line.x0, line.y0, line.x1, line.y1, line.color);
        }
        // The level goes into a channel that is otherwise zero: up 100 gives 0xFF00FF64, down 100
        // gives 0xFF0064FF. Levels stop at 255, so nothing carries into the next channel.
        const uint32_t green = 0xFF00FF00u + c.up;
        const uint32_t blue = 0xFF0000FFu + 256u * c.down;
        for (int y = 0; y < 480; ++y) {
            // Listed in drawing order, green before blue, because both lines cover row 240 and
            // blend there.
            std::vector<uint32_t> plots;
            if (y >= c.upFrom && y <= c.upTo) plots.push_back(green);
            if (y >= c.downFrom && y <= c.downTo) plots.push_back(blue);
            const uint32_t expected = BlendedOntoBlack(plots);
            EXPECT_EQ(frame.At(3, y), expected) << "up " << c.up << " down " << c.down << " row " << y;
        }
    }
}

TEST_F(FrameRendererTest, FirstFrameColumnsStandAtTheirBinThenSpreadOverTheWidth) {
    LoadDefaults();
    AllLineSettingsOff();
    gState.bgEqualizer = 1;
    // Full fade wipes the previous frame, so a lit pixel in the second frame was drawn in that
    // frame.
    gState.fadeoutSpeed = 255;
    AudioFrame audio{};
    audio.spectrum[0][255] = 50;
    audio.spectrum[0][128] = 50;
    TestFrame frame(640, 480);
    Render(frame, audio);
    EXPECT_NE(frame.At(255, 200), 0u);
    EXPECT_NE(frame.At(128, 200), 0u);
    Render(frame, audio);
    EXPECT_EQ(frame.At(255, 200), 0u);
    // 128 * 640 / 255 is 321 in integer arithmetic. A level of 50 reaches up to row 191, so row
    // 200 lies on the column.
    EXPECT_NE(frame.At(128 * 640 / 255, 200), 0u);  // bin 255 lands on x 640: clipped
}

TEST_F(FrameRendererTest, WithEveryLineOffEachNodeIsOneDotInCurrentColor) {
    LoadDefaults();
    AllLineSettingsOff();
    gState.resolution = 4;
    gState.fadeoutSpeed = 255;
    VisStart();
    TestFrame frame(640, 480, 650, 0x00123456);
    Render(frame, AudioFrame{});
    // Sixteen pixels of exactly one blend also show that no two of the 4 x 4 nodes share a pixel.
    // The frame's initial colour has been faded to 0 by then, so the dots are all that is left.
    const PixelSet dots = frame.PixelsEqual(BlendedOntoBlack({gState.currentColor}));
    EXPECT_EQ(dots.size(), 16u);
    EXPECT_EQ(frame.PixelsNot(0).size(), 16u);
    EXPECT_TRUE(frame.OutsideIntact());
}

TEST_F(FrameRendererTest, DropLinesTurnWhiteWhenRowOrColumnLinesAreOn) {
    AudioFrame loud{};
    std::memset(loud.spectrum, 200, sizeof loud.spectrum);
    // Row lines, column lines: either on its own turns them white, as both do.
    const struct {
        int32_t rowLines, columnLines;
    } cases[] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (const auto& c : cases) {
        // Each case starts from a full reset, so settings, nodes and colours of the previous case
        // cannot leak in.
        ResetPluginState();
        LoadDefaults();
        AllLineSettingsOff();
        gState.bottomLines = 1;
        gState.horLines = c.rowLines;
        gState.vertLines = c.columnLines;
        gState.resolution = 2;
        gState.fadeoutSpeed = 255;
        VisStart();
        TestFrame frame(640, 480);
        Render(frame, loud);
        const bool white = c.rowLines != 0 || c.columnLines != 0;
        EXPECT_EQ(frame.PixelsEqual(kWhiteOnceOnBlack).empty(), !white)
            << "row lines " << c.rowLines << ", column lines " << c.columnLines;
    }
}

TEST_F(FrameRendererTest, HistoryRowThreeHoldsRowZeroOfThreeFramesBefore) {
    LoadDefaults();
    VisStart();
    TestFrame frame(640, 480);
    std::vector<std::vector<int>> rowZero;
    for (int f = 0; f < 8; ++f) {
        // Frames 5 to 7 are then compared with heights recorded in frames 2 to 4, at the old size.
        if (f == 5) frame = TestFrame(800, 600);  // a resize keeps the history
        Render(frame, RampSpectrum(1000 + 40 * f, f * 11));
        std::vector<int> heights;
        for (int c = 0; c < 32; ++c) heights.push_back(gState.nodes[0][c].y);
        rowZero.push_back(heights);
        if (f >= 3) {
            for (int c = 0; c < 32; ++c) EXPECT_EQ(gState.nodes[3][c].y, rowZero[f - 3][c]) << "frame " << f;
        }
    }
}

TEST_F(FrameRendererTest, ResizeLaysTheGridOutAgainKeepingHeights) {
    LoadDefaults();
    VisStart();
    TestFrame wide(640, 480);
    Render(wide, RampSpectrum(2000, 1));
    EXPECT_EQ(gState.gridSpan, 440);
    const int height = gState.nodes[1][5].y;
    TestFrame taller(640, 481);  // only the height changes: still a new layout
    // A marker that only a new layout overwrites. The expected -220 is half the span of 440 to the
    // left of the centre.
    gState.nodes[0][0].x = 12345;
    Render(taller, RampSpectrum(2040, 2));
    EXPECT_EQ(gState.height, 481);
    EXPECT_EQ(gState.nodes[0][0].x, -220);
    // Each frame moves the rows back by one, so what stood in row 1 is now in row 2.
    EXPECT_EQ(gState.nodes[2][5].y, height);
}

TEST_F(FrameRendererTest, SpinGrowsByTheMultiplierAndIsNeverWrapped) {
    LoadDefaults();
    TestFrame frame(64, 48);
    gState.rotationMultiplier = 99;
    Render(frame, AudioFrame{});
    // One frame adds a twentieth of the multiplier, 99 / 20 = 4.95. The timestamp stays 0
    // throughout, so the angle grows per frame, not with time; 101 frames bring it to about 500.
    EXPECT_DOUBLE_EQ(gState.spinAngle, 4.95);
    for (int i = 0; i < 100; ++i) Render(frame, AudioFrame{});
    EXPECT_GT(gState.spinAngle, 360.0);
    gState.rotationMultiplier = 0;
    const double before = gState.spinAngle;
    Render(frame, AudioFrame{});
    EXPECT_EQ(gState.spinAngle, before);
}

TEST_F(FrameRendererTest, NothingOutsideTheFrameIsEverTouched) {
    LoadDefaults();
    VisStart();
    gState.bottomLines = 1;
    gState.showFps = 1;
    gState.menuVisible = 1;
    // Width, height and pitch in pixels. The list covers a single pixel, very narrow and very flat
    // frames, a pitch equal to the width and an empty frame.
    const int sizes[][3] = {{640, 480, 700}, {1, 1, 9}, {7, 300, 7}, {300, 7, 333}, {200, 120, 201}, {0, 0, 4}};
    uint32_t timestamp = 900;
    for (int round = 0; round < 3; ++round) {
        for (const auto& size : sizes) {
            TestFrame frame(size[0], size[1], size[2], 0xFF808080);
            for (int f = 0; f < 3; ++f) {
                timestamp += 333;
                Render(frame, RampSpectrum(timestamp, f + round));
            }
            EXPECT_TRUE(frame.OutsideIntact()) << size[0] << "x" << size[1] << " pitch " << size[2];
        }
        // The second round runs with 128 nodes a side and the third with 2; start then places the
        // nodes for the new resolution.
        gState.resolution = round == 0 ? 128 : 2;
        VisStart();
    }
}

TEST_F(FrameRendererTest, RenderAndClickBeforeAnyLoadTakeTheDefaults) {
    TestFrame frame(320, 240);
    Render(frame, RampSpectrum(5000, 3));
    EXPECT_EQ(gState.resolution, 32);
    EXPECT_EQ(gState.rotationMultiplier, 10);
    EXPECT_EQ(gState.fadeoutSpeed, 32);
    EXPECT_EQ(gState.horLines, 1);
    EXPECT_EQ(gState.bottomLines, 0);

    ResetPluginState();
    VisClick(0, 0);  // opens the overlay
    EXPECT_EQ(gState.menuVisible, 1);
    // More clicks than needed: the default 32 goes down to 2 and stays there.
    for (int i = 0; i < 40; ++i) VisClick(178, 30);  // lower resolution half
    EXPECT_EQ(gState.resolution, 2);
    Render(frame, RampSpectrum(5040, 4));
    // The click already took the defaults, so rendering must not take them again, which would put
    // the resolution back to 32.
    EXPECT_EQ(gState.resolution, 2);
}

TEST_F(FrameRendererTest, SaveBeforeAnyLoadStillWritesZeros) {
    const settings_test::TempFolder folder;
    ASSERT_TRUE(folder.Created());
    const std::string path = folder.File("before-load.ini");
    VisSaveSettings(path.c_str());
    VisLoadSettings(path.c_str());
    // Saving, unlike rendering or clicking, does not take the defaults first. The saved resolution
    // of 0 comes back raised to 2, while the other fields checked here accept 0.
    EXPECT_EQ(gState.resolution, 2);
    EXPECT_EQ(gState.rotationMultiplier, 0);
    EXPECT_EQ(gState.fadeoutSpeed, 0);
    EXPECT_EQ(gState.bgEqualizer, 0);
    EXPECT_EQ(gState.colorChange, 0);
}

}  // namespace
