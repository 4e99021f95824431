// The most recent stretch of a stereo stream, kept so that the spectrum can
// be taken of any 512 frames that lie in it. Frames are numbered from the
// start of the stream; a ring buffer holds the newest of them.
//   Append      the audio thread adds the frames it has just produced or received
//   EndFrame    one past the newest frame
//   CopyEnding  the frames that end at a given frame, silence where none are kept
// Not synchronised: its owner guards it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

// How far the picture may move against the sound, either way (play and
// live's --offset); the histories keep this much more than a spectrum needs.
inline constexpr double kMaxAvOffsetMs = 5000;

class SampleHistory {
public:
    explicit SampleHistory(int64_t capacityFrames);

    void Append(std::span<const float> interleaved);
    int64_t EndFrame() const { return endFrame_; }

    // Fills out (interleaved, out.size() / 2 frames) with the frames that end
    // just before endFrame. Frames before the stream, after its end or already
    // overwritten come out as silence.
    void CopyEnding(int64_t endFrame, std::span<float> out) const;

private:
    int64_t capacity_;
    std::vector<float> ring_;   // frame f at [2 * (f % capacity_)]
    int64_t endFrame_ = 0;
};
