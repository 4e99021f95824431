// The projection pass in its plain form: the angles' sines and cosines are
// taken once for the frame, as any straightforward loop over the points
// would, and then every point is projected on its own, the floor point of
// every drop line like any other, each with its own power of the depth. The
// grouping of every operation is kept exactly as written: a different order
// moves pixels.
#include "raster/raster.h"
#include "reference/scene/power.h"
#include "maths/maths.h"
#include "scene/projection.h"

namespace {

constexpr double kRadiansPerDegree = 0.017453292519943295;
constexpr double kDepthScaleBase = 0.9985;  // halves the size about every 462 pixels of depth

double Radians(double degrees) { return degrees * kRadiansPerDegree; }

struct Angles {
    double cs, ss, ct, st;
};

// About the centre (0, 0, 0).
ProjectedPoint ProjectOne(const Angles& angles, int32_t x, int32_t y, int32_t z) {
    const double dx = x;
    const double dy = y;
    const double dz = z;
    const double a = -dx * angles.cs + dz * angles.ss;
    const double depth = -dy * angles.ct + a * angles.st;
    const double k = Power(kDepthScaleBase, depth);
    const double px = k * (dz * angles.cs + dx * angles.ss);
    const double py = k * (dy * angles.st + a * angles.ct);
    return {TruncateToInt32(px), TruncateToInt32(py)};
}

}  // namespace

void ProjectGrid(ProjectedGrid& grid) {
    const double spin = Radians(gState.spinAngle);
    const double tilt = Radians(gState.tiltAngle);
    const Angles angles = {Cosine(spin), Sine(spin), Cosine(tilt), Sine(tilt)};
    const int32_t n = gState.resolution;
    for (int32_t i = 0; i < n; ++i) {
        for (int32_t j = 0; j < n; ++j) {
            const GridNode& node = gState.nodes[i][j];
            grid.nodes[i][j] = ProjectOne(angles, node.x, node.y, node.z);
            if (gState.bottomLines != 0) grid.floors[i][j] = ProjectOne(angles, node.x, 0, node.z);
        }
    }
}
