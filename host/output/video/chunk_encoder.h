// One stretch of a video encoded by an ffmpeg process of its own, so that
// several stretches can be encoded side by side while the plug-in draws the
// next. Data flows:
//   FrameBudget    caps the bytes of frames waiting in every chunk's queue,
//                  and keeps the buffers for reuse until the last frame
//   ChunkEncoder   starts ffmpeg reading raw frames on descriptor 3
//   Push           queues a frame; a thread of the chunk feeds the pipe (and
//                  gives up when a Ctrl-C finds ffmpeg not reading)
//   EndInput       no more frames: the pipe closes once the queue is empty,
//                  and the chunk's thread reaps ffmpeg when it exits
//   Exited         whether it has, without waiting
//   Wait           ffmpeg's exit; throws HostError with its message on failure
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/system/child_process.h"

class FrameBudget {
public:
    explicit FrameBudget(size_t maxBytes) : maxBytes_(maxBytes) {}

    // A buffer of `bytes` bytes, once the queues have room for it (at once
    // when they are empty, whatever its size).
    std::vector<uint8_t> Take(size_t bytes);
    // Hands a buffer back when its frame has gone into a pipe (or never will).
    void Give(std::vector<uint8_t> buffer);
    // No frame will be taken again: the spares are freed now, and what is
    // given back from now on at once, while the last encoders still run,
    // rather than all together when the render ends.
    void EndTakes();
    // The bytes kept for reuse.
    size_t SpareBytes() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable freed_;
    size_t maxBytes_;
    size_t usedBytes_ = 0;
    size_t spareBytes_ = 0;
    bool takesEnded_ = false;
    std::vector<std::vector<uint8_t>> spare_;
};

class ChunkEncoder {
public:
    // argv must make ffmpeg read raw frames from pipe:3; messages name the
    // video as `target`. onExit is called, on the chunk's own thread, once
    // ffmpeg has exited.
    ChunkEncoder(const std::vector<std::string>& argv, FrameBudget& budget, const std::string& missingHint,
                 const std::string& target, std::function<void()> onExit);
    ChunkEncoder(const ChunkEncoder&) = delete;
    ChunkEncoder& operator=(const ChunkEncoder&) = delete;
    ~ChunkEncoder();  // a chunk not waited for is killed

    // Queues a frame taken from the budget; throws HostError when ffmpeg has
    // already failed, drops it when the chunk was abandoned.
    void Push(std::vector<uint8_t> frame);
    void EndInput();
    bool Exited() const;
    void Wait();
    // Whole frames in ffmpeg's pipe, and whether a Ctrl-C cut the chunk
    // short (ffmpeg then encodes just those).
    int64_t FramesSent() const { return framesSent_.load(); }
    bool Abandoned() const;

private:
    void Feed();
    [[noreturn]] void ThrowFailure();

    FrameBudget& budget_;
    std::string target_;
    std::function<void()> onExit_;
    ChildProcess ffmpeg_;
    ChildProcess::Result result_;  // once exited_
    mutable std::mutex mutex_;
    std::condition_variable queued_;
    std::deque<std::vector<uint8_t>> queue_;
    bool ended_ = false;     // no more frames will come
    bool cancelled_ = false;  // drop the rest: the render failed or stopped
    bool failed_ = false;     // ffmpeg stopped reading
    bool abandoned_ = false;  // a stop found the pipe full: no more frames
    bool exited_ = false;     // ffmpeg has exited and result_ holds how
    std::atomic<int64_t> framesSent_ = 0;
    std::thread feeder_;
};
