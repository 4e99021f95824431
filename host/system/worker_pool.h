// The host's worker threads, lent to the plug-in as its parallel-for
// (VisSetParallelFor, interface/plugin_api.h):
//   WorkerPool  starts workers - 1 threads (the calling thread is the last worker)
//   Run         the parallel-for itself: task(job, i) for every i in [0, count)
//   ~WorkerPool ends the threads (clear the plug-in's setting first)
// A run hands its indices out one at a time, so a worker that finishes
// early takes the next; the calling thread works too and returns when every
// task has returned. A run allocates nothing. Runs must not overlap (the
// plug-in never overlaps them).
//
// A frame makes several runs a few hundred microseconds apart. Where waking
// a sleeping thread costs a good part of that (wasm threads, whose waits
// and wakes go through the browser), a pool may keep its workers watching
// for the next run for a while before they sleep, and a host that knows its
// frame is done sends them to sleep at once (Rest).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "interface/plugin_api.h"

// How long a native pool lent to the plug-in's frames watches for the next
// run: a frame's runs come tens to hundreds of microseconds apart, where a
// sleeping worker's wake-up costs tens of microseconds each, a good part of
// a small frame. Its host sends the workers to sleep once the frame is shown.
inline constexpr std::chrono::microseconds kFrameRunWatch{200};

class WorkerPool {
public:
    // A pool of one runs every task on the calling thread. After a run a
    // worker watches for the next one for `watch` before it sleeps.
    explicit WorkerPool(int workers, std::chrono::microseconds watch = std::chrono::microseconds{0});
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    int Workers() const { return static_cast<int>(threads_.size()) + 1; }

    // In the shape of GridwhirlParallelFor, pool being a WorkerPool.
    static void Run(void* pool, int32_t count, GridwhirlTask task, void* job);
    // No run is coming soon (the frame is drawn): watching workers sleep now.
    void Rest() { resting_.store(true, std::memory_order_relaxed); }

private:
    void Work();
    // Until a run after `seen` is handed out, the pool stops or watch_ has passed.
    void WatchForRun(uint32_t seen);
    // The calling thread, its own tasks done: until all `count` have
    // returned or watch_ has passed, before it sleeps on done_.
    void WatchForDone(int32_t count);
    // Runs tasks of the run numbered `run` until none is left to take.
    void TakeTasks(uint32_t run, int32_t count, GridwhirlTask task, void* job);

    const std::chrono::microseconds watch_;
    std::vector<std::thread> threads_;
    // The run being handed out, written under the lock by Run.
    std::mutex lock_;
    std::condition_variable wake_;
    uint32_t run_ = 0;  // the number of the latest run
    int32_t count_ = 0;
    GridwhirlTask task_ = nullptr;
    void* job_ = nullptr;
    bool stopping_ = false;
    std::atomic<bool> stopped_{false};  // stopping_, for the watching workers
    std::atomic<bool> resting_{false};  // from Rest until the next run
    // The run's number (high half) and its next index (low half) in one
    // word, so that a worker that wakes after its run has ended cannot take
    // an index of the next one.
    std::atomic<uint64_t> next_{0};
    std::atomic<int32_t> done_{0};  // tasks of the current run that have returned
};
