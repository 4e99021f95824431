/*
 * Runs each handed-over call on one thread, with call_ as the handshake: Begin sets it, Work
 * clears it once the call has returned, and Wait sleeps until it is null.
 */
#include "host/live/draw_thread.h"

DrawThread::DrawThread() : thread_([this] { Work(); }) {}

DrawThread::~DrawThread() {
    Wait();
    {
        const std::lock_guard<std::mutex> hold(lock_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void DrawThread::Begin(Call call, void* job) {
    {
        const std::lock_guard<std::mutex> hold(lock_);
        call_ = call;
        job_ = job;
    }
    changed_.notify_all();
}

void DrawThread::Wait() {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [this] { return call_ == nullptr; });
}

void DrawThread::Work() {
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
        changed_.wait(hold, [this] { return call_ != nullptr || stopping_; });
        if (call_ == nullptr) return;  // stopping, with nothing left to run
        const Call call = call_;
        void* job = job_;
        hold.unlock();
        call(job);
        hold.lock();
        // Cleared only now, under the lock, so that Wait cannot return while the job is still in
        // use.
        call_ = nullptr;
        changed_.notify_all();
    }
}
