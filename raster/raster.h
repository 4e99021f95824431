// Raster drawing into the current frame target (gState.pixels, pitch, width,
// height), in the order data flows:
//   PackColor        four channel values -> one ARGB word (low 8 bits of each)
//   BlendPixel       averages a colour into one pixel; points outside are dropped
//   DrawLine         a line as a run of BlendPixel plots, one per major-axis step
//   OpenLineBatch    starts a batch of lines for the current frame target
//   LeaveRowsToLineBatch  hands the open batch a pass over the frame's rows
//                    that must reach each row before any of its lines do;
//                    false when the batch cannot take it (the caller runs it)
//   QueueLines       lines in order, each a DrawLine (or, with equal end points,
//                    a BlendPixel) held back in the open batch; drawn at once
//                    when none is open
//   DrawLineBatch    draws the batch, the same pixels as drawing its lines in
//                    turn, and closes it
//   DrawGlyphStroke  one stroke of a glyph, scaled from cell units to pixels
//   DrawText         a text in the built-in stroke font, in gState.lineColor
//
// Nothing here overwrites: every plot leaves the average of the old pixel and
// the new colour, so a pixel plotted twice moves twice toward the colour.
#pragma once

#include <cstdint>

#include "plugin_state/plugin_state.h"

ArgbColor PackColor(int32_t alpha, int32_t red, int32_t green, int32_t blue);
void BlendPixel(int32_t x, int32_t y, ArgbColor color);
void DrawLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, ArgbColor color);
void OpenLineBatch();
// Rows rowBegin..rowEnd-1 of a pass over the frame's rows; rows are
// independent, so bands of them may be worked on at once.
using RowsFn = void (*)(const void* job, int32_t rowBegin, int32_t rowEnd);
bool LeaveRowsToLineBatch(RowsFn rows, const void* job);
// One line of QueueLines: its two end points and its colour.
struct LineEnds {
    int32_t x0, y0, x1, y1;
    ArgbColor color;
};
// Lines first..first + count - 1 of a QueueLines call, into out[0..count).
// Asked for each line once, a run of them at a time, perhaps on several
// threads at once (the frame's tasks): it must only read.
using LinesAtFn = void (*)(const void* job, int32_t first, int32_t count, LineEnds* out);
void QueueLines(int32_t count, LinesAtFn linesAt, const void* job);
void DrawLineBatch();
void DrawGlyphStroke(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t originX,
                     int32_t originY, int32_t scale);
void DrawText(int32_t x, int32_t y, const char* text, int32_t scale);

// Truncation toward zero of a real value, as every conversion to an integer
// here is. Values beyond the 32-bit range (which no sane frame produces)
// saturate instead of being undefined, so every build still agrees. Inline:
// every projected point and every segment end goes through them.
inline int32_t TruncateToInt32(double value) {
    if (!(value > -2147483649.0)) return INT32_MIN;  // NaN lands here too
    if (value >= 2147483648.0) return INT32_MAX;
    return static_cast<int32_t>(value);
}

inline int32_t SaturateToInt32(int64_t value) {
    if (value < INT32_MIN) return INT32_MIN;
    if (value > INT32_MAX) return INT32_MAX;
    return static_cast<int32_t>(value);
}
