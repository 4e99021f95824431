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
//   DrawSpectrumColumns  the background lines of every spectrum bin
//   DrawSpectrumColumn   the two background lines of one bin
//   FeedSpectrum         the spectrum, grouped, becomes row 0's heights
//   AdvanceSpin          the spin angle's step of one frame
//   ProjectGrid          every node to the frame (scene/projection.h)
//   DrawGridLines        row segments with drop lines or dots, then column segments
//   DrawProjectedSegment the plot or line between two projected points
#pragma once

#include <cstdint>

#include "interface/plugin_api.h"
#include "plugin_state/plugin_state.h"
#include "scene/projection.h"

void StartScene();
void LayoutGrid(bool resetHeights);
ArgbColor PickLightColor();
void FitGridToFrame(int32_t width, int32_t height);
void DriftColor();
void FadeFrame();
void ScrollHistory();
void DrawSpectrumColumns(const AudioFrame* frame, int32_t widthBeforeFrame);
void DrawSpectrumColumn(int32_t bin, const AudioFrame* frame, int32_t widthBeforeFrame);
void FeedSpectrum(const AudioFrame* frame);
void AdvanceSpin();
void DrawGridLines(const ProjectedGrid& grid);
void DrawProjectedSegment(ProjectedPoint start, ProjectedPoint end, ArgbColor color);
