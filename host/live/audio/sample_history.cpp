/*
 * A ring of stereo frames addressed by stream frame number. Append writes each frame at its number
 * modulo the capacity and moves endFrame_ on; CopyEnding works out from endFrame_ alone which
 * numbers are still held.
 */
#include "host/live/audio/sample_history.h"

#include <algorithm>
#include <cassert>

SampleHistory::SampleHistory(int64_t capacityFrames)
    : capacity_(capacityFrames), ring_(static_cast<size_t>(2 * capacityFrames), 0.0f) {
    assert(capacityFrames > 0);
}

void SampleHistory::Append(std::span<const float> interleaved) {
    const int64_t frames = static_cast<int64_t>(interleaved.size() / 2);
    // Of a burst longer than the ring only its tail can survive.
    const int64_t skipped = std::max<int64_t>(0, frames - capacity_);
    for (int64_t i = skipped; i < frames; ++i) {
        // With capacity 4, a first burst of 10 frames keeps 6..9, in ring frames 2, 3, 0, 1.
        const size_t slot = static_cast<size_t>(2 * ((endFrame_ + i) % capacity_));
        ring_[slot] = interleaved[static_cast<size_t>(2 * i)];
        ring_[slot + 1] = interleaved[static_cast<size_t>(2 * i + 1)];
    }
    // Skipped frames count too, so numbers stay true to the stream.
    endFrame_ += frames;
}

void SampleHistory::CopyEnding(int64_t endFrame, std::span<float> out) const {
    const int64_t frames = static_cast<int64_t>(out.size() / 2);
    const int64_t oldestKept = std::max<int64_t>(0, endFrame_ - capacity_);
    const int64_t first = endFrame - frames;
    for (int64_t i = 0; i < frames; ++i) {
        const int64_t frame = first + i;
        const bool kept = frame >= oldestKept && frame < endFrame_;
        // A frame before the stream has a negative number, whose remainder could be negative, so
        // slot 0 stands in and is not read.
        const size_t slot = kept ? static_cast<size_t>(2 * (frame % capacity_)) : 0;
        out[static_cast<size_t>(2 * i)] = kept ? ring_[slot] : 0.0f;
        out[static_cast<size_t>(2 * i + 1)] = kept ? ring_[slot + 1] : 0.0f;
    }
}
