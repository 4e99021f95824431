/*
 * Collects stage and whole-frame times in milliseconds and tabulates their median and 95th
 * percentile. StartFrame sets both clocks, each EndStage in turn moves last_ on, and the final
 * stage's end also records the frame.
 */
#include "host/live/frame_times.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

double Milliseconds(FrameTimes::Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

}  // namespace

double Percentile(std::vector<double> times, double fraction) {
    if (times.empty()) return 0;
    // Ranks count from 1: of 4 times, fraction 0.5 gives rank 2, index 1. The clamp keeps fraction
    // 0 from wrapping below the first.
    const auto rank = static_cast<size_t>(std::ceil(fraction * static_cast<double>(times.size())));
    const size_t index = std::clamp<size_t>(rank, 1, times.size()) - 1;
    // Puts only this one element in its sorted place; it reorders the list, hence the by-value
    // parameter.
    std::nth_element(times.begin(), times.begin() + static_cast<std::ptrdiff_t>(index), times.end());
    return times[index];
}

void FrameTimes::StartFrame() {
    frameStart_ = last_ = Clock::now();
    nextStage_ = 0;
}

void FrameTimes::EndStage(size_t stage) { EndStage(stage, Clock::now() - last_); }

void FrameTimes::EndStage(size_t stage, Clock::duration took) {
    const Clock::time_point now = Clock::now();
    // A stage out of order (a frame cut short) leaves the frame uncounted.
    if (stage != nextStage_) return;
    stageMs_[stage].push_back(Milliseconds(took));
    last_ = now;
    // Measured from StartFrame, not summed, so stages that ran beside others can add up to more
    // than the frame.
    if (++nextStage_ == kWindowStages.size()) frameMs_.push_back(Milliseconds(now - frameStart_));
}

std::string FrameTimes::Report() const {
    const size_t frames = frameMs_.size();
    if (frames == 0) return "frame times: no frames\n";
    std::string text = "frame times over " + std::to_string(frames) + " frames (ms):   median     p95\n";
    const auto line = [&text](const char* name, const std::vector<double>& times) {
        // The stages' lists may hold one more time than the frames: a frame
        // the session left between two stages.
        char row[96];
        std::snprintf(row, sizeof row, "  %-10s %20.2f %7.2f\n", name, Percentile(times, 0.5), Percentile(times, 0.95));
        text += row;
    };
    for (size_t stage = 0; stage < kWindowStages.size(); ++stage) line(kWindowStages[stage], stageMs_[stage]);
    line("frame", frameMs_);
    return text;
}
