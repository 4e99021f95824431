// The projection in its pieces, for the frame passes: the angles' sines and
// cosines are the same for every segment of a frame, and every node is an
// end of up to four segments, so a frame takes the rotation once and
// projects each node once. ProjectSegment is these three steps in a row.
//   RotationFor           the sines and cosines of the two angles
//   ProjectPoint          one scene point to a position about the frame's middle
//   DrawProjectedSegment  the plot or line between two projected points
//   QueueProjectedSegment the same, held back in the open line batch
#pragma once

#include <cstdint>

#include "plugin/plugin_state.h"

struct Rotation {
    double cs, ss, ct, st;  // cos and sin of the spin, then of the tilt
};

// px to the right of the frame's middle and py above it, in pixels.
struct ProjectedPoint {
    int32_t px;
    int32_t py;
};

Rotation RotationFor(double spinDegrees, double tiltDegrees);
ProjectedPoint ProjectPoint(const Rotation& rotation, int32_t x, int32_t y, int32_t z, int32_t cx,
                            int32_t cy, int32_t cz);
void DrawProjectedSegment(ProjectedPoint start, ProjectedPoint end, ArgbColor color);
void QueueProjectedSegment(ProjectedPoint start, ProjectedPoint end, ArgbColor color);
