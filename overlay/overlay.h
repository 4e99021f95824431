// The options overlay: a panel of the settings drawn over the picture, the
// clicks that change them, and the frame-rate readout. In the order data
// flows through a start, a click and a frame:
//   RestartFrameCount  a start's step: the readout counts afresh
//   HandleClick        opens the overlay, or steps/toggles the setting hit, or closes it
//   HitTest            whether the stored click lies in a rectangle, borders included
//   TrackFrameTime     first step of a frame: adds the time since the previous one
//   DrawOverlay        the whole panel, while the overlay is open
//   DrawSpinBox        a number box with an upper and a lower half to click
//   DrawCheckBox       a square box, crossed when set, with its label
//   UpdateFpsReadout   last step of a frame: renews and draws the frame-rate text
#pragma once

#include <cstdint>

// What a click did, for the entry point that passed it on.
enum class ClickOutcome {
    kOpened,             // the overlay was closed and is now open
    kClosed,             // the click hit no widget: the overlay is closed
    kNothingChanged,     // a spin box already at its limit
    kSettingChanged,     // a flag toggled or a number stepped
    kResolutionChanged,  // the node count stepped: the scene must start afresh
};

void RestartFrameCount();
ClickOutcome HandleClick(int32_t x, int32_t y);
int32_t HitTest(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
void TrackFrameTime(uint32_t timestamp);
void DrawOverlay();
void DrawSpinBox(int32_t x, int32_t y, int32_t w, int32_t h, int32_t value);
void DrawCheckBox(int32_t x, int32_t y, int32_t flag, const char* label);
void UpdateFpsReadout(uint32_t timestamp);
