/*
 * Estimates the play position from the last hand-over and the time since, so PlayedEnd and
 * HeardEnd depend on Handed being called for each buffer.
 */
#include "host/live/audio/heard_clock.h"

#include <algorithm>
#include <cmath>

int64_t OffsetFrames(double offsetMs, int sampleRate) { return std::llround(offsetMs * sampleRate / 1000.0); }

HeardClock::HeardClock(int sampleRate, int bufferFrames, double offsetMs)
    : sampleRate_(sampleRate),
      bufferFrames_(bufferFrames),
      extraDelayFrames_(std::max<int64_t>(0, OffsetFrames(offsetMs, sampleRate))) {}

void HeardClock::Handed(int64_t writtenEnd, double atSeconds) {
    writtenEnd_ = writtenEnd;
    handedAt_ = atSeconds;
    handed_ = true;
}

int64_t HeardClock::PlayedEnd(double nowSeconds) const {
    if (!handed_) return 0;
    const double sinceHanded = std::max(0.0, nowSeconds - handedAt_) * sampleRate_;
    const int64_t played = std::min<int64_t>(bufferFrames_, std::llround(sinceHanded));
    // With 1024-frame buffers and writtenEnd 4096, this runs from 2048 to 3072 and waits there;
    // the next hand-over, at 5120, continues from 3072.
    return std::max<int64_t>(0, writtenEnd_ - 2 * bufferFrames_ + played);
}

int64_t HeardClock::HeardEnd(double nowSeconds) const {
    return std::max<int64_t>(0, PlayedEnd(nowSeconds) - extraDelayFrames_);
}
