// One thread that runs one call at a time beside the calling thread, so
// that a window can show one frame while the plug-in draws the next:
//   DrawThread  start the thread, idle
//   Begin       hand it a call; returns at once
//   Wait        returns when that call has returned
//   ~DrawThread waits for a call in flight, then ends the thread
// Begin and Wait alternate, from one thread. Everything written before
// Begin is seen by the call, and everything the call wrote is seen after
// Wait. Nothing is allocated after the thread starts.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

class DrawThread {
public:
    using Call = void (*)(void* job);

    DrawThread();
    ~DrawThread();
    DrawThread(const DrawThread&) = delete;
    DrawThread& operator=(const DrawThread&) = delete;

    void Begin(Call call, void* job);
    void Wait();

private:
    void Work();

    std::mutex lock_;
    std::condition_variable changed_;
    Call call_ = nullptr;  // the call in flight; null when idle
    void* job_ = nullptr;
    bool stopping_ = false;
    std::thread thread_;  // last: starts once the rest is set up
};
