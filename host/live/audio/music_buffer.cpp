/*
 * Holds a sliding window of the file's decoded stereo frames, begin_ to end_, in a ring; Append
 * extends it and Restart empties it at a new position.
 */
#include "host/live/audio/music_buffer.h"

#include <algorithm>
#include <cassert>

MusicBuffer::MusicBuffer(int sampleRate, int64_t fileFrames, int64_t capacityFrames)
    : sampleRate_(sampleRate),
      fileFrames_(fileFrames),
      capacity_(capacityFrames),
      ring_(static_cast<size_t>(2 * capacityFrames), 0.0f) {
    assert(capacityFrames > 0);
}

void MusicBuffer::Restart(int64_t frame) {
    begin_ = end_ = std::clamp<int64_t>(frame, 0, fileFrames_);
    // Lets a reader that decoded without the lock notice the jump and drop its chunk.
    ++generation_;
}

void MusicBuffer::Append(std::span<const float> interleaved) {
    const int64_t frames = std::min(static_cast<int64_t>(interleaved.size() / 2), fileFrames_ - end_);
    for (int64_t i = 0; i < frames; ++i) {
        const size_t slot = Slot(end_ + i);
        ring_[slot] = interleaved[static_cast<size_t>(2 * i)];
        ring_[slot + 1] = interleaved[static_cast<size_t>(2 * i + 1)];
    }
    end_ += frames;
    // With capacity 100, going from 90 to 120 frames moves begin_ from 0 to 20.
    begin_ = std::max(begin_, end_ - capacity_);
}
