// Which video frames a render makes and what media time each one shows.
// Frame i shows the time start + i / fps: its spectrum is taken from the
// samples that end there and its AudioFrame carries that time in
// milliseconds. The rate is a fraction (30000/1001 for NTSC video) and all
// of it is integer arithmetic, so that no frame drifts.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

// Frames per second as numerator / denominator, in lowest terms.
struct FrameRate {
    int64_t num = 60;
    int64_t den = 1;

    constexpr FrameRate() = default;
    constexpr FrameRate(int64_t numerator, int64_t denominator = 1) : num(numerator), den(denominator) {}  // NOLINT
    double PerSecond() const { return static_cast<double>(num) / static_cast<double>(den); }
    // "60" or "30000/1001", the form ffmpeg takes.
    std::string Text() const { return den == 1 ? std::to_string(num) : std::to_string(num) + "/" + std::to_string(den); }
    friend bool operator==(const FrameRate&, const FrameRate&) = default;
};

struct FramePlan {
    FrameRate fps;
    int sampleRate = 48000;
    int64_t startSample = 0;  // the first frame's time, in sample frames
    int64_t startMs = 0;      // the same time in milliseconds
    int64_t frameCount = 0;

    int64_t SamplesFor(int64_t frames) const { return frames * sampleRate * fps.den / fps.num; }
    int64_t EndSample(int64_t frame) const { return startSample + SamplesFor(frame); }
    int64_t TimestampMs(int64_t frame) const { return startMs + frame * 1000 * fps.den / fps.num; }
    // The time frame's AudioFrame carries: a pre-roll frame's may not lie before the music.
    uint32_t AudioFrameMs(int64_t frame) const { return static_cast<uint32_t>(std::max<int64_t>(0, TimestampMs(frame))); }
};

// Why a span has no frame plan.
enum class PlanRefusal {
    kNone,
    kStartPastEnd,      // start lies at or past the end of the audio
    kShorterThanFrame,  // the span from start is shorter than one frame
};

// A frame plan, or the refusal and the message that says it. Builds that
// catch no exceptions (the WebAssembly one) read the refusal here.
struct FramePlanResult {
    FramePlan plan;  // meaningful when refusal is kNone
    PlanRefusal refusal = PlanRefusal::kNone;
    std::string message;
};

// The frames covering `duration` seconds from `start` (or to the end of the
// audio), never past the end of the audio; refused when start lies at or
// past the end, or the span is shorter than one frame.
FramePlanResult TryPlanFrames(int sampleRate, int64_t sourceFrames, FrameRate fps, double start,
                              std::optional<double> duration);

// TryPlanFrames's plan; throws HostError with its message when it refuses.
FramePlan PlanFrames(int sampleRate, int64_t sourceFrames, FrameRate fps, double start,
                     std::optional<double> duration);

// The most frames of pre-roll (frames -1, -2, ... drawn before frame 0 for
// the plug-in's history alone, shown nowhere): the deepest history a plug-in
// of this kind keeps (a 128-row landscape, a row a frame) and the analyser's
// smoothing settling (0.8 to the 32nd power is under a thousandth).
inline constexpr int64_t kPrerollFrames = 128 + 32;

// The pre-roll a plan can have: kPrerollFrames, or fewer when the music
// before its start is shorter.
int64_t PrerollFramesFor(const FramePlan& plan);

// The index of the frame that shows media time `seconds`, or nothing when
// the plan does not reach it.
std::optional<int64_t> FrameAt(const FramePlan& plan, double seconds);
