// The spectrum scene: a square grid of nodes whose first row takes its
// heights from the spectrum and whose rows pass them back one row a frame,
// spun about its vertical axis and drawn in perspective. Its passes, in the
// order a start and a frame run them (plugin/entry_points.cpp holds that
// order):
//   StartScene           flat grid, fresh colours, white drop lines
//   LayoutGrid           places the nodes on the floor from the stored width
//   PickLightColor       a random opaque colour, each channel 128..255
//   FitGridToFrame       stores a new frame size and lays the grid out again, heights kept
//   DriftColor           moves currentColor one random step toward targetColor
//   FadeFrame            darkens (or clears) the picture left in the buffer
//   ScrollHistory        every row's heights move one row back
//   QueueSpectrumColumns the background lines of every spectrum bin, into the frame's line batch
//   SpectrumColumnLine   one bin's background line of one channel
//   FeedSpectrum         the spectrum, grouped, becomes row 0's heights
//   AdvanceSpin          the spin angle's step of one frame
//   ProjectGrid          every node to the frame (scene/projection.h)
//   QueueGridLines       row segments with drop lines or dots, then column segments
//   SegmentEnds          the screen ends of the segment between two projected points
#pragma once

#include <cstdint>

#include "interface/plugin_api.h"
#include "plugin_state/plugin_state.h"
#include "raster/raster.h"
#include "scene/projection.h"

void StartScene();
void LayoutGrid(bool resetHeights);
ArgbColor PickLightColor();
void FitGridToFrame(int32_t width, int32_t height);
void DriftColor();
void FadeFrame();
void ScrollHistory();
void QueueSpectrumColumns(const AudioFrame* frame, int32_t widthBeforeFrame);
LineEnds SpectrumColumnLine(int32_t bin, int32_t channel, const AudioFrame* frame, int32_t widthBeforeFrame);
void FeedSpectrum(const AudioFrame* frame);
void AdvanceSpin();
void QueueGridLines(const ProjectedGrid& grid);
LineEnds SegmentEnds(ProjectedPoint start, ProjectedPoint end, ArgbColor color);
