// The projection of the grid onto the frame: a spin about the vertical axis,
// a tilt, and a scale that is a power of the depth rather than a division by
// it, so no point is ever rejected. The frame's projection pass fills one
// ProjectedGrid, which the grid-lines pass then draws from:
//   RotationFor   the sines and cosines of the two angles
//   ProjectPoint  one scene point to a position about the frame's middle
//   ProjectGrid   every node of the square, and its drop line's floor point
// The fast form takes the rotation once per frame and each point once; the
// reference core (reference/scene/projection.cpp) gives ProjectGrid in its
// plain form, every point on its own, for the identity tests.
#pragma once

#include <cstdint>

#include "plugin_state/plugin_state.h"

struct Rotation {
    double cs, ss, ct, st;  // cos and sin of the spin, then of the tilt
};

// px to the right of the frame's middle and py above it, in pixels.
struct ProjectedPoint {
    int32_t px;
    int32_t py;
};

// One frame's projection of the n x n square in use. Scratch for one frame:
// each node is an end of up to four segments, and would otherwise be
// projected once for each.
struct ProjectedGrid {
    ProjectedPoint nodes[kMaxResolution][kMaxResolution];   // node [row][column]
    ProjectedPoint floors[kMaxResolution][kMaxResolution];  // (x, 0, z) below it; only with drop lines on
};

double DegToRad(double degrees);
Rotation RotationFor(double spinDegrees, double tiltDegrees);
ProjectedPoint ProjectPoint(const Rotation& rotation, int32_t x, int32_t y, int32_t z, int32_t cx, int32_t cy,
                            int32_t cz);
// Projects with the stored spinAngle and tiltAngle about the centre (0, 0, 0).
void ProjectGrid(ProjectedGrid& grid);
