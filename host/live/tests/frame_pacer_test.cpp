// Frame pacing, on a simulated clock: each frame takes its drawing time plus
// whatever the present blocks for plus the sleep the pacer asks for.
#include <gtest/gtest.h>

#include "host/live/frame_pacer.h"

namespace {

constexpr double kDrawSeconds = 0.004;

struct PacedRun {
    int frames = 0;
    double slept = 0;
};

// Runs the loop for `seconds`; presentBlocks: how long a present waits (a
// working vsync waits for the display), stallAt: one frame that takes a second.
PacedRun Simulate(FramePacer& pacer, double seconds, double presentBlocks, double stallAt = -1,
                  double drawSeconds = kDrawSeconds) {
    PacedRun run;
    double now = 0;
    while (now < seconds) {
        now += drawSeconds + presentBlocks;
        if (stallAt >= 0 && now >= stallAt) {
            now += 1.0;
            stallAt = -1;
        }
        const double wait = pacer.AfterPresent(now);
        EXPECT_GE(wait, 0);
        now += wait;
        run.slept += wait;
        ++run.frames;
    }
    return run;
}

TEST(FramePacer, HoldsTheRequestedRate) {
    FramePacer pacer(30, 60);
    const PacedRun run = Simulate(pacer, 10, 0);
    EXPECT_NEAR(run.frames, 300, 2);
    EXPECT_TRUE(pacer.TimerPaced());
}

TEST(FramePacer, LeavesAWorkingVsyncAlone) {
    FramePacer pacer(0, 60);
    const PacedRun run = Simulate(pacer, 10, 1.0 / 60 - kDrawSeconds);
    EXPECT_FALSE(pacer.TimerPaced());
    EXPECT_EQ(run.slept, 0);
}

TEST(FramePacer, TakesOverWhereVsyncDoesNotWait) {
    FramePacer pacer(0, 60);
    const PacedRun run = Simulate(pacer, 10, 0);
    EXPECT_TRUE(pacer.TimerPaced());
    // It takes 31 unpaced frames to notice; the rest come at the display's rate.
    const double unpacedSeconds = 31 * kDrawSeconds;
    EXPECT_NEAR(run.frames, 31 + (10 - unpacedSeconds) * 60, 3);
}

TEST(FramePacer, PacesAPresentThatCannotWaitFromTheFirstFrame) {
    // No vsync to detect: no burst of unpaced frames first, whatever rate was asked.
    struct Case {
        int fps;
        double expectedFrames;
    };
    for (const Case c : {Case{0, 600}, Case{30, 300}}) {
        FramePacer pacer(c.fps, 60, false);
        EXPECT_TRUE(pacer.TimerPaced()) << c.fps;
        const PacedRun run = Simulate(pacer, 10, 0);
        EXPECT_NEAR(run.frames, c.expectedFrames, 2) << c.fps;
    }
}

TEST(FramePacer, DoesNotRaceToCatchUpAfterAStall) {
    FramePacer pacer(50, 60);
    const PacedRun run = Simulate(pacer, 10, 0, 5.0);
    // Nine seconds of frames at 50 a second: the lost second is not made up.
    EXPECT_NEAR(run.frames, 450, 3);
}

TEST(FramePacer, NeverWaitsWhenFramesAreSlowerThanTheRate) {
    FramePacer pacer(60, 60);
    const PacedRun run = Simulate(pacer, 10, 0, -1, 0.025);
    EXPECT_NEAR(run.frames, 400, 2) << "as many frames as the drawing allows";
    EXPECT_LT(run.slept, 0.05);
}

}  // namespace
