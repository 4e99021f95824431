// The host's worker pool as the plug-in uses it: every index of a run
// exactly once, whatever the count against the workers, run after run (a
// worker that wakes late must not take an index of the next run), and
// nothing left running when a run returns.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "host/system/worker_pool.h"

namespace {

struct Tally {
    std::vector<std::atomic<int>> calls;
    explicit Tally(size_t count) : calls(count) {}
};

void Count(void* job, int32_t index) { static_cast<Tally*>(job)->calls[static_cast<size_t>(index)]++; }

TEST(WorkerPool, EveryIndexRunsExactlyOnceAndBeforeTheRunReturns) {
    // Workers that sleep between runs, and workers that watch for the next
    // run first (and so come to it without being woken), sent to sleep
    // after every other run as the page does after a frame.
    for (const std::chrono::microseconds watch : {std::chrono::microseconds{0}, std::chrono::microseconds{200}}) {
        for (const int workers : {1, 2, 3, 4, 16}) {
            WorkerPool pool(workers, watch);
            EXPECT_EQ(pool.Workers(), workers);
            for (const int32_t count : {0, 1, 2, 3, 15, 16, 17, 135, 1000}) {
                for (int run = 0; run < 50; ++run) {
                    Tally tally(static_cast<size_t>(count));
                    WorkerPool::Run(&pool, count, Count, &tally);
                    if (run % 2 == 1) pool.Rest();
                    for (int32_t i = 0; i < count; ++i) {
                        ASSERT_EQ(tally.calls[static_cast<size_t>(i)].load(), 1)
                            << workers << " workers watching " << watch.count() << " us, " << count << " tasks, run "
                            << run << ": index " << i;
                    }
                }
            }
        }
    }
}

// Tasks that outlast the calling thread's watch for their end: it must go
// on to sleep until the last has returned, not return when the watch ends.
void SleepThenCount(void* job, int32_t index) {
    std::this_thread::sleep_for(std::chrono::milliseconds{index % 2 == 0 ? 3 : 0});
    Count(job, index);
}

TEST(WorkerPool, ARunOutlastingTheWatchStillReturnsOnlyWhenEveryTaskHas) {
    for (const int workers : {2, 4}) {
        WorkerPool pool(workers, std::chrono::microseconds{200});
        for (const int32_t count : {2, 3, 8}) {
            Tally tally(static_cast<size_t>(count));
            WorkerPool::Run(&pool, count, SleepThenCount, &tally);
            for (int32_t i = 0; i < count; ++i) {
                EXPECT_EQ(tally.calls[static_cast<size_t>(i)].load(), 1)
                    << workers << " workers, " << count << " tasks: index " << i;
            }
        }
    }
}

TEST(WorkerPool, AWorkerCountBelowOneIsAPoolOfOne) {
    WorkerPool pool(-3);
    EXPECT_EQ(pool.Workers(), 1);
    Tally tally(5);
    WorkerPool::Run(&pool, 5, Count, &tally);
    for (const auto& calls : tally.calls) EXPECT_EQ(calls.load(), 1);
}

}  // namespace
