// Which video frames a render makes and what media time each one shows.
// Frame i shows the time start + i / fps: its spectrum is taken from the
// samples that end there and its AudioFrame carries that time in
// milliseconds. Integer arithmetic, so that no frame drifts.
#pragma once

#include <cstdint>
#include <optional>

struct FramePlan {
    int fps = 60;
    int sampleRate = 48000;
    int64_t startSample = 0;  // the first frame's time, in sample frames
    int64_t startMs = 0;      // the same time in milliseconds
    int64_t frameCount = 0;

    int64_t SamplesFor(int64_t frames) const { return frames * sampleRate / fps; }
    int64_t EndSample(int64_t frame) const { return startSample + SamplesFor(frame); }
    int64_t TimestampMs(int64_t frame) const { return startMs + frame * 1000 / fps; }
};

// The frames covering `duration` seconds from `start` (or to the end of the
// audio), never past the end of the audio. Throws HostError when start lies
// at or past the end, or the span is shorter than one frame.
FramePlan PlanFrames(int sampleRate, int64_t sourceFrames, int fps, double start,
                     std::optional<double> duration);

// The index of the frame that shows media time `seconds`, or nothing when
// the plan does not reach it.
std::optional<int64_t> FrameAt(const FramePlan& plan, double seconds);
