// The options overlay: a panel of the settings drawn over the picture, the
// clicks that change them, and the frame-rate readout. In the order data
// flows through a click and a frame:
//   VisClick          opens the overlay, or steps/toggles the setting hit, or closes it
//   HitTest           whether the stored click lies in a rectangle, borders included
//   TrackFrameTime    first step of a frame: adds the time since the previous one
//   DrawOverlay       the whole panel, while the overlay is open
//   DrawSpinBox       a number box with an upper and a lower half to click
//   DrawCheckBox      a square box, crossed when set, with its label
//   UpdateFpsReadout  last step of a frame: renews and draws the frame-rate text
#pragma once

#include <cstdint>

extern "C" int32_t VisClick(int32_t x, int32_t y);
int32_t HitTest(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
void TrackFrameTime(uint32_t timestamp);
void DrawOverlay();
void DrawSpinBox(int32_t x, int32_t y, int32_t w, int32_t h, int32_t value);
void DrawCheckBox(int32_t x, int32_t y, int32_t flag, const char* label);
void UpdateFpsReadout(uint32_t timestamp);
