/*
 * Keeps received frames and copies out the stretch ending the delay ago.
 */
#include "host/live/audio/capture_history.h"

#include <algorithm>
#include <cmath>

CaptureHistory::CaptureHistory(int sampleRate, int64_t capacityFrames, double delayMs)
    : delayFrames_(std::llround(delayMs * sampleRate / 1000.0)), received_(capacityFrames) {}

int64_t CaptureHistory::CopyShown(std::span<float> out) const {
    // At 48000 Hz, 250 ms is 12000 frames; until more have arrived, end stays 0.
    const int64_t end = std::max<int64_t>(0, received_.EndFrame() - delayFrames_);
    received_.CopyEnding(end, out);
    return end;
}
