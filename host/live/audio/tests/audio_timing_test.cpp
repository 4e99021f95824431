// The history of handed-over or received frames, and the clock that says
// which of them is heard now.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "host/live/audio/capture_history.h"
#include "host/live/audio/heard_clock.h"
#include "host/live/audio/sample_history.h"

namespace {

// Frames whose left sample is the frame number and whose right sample is its negative.
std::vector<float> NumberedFrames(int first, int count) {
    std::vector<float> frames;
    for (int i = first; i < first + count; ++i) {
        frames.push_back(static_cast<float>(i));
        frames.push_back(-static_cast<float>(i));
    }
    return frames;
}

// The frame numbers CopyEnding gives, -1 for silence.
std::vector<int> CopiedNumbers(const SampleHistory& history, int64_t endFrame, int frames) {
    std::vector<float> out(static_cast<size_t>(2 * frames), 99.0f);
    history.CopyEnding(endFrame, out);
    std::vector<int> numbers;
    for (int i = 0; i < frames; ++i) {
        const float left = out[static_cast<size_t>(2 * i)];
        const float right = out[static_cast<size_t>(2 * i + 1)];
        EXPECT_EQ(left, -right) << "left and right of one frame belong together";
        numbers.push_back(left == 0.0f && right == 0.0f ? -1 : static_cast<int>(left));
    }
    return numbers;
}

TEST(SampleHistory, CopiesTheFramesEndingAtTheGivenFrame) {
    SampleHistory history(8);
    history.Append(NumberedFrames(1, 3));  // frames 0..2 hold 1..3
    history.Append(NumberedFrames(4, 3));  // frames 3..5 hold 4..6
    EXPECT_EQ(history.EndFrame(), 6);
    EXPECT_EQ(CopiedNumbers(history, 6, 4), (std::vector<int>{3, 4, 5, 6}));
    EXPECT_EQ(CopiedNumbers(history, 4, 2), (std::vector<int>{3, 4}));
}

TEST(SampleHistory, GivesSilenceWhereNoFrameIsKept) {
    SampleHistory history(4);
    history.Append(NumberedFrames(1, 3));
    EXPECT_EQ(CopiedNumbers(history, 2, 4), (std::vector<int>{-1, -1, 1, 2})) << "before the stream";
    EXPECT_EQ(CopiedNumbers(history, 5, 4), (std::vector<int>{2, 3, -1, -1})) << "after its end";
    history.Append(NumberedFrames(4, 3));  // frames 0 and 1 are overwritten
    EXPECT_EQ(CopiedNumbers(history, 6, 6), (std::vector<int>{-1, -1, 3, 4, 5, 6})) << "overwritten";
}

TEST(SampleHistory, KeepsTheTailOfABurstLongerThanItself) {
    SampleHistory history(4);
    history.Append(NumberedFrames(1, 10));
    EXPECT_EQ(history.EndFrame(), 10);
    EXPECT_EQ(CopiedNumbers(history, 10, 5), (std::vector<int>{-1, 7, 8, 9, 10}));
}

constexpr int kRate = 48000;
constexpr int kBuffer = 1024;

// live --offset reaches the picture as a count of frames: what it shows ends
// that many frames before the newest one received, to the frame, rounded to
// the nearest.
TEST(CaptureHistory, ThePictureShowsTheFramesReceivedTheOffsetAgo) {
    constexpr int kCaptureRate = 48000;
    constexpr int64_t kReceived = 300000;  // 6.25 s, in the device's blocks of 512
    constexpr int kShown = 4096;           // the longest spectrum window
    struct Case {
        double offsetMs;
        int64_t frames;
    };
    const Case cases[] = {
        {0, 0}, {250, 12000}, {20.8333, 1000}, {0.0104, 0}, {0.0105, 1}, {5000, 240000},
    };
    for (const Case& c : cases) {
        CaptureHistory history(kCaptureRate, kCaptureRate + 5 * kCaptureRate, c.offsetMs);
        for (int64_t first = 0; first < kReceived; first += 512) {
            const auto block = static_cast<int>(std::min<int64_t>(512, kReceived - first));
            history.Append(NumberedFrames(static_cast<int>(first + 1), block));
        }
        std::vector<float> out(2 * kShown);
        const int64_t end = history.CopyShown(out);
        EXPECT_EQ(end, kReceived - c.frames) << c.offsetMs << " ms";
        // Frame f holds the number f + 1: the last frame shown is the one
        // before end, the first kShown - 1 before it.
        EXPECT_EQ(out[2 * kShown - 2], static_cast<float>(kReceived - c.frames)) << c.offsetMs << " ms";
        EXPECT_EQ(out[0], static_cast<float>(kReceived - c.frames - kShown + 1)) << c.offsetMs << " ms";
    }
    // An offset longer than what has arrived shows silence.
    CaptureHistory early(kCaptureRate, 6 * kCaptureRate, 250);
    early.Append(NumberedFrames(1, 1000));
    std::vector<float> out(2 * kShown, 99.0f);
    EXPECT_EQ(early.CopyShown(out), 0);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float sample) { return sample == 0.0f; }));
}

