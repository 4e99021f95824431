// The frame-rate readout, counted against the player's timestamps rather
// than a clock of our own. The count is renewed once per stretch of at least
// 1000 ms and is not divided by the stretch's length. Frames at or before
// 1000 ms are not counted, but their time still accumulates.
#include <cstdint>
#include <cstdio>

#include "overlay/overlay.h"
#include "plugin_state/plugin_state.h"
#include "raster/raster.h"

namespace {

constexpr uint32_t kStretchMs = 1000;
constexpr int32_t kReadoutX = 1;
constexpr int32_t kReadoutRise = 13;  // pixels above the bottom edge

}  // namespace

void TrackFrameTime(uint32_t timestamp) {
    // Unsigned and wrapping: a step back larger than the accumulated time
    // wraps to a huge value, which renews the text at the next chance.
    gState.elapsedMs = gState.elapsedMs + (timestamp - gState.lastTimestamp);
    gState.lastTimestamp = timestamp;
}

void RestartFrameCount() { gState.framesCounted = 0; }

void UpdateFpsReadout(uint32_t timestamp) {
    if (gState.elapsedMs >= kStretchMs && timestamp > kStretchMs) {
        std::snprintf(gState.fpsText, sizeof gState.fpsText, "%d fps", gState.framesCounted);
        gState.framesCounted = 0;
        gState.elapsedMs = 0;
    }
    if (gState.showFps != 0 && gState.menuVisible == 0) {
        DrawText(kReadoutX, gState.height - kReadoutRise, gState.fpsText, 1);
    }
    // A player that stays paused hands over one timestamp for ever, so the
    // count may never be renewed: it stops at its largest value rather than
    // overflow after 2^31 frames.
    if (timestamp > kStretchMs && gState.framesCounted < INT32_MAX) gState.framesCounted += 1;
}
