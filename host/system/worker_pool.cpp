#include "host/system/worker_pool.h"

#include <algorithm>
#if defined(__i386__) || defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

uint64_t Ticket(uint32_t run, uint32_t index) { return static_cast<uint64_t>(run) << 32 | index; }
uint32_t RunOf(uint64_t ticket) { return static_cast<uint32_t>(ticket >> 32); }
uint32_t IndexOf(uint64_t ticket) { return static_cast<uint32_t>(ticket); }

// Between two looks of a watch: on x86 a pause, so that a watching thread
// leaves its core's other hyperthread the issue slots and leaves the loop
// without a mis-speculation penalty when the word changes; and now and then
// natively a yield, so that on a machine with every core taken the watch
// hands its core to a thread with work (one of this pool's, perhaps, with
// the task the run waits for) instead of holding it.
void PauseBetweenLooks(uint32_t look) {
#if defined(__i386__) || defined(__x86_64__)
    _mm_pause();
#endif
#if !defined(__EMSCRIPTEN__)
    if (look % 64 == 0) std::this_thread::yield();
#else
    (void)look;
#endif
}

// Looks until `happened` holds or `watch` has passed. The clock is read
// now and then only: in wasm it is a call out to the browser.
template <class Happened>
void WatchUntil(std::chrono::microseconds watch, Happened happened) {
    if (watch.count() <= 0) return;
    const auto until = std::chrono::steady_clock::now() + watch;
    for (uint32_t look = 1; !happened(); ++look) {
        PauseBetweenLooks(look);
        if (look % 256 == 0 && std::chrono::steady_clock::now() >= until) return;
    }
}

}  // namespace

WorkerPool::WorkerPool(int workers, std::chrono::microseconds watch) : watch_(watch) {
    const int threads = std::max(workers, 1) - 1;
    threads_.reserve(static_cast<size_t>(threads));
    for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { Work(); });
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        stopping_ = true;
        stopped_.store(true);
    }
    wake_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

void WorkerPool::Run(void* pool, int32_t count, GridwhirlTask task, void* job) {
    auto& self = *static_cast<WorkerPool*>(pool);
    if (count <= 0) return;
    if (self.threads_.empty() || count == 1) {
        for (int32_t i = 0; i < count; ++i) task(job, i);
        return;
    }
    uint32_t run;
    {
        std::lock_guard<std::mutex> hold(self.lock_);
        run = ++self.run_;
        self.count_ = count;
        self.task_ = task;
        self.job_ = job;
        self.done_.store(0);
        self.resting_.store(false, std::memory_order_relaxed);
        self.next_.store(Ticket(run, 0));
    }
    self.wake_.notify_all();
    self.TakeTasks(run, count, task, job);
    self.WatchForDone(count);
    for (int32_t done = self.done_.load(); done != count; done = self.done_.load()) self.done_.wait(done);
}

void WorkerPool::WatchForDone(int32_t count) {
    WatchUntil(watch_, [&] { return done_.load(std::memory_order_relaxed) == count; });
}

void WorkerPool::WatchForRun(uint32_t seen) {
    WatchUntil(watch_, [&] {
        return RunOf(next_.load(std::memory_order_relaxed)) != seen || stopped_.load(std::memory_order_relaxed) ||
               resting_.load(std::memory_order_relaxed);
    });
}

void WorkerPool::Work() {
    uint32_t seen = 0;
    for (;;) {
        WatchForRun(seen);
        uint32_t run;
        int32_t count;
        GridwhirlTask task;
        void* job;
        {
            std::unique_lock<std::mutex> hold(lock_);
            wake_.wait(hold, [&] { return stopping_ || run_ != seen; });
            if (stopping_) return;
            seen = run = run_;
            count = count_;
            task = task_;
            job = job_;
        }
        TakeTasks(run, count, task, job);
    }
}

void WorkerPool::TakeTasks(uint32_t run, int32_t count, GridwhirlTask task, void* job) {
    uint64_t ticket = next_.load();
    for (;;) {
        if (RunOf(ticket) != run || IndexOf(ticket) >= static_cast<uint32_t>(count)) return;
        if (!next_.compare_exchange_weak(ticket, ticket + 1)) continue;
        task(job, static_cast<int32_t>(IndexOf(ticket)));
        if (done_.fetch_add(1) + 1 == count) done_.notify_one();
        ticket = next_.load();
    }
}
