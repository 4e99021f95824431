// The pure pieces between the command line and the pipeline: option texts
// and the frame plan. (The settings --set changes: settings_test.cpp.)
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "host/output/frame_plan.h"
#include "host/system/host_error.h"
#include "host/render/progress_bar.h"
#include "host/cli/render_options.h"
#include "host/settings/settings_override.h"

// The good texts show the split at the colon and at the comma after it; the bad ones each break
// one step of it.
TEST(RenderOptions, Clicks) {
    const Click click = ParseClick("2.5:100,40");
    EXPECT_DOUBLE_EQ(click.seconds, 2.5);
    EXPECT_EQ(click.x, 100);
    EXPECT_EQ(click.y, 40);
    EXPECT_EQ(ParseClick("0:-5,7").x, -5);  // off the picture is still a click
    // The last three parse further than they look: "-1:2,3" reads well and fails on its sign,
    // "1:2,3,4" leaves "3,4" as Y, and "inf" is a number to from_chars but not a finite one.
    for (const char* bad : {"2.5", "2.5:100", "100,40", ":1,2", "a:1,2", "1:2,b", "-1:2,3", "1:2,3,4", "inf:1,2"}) {
        EXPECT_THROW(ParseClick(bad), HostError) << bad;
    }
}

// A plan turns a start and an optional duration in seconds into a first sample, a start in
// milliseconds and a count of full frames.
TEST(FramePlan, CoversTheSpanInWholeFrames) {
    struct Case {
        int rate, fps;
        int64_t sourceFrames;
        double start;
        std::optional<double> duration;
        int64_t frames, startSample, startMs;
    };
    // In the second row a frame is 44100 / 30 = 1470 samples: 60 of them use 88200, and the 100
    // left over make no frame. In the fourth, 5 s are asked for at second 29 of 30, so 1 s or 60
    // frames remain.
    const Case cases[] = {
        {48000, 60, 48000 * 30, 0, std::nullopt, 1800, 0, 0},
        {44100, 30, 44100 * 2 + 100, 0, std::nullopt, 60, 0, 0},  // a partial last frame is dropped
        {48000, 60, 48000 * 30, 10, 5.0, 300, 480000, 10000},
        {48000, 60, 48000 * 30, 29, 5.0, 60, 48000 * 29, 29000},   // clipped at the end
        {22050, 24, 22050 * 3, 0.5, 1.0, 24, 11025, 500},
    };
    for (const Case& c : cases) {
        const FramePlan plan = PlanFrames(c.rate, c.sourceFrames, c.fps, c.start, c.duration);
        EXPECT_EQ(plan.frameCount, c.frames) << c.rate << " Hz " << c.fps << " fps from " << c.start;
        EXPECT_EQ(plan.startSample, c.startSample);
        EXPECT_EQ(plan.startMs, c.startMs);
    }
    // A frame is 44100 / 60 = 735 samples here, and counting starts at sample 44100, one second
    // in.
    const FramePlan plan = PlanFrames(44100, 44100 * 10, 60, 1.0, std::nullopt);
    EXPECT_EQ(plan.EndSample(0), 44100);
    EXPECT_EQ(plan.EndSample(60), 88200);  // no drift after a second
    EXPECT_EQ(plan.EndSample(1), 44100 + 735);
    EXPECT_EQ(plan.TimestampMs(1), 1016);
    // Frame times must come from the frame number, not from adding up rounded steps: 600 steps of
    // 16 ms would give 10600 in place of 11000.
    EXPECT_EQ(plan.TimestampMs(600), 11000);
    // (2.0 - 1.0) * 60 = 60. Times outside the plan have no frame: 0.5 lies before the start, and
    // 10.0 would be frame 540, one past the last of the 540 frames.
    EXPECT_EQ(FrameAt(plan, 2.0), 60);
    EXPECT_EQ(FrameAt(plan, 0.5), std::nullopt);
    EXPECT_EQ(FrameAt(plan, 10.0), std::nullopt);
}

// At 48000 Hz and 60 fps a frame takes 800 samples, so 100 samples cannot fill one. The huge times
// check that the range is tested before a conversion to int64_t, which could not hold them.
TEST(FramePlan, RefusesSpansWithoutAFrame) {
    EXPECT_THROW(PlanFrames(48000, 48000, 60, 1.0, std::nullopt), HostError);   // start at the end
    EXPECT_THROW(PlanFrames(48000, 48000, 60, 5.0, std::nullopt), HostError);   // start past it
    EXPECT_THROW(PlanFrames(48000, 100, 60, 0, std::nullopt), HostError);       // shorter than a frame
    EXPECT_THROW(PlanFrames(48000, 48000, 60, 1e300, std::nullopt), HostError);  // no overflow into the past
    EXPECT_EQ(PlanFrames(48000, 48000, 60, 0, 1e300).frameCount, 60);           // to the end, however long
    EXPECT_EQ(FrameAt(PlanFrames(48000, 48000, 60, 0, std::nullopt), 1e300), std::nullopt);
}

