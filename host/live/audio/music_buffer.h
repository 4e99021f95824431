// The stretch of a music file around the play position, decoded ahead of
// it: frames [Begin(), End()) of the file in a ring of fixed size, so that
// memory stays the same however long the file is. The reader thread appends
// at the end and restarts it after a seek; the mixer reads frames from it.
//   MusicBuffer  a ring for capacity frames of a file of fileFrames
//   Restart      forget what is held; the next frames appended start at a frame
//   Append       frames read at End(), the oldest dropped where the ring is full
//   Has / Frame  whether a frame is held, and its left and right samples
// Not synchronised: its owner guards it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

class MusicBuffer {
public:
    MusicBuffer(int sampleRate, int64_t fileFrames, int64_t capacityFrames);

    int SampleRate() const { return sampleRate_; }
    int64_t FileFrames() const { return fileFrames_; }
    int64_t Capacity() const { return capacity_; }
    int64_t Begin() const { return begin_; }
    int64_t End() const { return end_; }
    // Counts the restarts, so that a reader can tell its frames are stale.
    uint64_t Generation() const { return generation_; }

    void Restart(int64_t frame);
    void Append(std::span<const float> interleaved);

    bool Has(int64_t frame) const { return frame >= begin_ && frame < end_; }
    // frame must be held.
    float Left(int64_t frame) const { return ring_[Slot(frame)]; }
    float Right(int64_t frame) const { return ring_[Slot(frame) + 1]; }

private:
    size_t Slot(int64_t frame) const { return static_cast<size_t>(2 * (frame % capacity_)); }

    int sampleRate_;
    int64_t fileFrames_;
    int64_t capacity_;
    std::vector<float> ring_;  // frame f at [2 * (f % capacity_)]
    int64_t begin_ = 0;
    int64_t end_ = 0;
    uint64_t generation_ = 0;
};
