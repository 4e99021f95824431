// The budget of frames waiting for the chunks' encoders: it hands back the
// buffers it was given rather than fresh ones (a fresh frame of megabytes
// costs its page faults every time), yet never keeps more than it allows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <vector>

#include "host/output/video/chunk_encoder.h"

namespace {

constexpr size_t kFrameBytes = 1024;

std::set<const uint8_t*> Addresses(const std::vector<std::vector<uint8_t>>& buffers) {
    std::set<const uint8_t*> addresses;
    for (const std::vector<uint8_t>& buffer : buffers) addresses.insert(buffer.data());
    return addresses;
}

// Takes `count` frames, gives them all back, and takes `count` again:
// how many of the second round were buffers of the first.
size_t Reused(FrameBudget& budget, size_t count) {
    std::vector<std::vector<uint8_t>> first;
    for (size_t i = 0; i < count; ++i) first.push_back(budget.Take(kFrameBytes));
    const std::set<const uint8_t*> firstAddresses = Addresses(first);
    for (std::vector<uint8_t>& buffer : first) budget.Give(std::move(buffer));
    std::vector<std::vector<uint8_t>> second;
    for (size_t i = 0; i < count; ++i) second.push_back(budget.Take(kFrameBytes));
    const std::set<const uint8_t*> secondAddresses = Addresses(second);
    const size_t reused = static_cast<size_t>(std::count_if(
        secondAddresses.begin(), secondAddresses.end(), [&](const uint8_t* a) { return firstAddresses.contains(a); }));
    for (std::vector<uint8_t>& buffer : second) budget.Give(std::move(buffer));
    return reused;
}

TEST(FrameBudget, ReusesEveryBufferAQueueHeld) {
    // A render's queues hold hundreds of frames: all of them come back.
    for (const size_t frames : {1, 8, 64, 300}) {
        FrameBudget budget(frames * kFrameBytes);
        EXPECT_EQ(Reused(budget, frames), frames) << frames << " frames";
    }
}

TEST(FrameBudget, KeepsNoSpareBeyondItsBudget) {
    // A frame larger than the whole budget is handed out (a queue must take
    // one frame at least) but not kept: the next one is a fresh buffer sized
    // as asked, and smaller frames still fill the budget from spares.
    FrameBudget budget(4 * kFrameBytes);
    std::vector<uint8_t> huge = budget.Take(16 * kFrameBytes);
    EXPECT_EQ(huge.size(), 16 * kFrameBytes);
    budget.Give(std::move(huge));
    EXPECT_EQ(Reused(budget, 4), 4u);
    std::vector<uint8_t> small = budget.Take(kFrameBytes);
    EXPECT_EQ(small.size(), kFrameBytes);
    EXPECT_GE(small.capacity(), kFrameBytes);
    EXPECT_LT(small.capacity(), 16 * kFrameBytes) << "the oversized frame was kept as a spare";
    budget.Give(std::move(small));
}

TEST(FrameBudget, KeepsNothingOnceTheLastFrameIsTaken) {
    // Hundreds of megabytes of spares are freed while the last chunks
    // encode, not all at once when the render ends: those kept and those
    // still in the queues alike.
    FrameBudget budget(8 * kFrameBytes);
    EXPECT_EQ(Reused(budget, 8), 8u);
    EXPECT_EQ(budget.SpareBytes(), 8 * kFrameBytes);
    std::vector<std::vector<uint8_t>> queued;
    for (int i = 0; i < 3; ++i) queued.push_back(budget.Take(kFrameBytes));
    EXPECT_EQ(budget.SpareBytes(), 5 * kFrameBytes);
    budget.EndTakes();
    EXPECT_EQ(budget.SpareBytes(), 0u);
    for (std::vector<uint8_t>& buffer : queued) budget.Give(std::move(buffer));
    EXPECT_EQ(budget.SpareBytes(), 0u);
}

}  // namespace
