// The history of handed-over or received frames, and the clock that says
// which of them is heard now.
#include <gtest/gtest.h>

#include <vector>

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

}  // namespace
