// The projection pass in its first form: every point is projected from
// scratch, its angles turned into radians and their sines and cosines taken
// anew each time, and the floor point of every drop line projected like any
// other. The grouping of every operation is kept exactly as written: a
// different order moves pixels.
#include "raster/raster.h"
#include "scene/maths.h"
#include "scene/projection.h"

namespace {

constexpr double kRadiansPerDegree = 0.017453292519943295;
constexpr double kDepthScaleBase = 0.9985;  // halves the size about every 462 pixels of depth

double Radians(double degrees) { return degrees * kRadiansPerDegree; }

ProjectedPoint ProjectFromScratch(double spinDegrees, double tiltDegrees, int32_t x, int32_t y, int32_t z) {
    const double spin = Radians(spinDegrees);
    const double tilt = Radians(tiltDegrees);
    const double cs = Cosine(spin);
    const double ss = Sine(spin);
    const double ct = Cosine(tilt);
    const double st = Sine(tilt);
    // About the centre (0, 0, 0).
    const double dx = x;
    const double dy = y;
    const double dz = z;
    const double a = -dx * cs + dz * ss;
    const double depth = -dy * ct + a * st;
    const double k = Power(kDepthScaleBase, depth);
    const double px = k * (dz * cs + dx * ss);
    const double py = k * (dy * st + a * ct);
    return {TruncateToInt32(px), TruncateToInt32(py)};
}

}  // namespace

void ProjectGrid(ProjectedGrid& grid) {
    const int32_t n = gState.resolution;
    for (int32_t i = 0; i < n; ++i) {
        for (int32_t j = 0; j < n; ++j) {
            const GridNode& node = gState.nodes[i][j];
            grid.nodes[i][j] = ProjectFromScratch(gState.spinAngle, gState.tiltAngle, node.x, node.y, node.z);
            if (gState.bottomLines != 0) {
                grid.floors[i][j] = ProjectFromScratch(gState.spinAngle, gState.tiltAngle, node.x, 0, node.z);
            }
        }
    }
}