// The page's build catches no exceptions and reads the refusal as a value:
// both forms must refuse the same spans with the same words.
TEST(FramePlan, TheRefusalAsAValueIsTheOneThrown) {
    struct Case {
        int64_t sourceFrames;
        double start;
        std::optional<double> duration;
        PlanRefusal refusal;
        const char* message;
    };
    // The third row starts at 0.99999 * 48000 = 47999.52, which rounds to 48000, the end of the
    // audio. In the fifth, 0.01 s is 480 samples, fewer than the 800 of a frame.
    const Case cases[] = {
        {48000, 1.0, std::nullopt, PlanRefusal::kStartPastEnd, "--start 1 s is at or past the end of the audio (1 s)"},
        {48000, 1e300, std::nullopt, PlanRefusal::kStartPastEnd,
         "--start 1e+300 s is at or past the end of the audio (1 s)"},
        {48000, 0.99999, std::nullopt, PlanRefusal::kStartPastEnd,
         "--start 0.99999 s is at or past the end of the audio (1 s)"},  // rounds to the last sample's end
        {100, 0, std::nullopt, PlanRefusal::kShorterThanFrame, "the audio from 0 s is shorter than one video frame"},
        {48000, 0.5, 0.01, PlanRefusal::kShorterThanFrame, "the audio from 0.5 s is shorter than one video frame"},
        {48000, 0.5, std::nullopt, PlanRefusal::kNone, ""},
        {48000, 0, 1e300, PlanRefusal::kNone, ""},
    };
    for (const Case& c : cases) {
        const FramePlanResult result = TryPlanFrames(48000, c.sourceFrames, 60, c.start, c.duration);
        EXPECT_EQ(result.refusal, c.refusal) << "from " << c.start << " of " << c.sourceFrames;
        EXPECT_EQ(result.message, c.message);
        // For an accepted span the two plans are compared instead, and continue skips the part
        // below, which expects a throw.
        if (c.refusal == PlanRefusal::kNone) {
            const FramePlan thrown = PlanFrames(48000, c.sourceFrames, 60, c.start, c.duration);
            EXPECT_EQ(result.plan.frameCount, thrown.frameCount);
            EXPECT_EQ(result.plan.startSample, thrown.startSample);
            EXPECT_GT(result.plan.frameCount, 0);
            continue;
        }
        try {
            PlanFrames(48000, c.sourceFrames, 60, c.start, c.duration);
            // Reached only if PlanFrames returns normally. ADD_FAILURE records the failure and
            // lets the loop go on to the next row.
            ADD_FAILURE() << "PlanFrames planned what TryPlanFrames refused: " << c.message;
        } catch (const HostError& error) {
            // Compares the characters; EXPECT_EQ on two C strings would compare their addresses.
            EXPECT_STREQ(error.what(), c.message);
        }
    }
}

TEST(FramePlan, PreRollReachesBackAsFarAsTheMusicGoesUpToItsLongest) {
    struct Case {
        int rate;
        FrameRate fps;
        double start;
        int64_t preroll;
    };
    // Third row: 60 frames of 800 samples are exactly the 48000 before the start. Fifth row: a
    // frame is 44100 * 1001 / 30000 = 1471.47 samples, so 29 take about 42673 of the 44100
    // available and 30 would need 44144. Last row: the start is 367.5 samples in, half of a
    // 735-sample frame.
    const Case cases[] = {
        {48000, 60, 0, 0},                        // nothing before the first frame
        {48000, 60, 10, kPrerollFrames},          // plenty before it
        {48000, 60, 1, 60},                       // frame -60 ends at the music's first sample
        {48000, 30, 0.5, 15},
        {44100, FrameRate(30000, 1001), 1, 29},   // frame -30 would end 44 samples before the music
        {44100, 60, 1.0 / 120, 0},                // less than one frame's samples before the start
    };
    for (const Case& c : cases) {
        const FramePlan plan = PlanFrames(c.rate, int64_t{c.rate} * 30, c.fps, c.start, std::nullopt);
        const int64_t preroll = PrerollFramesFor(plan);
        EXPECT_EQ(preroll, c.preroll) << c.rate << " Hz " << c.fps.Text() << " fps from " << c.start;
        EXPECT_GE(plan.EndSample(-preroll), 0);
        // Together with the check above this proves the count is the largest possible: one more
        // frame would end before the music. At kPrerollFrames the cap decides, and more music may
        // lie before it.
        if (preroll < kPrerollFrames) {
            EXPECT_LT(plan.EndSample(-preroll - 1), 0);
        }
    }
}