TEST(HeardClock, HearsNothingBeforeTheFirstBuffer) {
    const HeardClock clock(kRate, kBuffer, 0);
    EXPECT_EQ(clock.HeardEnd(100.0), 0);
    EXPECT_EQ(clock.PlayedEnd(100.0), 0);
}

TEST(HeardClock, LagsTwoBuffersAtAHandOverAndMovesOnWithTime) {
    HeardClock clock(kRate, kBuffer, 0);
    clock.Handed(10 * kBuffer, 5.0);
    struct Case {
        double secondsLater;
        int64_t heardEnd;
    };
    const Case cases[] = {
        {0.0, 8 * kBuffer},                              // the buffer before the last one starts playing
        {512.0 / kRate, 8 * kBuffer + 512},              // half a buffer on
        {1.0, 9 * kBuffer},                              // no further than one buffer without a new hand-over
        {-1.0, 8 * kBuffer},                             // a clock read before the hand-over
    };
    for (const Case& c : cases) {
        EXPECT_EQ(clock.HeardEnd(5.0 + c.secondsLater), c.heardEnd) << c.secondsLater << " s after";
    }
}

TEST(HeardClock, ExtraDelayHoldsTheEarBackButNotTheDevice) {
    HeardClock clock(kRate, kBuffer, 250);  // a Bluetooth headset
    clock.Handed(100 * kBuffer, 1.0);
    EXPECT_EQ(clock.PlayedEnd(1.0), 98 * kBuffer);
    EXPECT_EQ(clock.HeardEnd(1.0), 98 * kBuffer - kRate / 4);
    clock.Handed(3 * kBuffer, 2.0);
    EXPECT_EQ(clock.HeardEnd(2.0), 0) << "never before the stream";
}

// play --offset reaches the clock as whole frames, rounded to the nearest: a
// positive offset holds the ear back behind the device by exactly that
// many, a negative one not at all (the sound is held back before the device
// instead, by the same count: OffsetFrames).
TEST(HeardClock, TheOffsetHoldsTheEarBackToTheFrame) {
    struct Case {
        double offsetMs;
        int64_t earBehind;  // frames
        int64_t offsetFrames;
    };
    const Case cases[] = {
        {0, 0, 0},           {250, 12000, 12000}, {20.8333, 1000, 1000}, {0.0105, 1, 1},
        {0.0104, 0, 0},      {5000, 240000, 240000}, {-250, 0, -12000}, {-20.8333, 0, -1000},
    };
    for (const Case& c : cases) {
        HeardClock clock(kRate, kBuffer, c.offsetMs);
        clock.Handed(400 * kBuffer, 1.0);
        EXPECT_EQ(clock.PlayedEnd(1.0) - clock.HeardEnd(1.0), c.earBehind) << c.offsetMs << " ms";
        EXPECT_EQ(OffsetFrames(c.offsetMs, kRate), c.offsetFrames) << c.offsetMs << " ms";
    }
}

}  // namespace
