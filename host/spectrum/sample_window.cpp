/*
 * Reads the stream forward in chunks until the buffer covers the requested end, and returns a view
 * of that buffer, which the next call may overwrite or move.
 */
#include "host/spectrum/sample_window.h"

#include <algorithm>

namespace {

constexpr int64_t kReadChunkFrames = 1 << 16;

}  // namespace

StereoSamples SampleWindow::Through(int64_t endFrame) {
    auto bufferEnd = [&] { return firstFrame_ + static_cast<int64_t>(buffer_.size() / 2); };
    while (!ended_ && bufferEnd() < endFrame) {
        // Forget what no later window can reach, then read the next chunk.
        const int64_t keepFrom = std::clamp(endFrame - keepFrames_, firstFrame_, bufferEnd());
        // Two floats per frame. After a far jump this empties the buffer, and the skipped frames
        // are still read through.
        buffer_.erase(buffer_.begin(), buffer_.begin() + 2 * (keepFrom - firstFrame_));
        firstFrame_ = keepFrom;
        const int64_t chunk = std::min(endFrame - bufferEnd(), kReadChunkFrames);
        const size_t oldSize = buffer_.size();
        buffer_.resize(oldSize + static_cast<size_t>(2 * chunk));
        const int64_t got = source_.Read(std::span<float>(buffer_).subspan(oldSize));
        buffer_.resize(oldSize + static_cast<size_t>(2 * got));
        // A short read counts as the end of the stream.
        if (got < chunk) ended_ = true;
    }
    return {buffer_, firstFrame_, source_.SampleRate()};
}
