#include "host/live/frame_pacer.h"

#include <algorithm>

namespace {

// Vsync is checked over this many frames; if they came more than twice as
// fast as the display refreshes, nothing was waiting for it.
constexpr int kVsyncCheckFrames = 30;
constexpr double kVsyncTooFast = 0.5;

}  // namespace

FramePacer::FramePacer(int fps, double displayHz, bool vsync)
    : period_(1.0 / (fps > 0 ? fps : displayHz)), timerPaced_(fps > 0 || !vsync) {}

double FramePacer::AfterPresent(double nowSeconds) {
    if (!timerPaced_) {
        if (framesMeasured_ == 0) measureStart_ = nowSeconds;
        if (++framesMeasured_ <= kVsyncCheckFrames) return 0;
        const double took = nowSeconds - measureStart_;
        framesMeasured_ = 0;
        if (took >= kVsyncCheckFrames * period_ * kVsyncTooFast) return 0;
        timerPaced_ = true;
    }
    // Deadlines follow one another at the period so that the rate does not
    // drift; a frame more than a period late (a stall, frames slower than
    // the rate) starts the count afresh from now instead of racing to catch up.
    nextDeadline_ = nextDeadline_ < 0 ? nowSeconds + period_ : nextDeadline_ + period_;
    if (nextDeadline_ < nowSeconds - period_) nextDeadline_ = nowSeconds;
    return std::max(0.0, nextDeadline_ - nowSeconds);
}
