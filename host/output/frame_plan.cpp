/*
 * Turns a start and an optional duration in seconds into a count of whole video frames, and maps
 * times back to frames. TryPlanFrames does the arithmetic and reports a refusal as data, while
 * PlanFrames wraps it and throws instead. The other two functions take a finished plan and rely on
 * its sample positions. Seconds become sample counts once, by rounding; from there integer
 * division rounds down.
 */
#include "host/output/frame_plan.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "host/system/host_error.h"

namespace {

std::string Seconds(double seconds) {
    char text[64];
    std::snprintf(text, sizeof text, "%.6g s", seconds);
    return text;
}

}  // namespace

FramePlanResult TryPlanFrames(int sampleRate, int64_t sourceFrames, FrameRate fps, double start,
                              std::optional<double> duration) {
    FramePlanResult result;
    FramePlan& plan = result.plan;
    plan.fps = fps;
    plan.sampleRate = sampleRate;
    // A NaN start fails the comparison below and is refused too.
    const double length = static_cast<double>(sourceFrames) / sampleRate;
    // Compared as seconds first, so that no huge value overflows a count.
    if (!(start < length) || std::llround(start * sampleRate) >= sourceFrames) {
        result.refusal = PlanRefusal::kStartPastEnd;
        result.message = "--start " + Seconds(start) + " is at or past the end of the audio (" + Seconds(length) + ")";
        return result;
    }
    plan.startSample = std::llround(start * sampleRate);
    plan.startMs = std::llround(start * 1000);
    int64_t samples = sourceFrames - plan.startSample;
    // A duration only shortens the span: one reaching past the audio leaves samples as it is.
    if (duration && *duration < static_cast<double>(samples) / sampleRate) {
        samples = std::llround(*duration * sampleRate);
    }
    // A partial last frame is dropped: at 48000 Hz and 60 fps, 1700 samples give 2 frames, and 799
    // give none and are refused.
    plan.frameCount = samples * fps.num / (static_cast<int64_t>(sampleRate) * fps.den);
    if (plan.frameCount < 1) {
        result.refusal = PlanRefusal::kShorterThanFrame;
        result.message = "the audio from " + Seconds(start) + " is shorter than one video frame";
    }
    return result;
}

FramePlan PlanFrames(int sampleRate, int64_t sourceFrames, FrameRate fps, double start,
                     std::optional<double> duration) {
    FramePlanResult result = TryPlanFrames(sampleRate, sourceFrames, fps, start, duration);
    if (result.refusal != PlanRefusal::kNone) throw HostError(result.message);
    return result.plan;
}

int64_t PrerollFramesFor(const FramePlan& plan) {
    // Frame -k ends SamplesFor(k) before the start; none may end before the music does.
    int64_t frames = kPrerollFrames;
    while (frames > 0 && plan.SamplesFor(frames) > plan.startSample) --frames;
    return frames;
}

std::optional<int64_t> FrameAt(const FramePlan& plan, double seconds) {
    const double end = static_cast<double>(plan.EndSample(plan.frameCount)) / plan.sampleRate;
    if (!(seconds < end)) return std::nullopt;
    const int64_t sample = std::llround(seconds * plan.sampleRate);
    if (sample < plan.startSample) return std::nullopt;
    const int64_t frame = (sample - plan.startSample) * plan.fps.num / (static_cast<int64_t>(plan.sampleRate) * plan.fps.den);
    // Rounding can carry a time just before the end onto the end sample, which would give the
    // index frameCount.
    if (frame >= plan.frameCount) return std::nullopt;
    return frame;
}