TEST(SettingsOverride, ParsesKeyAndValue) {
    // Blanks around key and value go, but the value stays text: "064" keeps its zero.
    const SettingOverride setting = ParseSettingOverride(" resolution = 064 ");
    EXPECT_EQ(setting.key, "resolution");
    EXPECT_EQ(setting.value, "064");
    EXPECT_EQ(ParseSettingOverride("prefs=").value, "");
    EXPECT_EQ(ParseSettingOverride("a=b=c").value, "b=c");
    // A key needs a name and an equals sign. The other texts hold brackets, a semicolon or line
    // breaks, which would be read as structure once written to an INI file.
    for (const char* bad : {"resolution", "=5", "[x]=1", "a;b=1", "a\nb=1", "a=1\n[evil]"}) {
        EXPECT_THROW(ParseSettingOverride(bad), HostError) << bad;
    }
}

TEST(ProgressBar, ShowsPercentRateAndTimeLeft) {
    // 300 frames in 2 s are 150 a second, so the other 300 need 2 s more, and half of the bar's 30
    // cells are filled.
    const std::string half = ProgressBar::Line(300, 600, 2.0);
    EXPECT_NE(half.find("[###############...............]"), std::string::npos) << half;
    EXPECT_NE(half.find(" 50%"), std::string::npos) << half;
    EXPECT_NE(half.find("150.0 fps"), std::string::npos) << half;
    EXPECT_NE(half.find("0:02 left"), std::string::npos) << half;
    // With no time passed and no frame done there is no rate to divide by, so the time left is
    // shown as dashes.
    const std::string start = ProgressBar::Line(0, 600, 0.0);
    EXPECT_NE(start.find("  0%"), std::string::npos) << start;
    EXPECT_NE(start.find("-:-- left"), std::string::npos) << start;
    EXPECT_NE(ProgressBar::Line(600, 600, 10.0).find("100%"), std::string::npos);
}

// The picture options as typed -> the request: the preset fills in only
// what was not typed, a layout brings its frame size unless --size is given.
TEST(PictureOptions, ThePresetYieldsToWhatWasTypedAndALayoutBringsItsSize) {
    struct Case {
        std::vector<std::string> arguments;
        int supersample;
        bool glow;
        bool fitRange;
        SpectrumScale scale;
        std::optional<LayoutName> layout;
        int width, height;
    };
    const auto linear = SpectrumScale::kLinear;
    const auto log = SpectrumScale::kLog;
    // Rows two to four use the same preset: alone it sets four values, typed options undo them one
    // by one, and --max-db by itself turns off the fitted range. The last two rows show that
    // --title and --cover choose a layout without --layout, and keep the default size.
    const Case cases[] = {
        {{}, 1, false, false, linear, std::nullopt, 1280, 720},
        {{"--look", "publish"}, 2, true, true, log, std::nullopt, 1280, 720},
        {{"--look", "publish", "--supersample", "1", "--no-glow", "--spectrum", "linear", "--range", "fixed"},
         1, false, false, linear, std::nullopt, 1280, 720},
        {{"--look", "publish", "--max-db", "-20"}, 2, true, false, log, std::nullopt, 1280, 720},
        {{"--glow", "--range", "auto"}, 1, true, true, linear, std::nullopt, 1280, 720},
        {{"--layout", "vertical"}, 1, false, false, linear, LayoutName::kVertical, 1080, 1920},
        {{"--layout", "square", "--size", "720p"}, 1, false, false, linear, LayoutName::kSquare, 1280, 720},
        {{"--title", "T"}, 1, false, false, linear, LayoutName::kFull, 1280, 720},
        {{"--cover", "c.png"}, 1, false, false, linear, LayoutName::kCover, 1280, 720},
    };
    for (const Case& c : cases) {
        // A new app and line for each row, so that nothing typed in one carries over to the next.
        // The calls follow the order the real command needs: bind, parse, convert.
        CLI::App app;
        RenderCommandLine line;
        AddRenderOptions(app, line);
        std::vector<std::string> arguments(c.arguments.rbegin(), c.arguments.rend());  // CLI11 takes them reversed
        app.parse(arguments);
        const RenderRequest request = ToRenderRequest(line);
        // The typed options joined together, to name the row in a failure message.
        std::string typed;
        for (const std::string& argument : c.arguments) typed += argument + " ";
        EXPECT_EQ(request.compose.supersample, c.supersample) << typed;
        EXPECT_EQ(request.compose.glow, c.glow) << typed;
        EXPECT_EQ(request.fitRange, c.fitRange) << typed;
        EXPECT_EQ(request.analyser.scale, c.scale) << typed;
        EXPECT_EQ(request.compose.layout, c.layout) << typed;
        EXPECT_EQ(request.width, c.width) << typed;
        EXPECT_EQ(request.height, c.height) << typed;
        // Pre-roll stays on whichever of these options are typed.
        EXPECT_TRUE(request.preroll) << typed;
    }
}
