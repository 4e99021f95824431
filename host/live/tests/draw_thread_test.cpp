/*
 * Checks that a DrawThread runs a call handed to Begin on a thread of its own, and that both Wait
 * and the destructor return only once that call has ended. Each call reaches its job through a
 * void pointer and leaves its results in the job's fields. The test reads the plain fields only
 * after Wait or after the thread object is gone, since nothing else orders the two threads'
 * accesses.
 */
#include "host/live/draw_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

// What a call saw and left: written by the call, read after Wait.
struct Job {
    std::vector<int> input;
    long sum = 0;
    int calls = 0;
    std::thread::id ranOn;
};

void SumInput(void* data) {
    Job& job = *static_cast<Job*>(data);
    job.sum = 0;
    for (const int value : job.input) job.sum += value;
    ++job.calls;
    job.ranOn = std::this_thread::get_id();
}

TEST(DrawThread, RunsEachCallOnceOnItsOwnThreadAndShowsItsResultsAfterWait) {
    DrawThread drawer;
    Job job;
    for (int round = 1; round <= 200; ++round) {
        // Written before Begin: the call must see all of it.
        job.input.assign(static_cast<size_t>(round), round);
        drawer.Begin(&SumInput, &job);
        drawer.Wait();
        // Round 3 fills the input with three 3s, so the sum is 9; input left from another round
        // would give a different sum.
        ASSERT_EQ(job.sum, static_cast<long>(round) * round) << "round " << round;
        ASSERT_EQ(job.calls, round);
        ASSERT_NE(job.ranOn, std::this_thread::get_id());
    }
    drawer.Wait();  // idle: returns at once, runs nothing again
    EXPECT_EQ(job.calls, 200);
}

struct SlowJob {
    // Atomic because the test polls it while the call still runs; finished can stay plain, as it
    // is read only afterwards.
    std::atomic<bool> started{false};
    bool finished = false;
};

void SlowCall(void* data) {
    SlowJob& job = *static_cast<SlowJob*>(data);
    job.started = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    job.finished = true;
}

TEST(DrawThread, WaitAndTheEndBothWaitForACallInFlight) {
    SlowJob waited;
    DrawThread drawer;
    drawer.Begin(&SlowCall, &waited);
    drawer.Wait();
    EXPECT_TRUE(waited.finished);

    // Declared outside the block so that it outlives the thread still writing to it.
    SlowJob ended;
    {
        DrawThread ending;
        ending.Begin(&SlowCall, &ended);
        while (!ended.started) std::this_thread::yield();
    }
    EXPECT_TRUE(ended.finished) << "the thread went while its call ran";
}

}  // namespace
