#include "host/output/video/chunk_encoder.h"

#include "host/system/host_error.h"

namespace {

constexpr int kFrameDescriptor = 3;
constexpr size_t kFramePipe = 0;

}  // namespace

std::vector<uint8_t> FrameBudget::Take(size_t bytes) {
    std::unique_lock lock(mutex_);
    freed_.wait(lock, [&] { return usedBytes_ == 0 || usedBytes_ + bytes <= maxBytes_; });
    usedBytes_ += bytes;
    std::vector<uint8_t> buffer;
    if (!spare_.empty()) {
        buffer = std::move(spare_.back());
        spare_.pop_back();
        spareBytes_ -= buffer.size();
    }
    buffer.resize(bytes);
    return buffer;
}

void FrameBudget::Give(std::vector<uint8_t> buffer) {
    std::unique_lock lock(mutex_);
    usedBytes_ -= buffer.size();
    if (takesEnded_) {
        freed_.notify_all();
        lock.unlock();
        return;  // the buffer is freed here, outside the lock
    }
    // Reused rather than freed: frames of megabytes would otherwise cost a
    // fresh mapping and its page faults every time, and a render keeps far
    // more than a few in its queues. Kept up to the budget itself, so the
    // spares and the frames in the queues never hold more than it allows.
    if (usedBytes_ + spareBytes_ + buffer.size() <= maxBytes_) {
        spareBytes_ += buffer.size();
        spare_.push_back(std::move(buffer));
    }
    freed_.notify_all();
}

void FrameBudget::EndTakes() {
    std::vector<std::vector<uint8_t>> spares;
    {
        std::lock_guard lock(mutex_);
        takesEnded_ = true;
        spares.swap(spare_);
        spareBytes_ = 0;
    }
}

size_t FrameBudget::SpareBytes() const {
    std::lock_guard lock(mutex_);
    return spareBytes_;
}

ChunkEncoder::ChunkEncoder(const std::vector<std::string>& argv, FrameBudget& budget, const std::string& missingHint,
                           const std::string& target, std::function<void()> onExit)
    : budget_(budget),
      target_(target),
      onExit_(std::move(onExit)),
      ffmpeg_(argv, {kFrameDescriptor}, missingHint),
      feeder_([this] { Feed(); }) {}

ChunkEncoder::~ChunkEncoder() {
    {
        std::lock_guard lock(mutex_);
        cancelled_ = true;
        queued_.notify_all();
    }
    // A feeder blocked in a pipe write returns once ffmpeg is gone; one
    // that already reaped it makes this a no-op.
    ffmpeg_.Kill();
    if (feeder_.joinable()) feeder_.join();
    for (std::vector<uint8_t>& frame : queue_) budget_.Give(std::move(frame));
}

void ChunkEncoder::Push(std::vector<uint8_t> frame) {
    std::unique_lock lock(mutex_);
    if (failed_ || abandoned_) {
        const bool failed = failed_;
        lock.unlock();
        budget_.Give(std::move(frame));
        if (failed) ThrowFailure();
        return;
    }
    queue_.push_back(std::move(frame));
    queued_.notify_all();
}

void ChunkEncoder::EndInput() {
    std::lock_guard lock(mutex_);
    ended_ = true;
    queued_.notify_all();
}

bool ChunkEncoder::Exited() const {
    std::lock_guard lock(mutex_);
    return exited_;
}

bool ChunkEncoder::Abandoned() const {
    std::lock_guard lock(mutex_);
    return abandoned_;
}

void ChunkEncoder::Wait() {
    EndInput();
    if (feeder_.joinable()) feeder_.join();
    // The feeder has ended, and with it every write to these.
    if (failed_) ThrowFailure();
    if (result_.exitCode != 0) throw HostError("ffmpeg failed to encode the video of " + target_ + ": " + result_.Reason());
}

void ChunkEncoder::Feed() {
    for (;;) {
        std::vector<uint8_t> frame;
        {
            std::unique_lock lock(mutex_);
            queued_.wait(lock, [&] { return cancelled_ || ended_ || !queue_.empty(); });
            if (cancelled_ || queue_.empty()) break;
            frame = std::move(queue_.front());
            queue_.pop_front();
        }
        const ChildProcess::Write written = ffmpeg_.WriteAll(kFramePipe, frame);
        budget_.Give(std::move(frame));
        if (written == ChildProcess::Write::kDone) {
            framesSent_.fetch_add(1);
            continue;
        }
        // Closed: ffmpeg failed. Stopped: a Ctrl-C found ffmpeg not reading,
        // and the chunk ends with the frames it has.
        std::lock_guard lock(mutex_);
        (written == ChildProcess::Write::kClosed ? failed_ : abandoned_) = true;
        for (std::vector<uint8_t>& rest : queue_) budget_.Give(std::move(rest));
        queue_.clear();
        break;
    }
    ffmpeg_.Close(kFramePipe);
    // Reaped here rather than by Wait, so that the sink learns of each exit
    // as it happens and not only in the order the chunks started.
    ChildProcess::Result result = ffmpeg_.Wait();
    {
        std::lock_guard lock(mutex_);
        result_ = std::move(result);
        exited_ = true;
    }
    onExit_();
}

void ChunkEncoder::ThrowFailure() {
    if (feeder_.joinable()) {
        EndInput();
        feeder_.join();
    }
    throw HostError("cannot write " + target_ + ": ffmpeg stopped reading frames: " + result_.Reason());
}
