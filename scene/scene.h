// The spectrum scene: a square grid of nodes whose first row takes its
// heights from the spectrum and whose rows pass them back one row a frame,
// spun about its vertical axis and drawn in perspective. In the order data
// flows through a start and a frame:
//   VisStart             flat grid, fresh colours, a zero frame count
//   VisRender            one frame, every step in its fixed order
//   LayoutGrid           places the nodes on the floor from the stored width
//   PickLightColor       a random opaque colour, each channel 128..255
//   DriftColor           moves currentColor one random step toward targetColor
//   FadeFrame            darkens (or clears) the picture left in the buffer
//   ScrollHistory        every row's heights move one row back
//   DrawSpectrumColumns  the two background lines of one spectrum bin
//   FeedSpectrum         the spectrum, grouped, becomes row 0's heights
//   DegToRad             degrees to radians
//   ProjectSegment       spins, tilts and depth-scales a segment, then draws it
#pragma once

#include <cstdint>

#include "plugin/plugin_api.h"
#include "plugin/plugin_state.h"

extern "C" {
void VisStart();
int32_t VisRender(uint32_t* pixels, int32_t width, int32_t height, int32_t pitch,
                  const AudioFrame* frame);
}

void LayoutGrid(bool resetHeights);
ArgbColor PickLightColor();
void DriftColor();
void FadeFrame();
void ScrollHistory();
void DrawSpectrumColumns(int32_t bin, const AudioFrame* frame, int32_t widthBeforeFrame);
void FeedSpectrum(const AudioFrame* frame);
double DegToRad(double degrees);
void ProjectSegment(double spinDegrees, double tiltDegrees, int32_t x0, int32_t y0, int32_t z0,
                    int32_t x1, int32_t y1, int32_t z1, int32_t cx, int32_t cy, int32_t cz,
                    ArgbColor color);
