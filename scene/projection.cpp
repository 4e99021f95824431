// The projection pass in its fast form: the angles' sines and cosines are
// the same for every point of a frame, so they are taken once, and every
// node is projected once however many segments end in it. The grouping of
// every operation is kept exactly as written: a different order moves pixels.
#include "scene/projection.h"

#include "plugin_state/frame_tasks.h"
#include "raster/raster.h"
#include "maths/maths.h"

namespace {

constexpr double kRadiansPerDegree = 0.017453292519943295;
constexpr double kDepthScaleBase = 0.9985;  // halves the size about every 462 pixels of depth
constexpr dd::Value kLogDepthScaleBase = NaturalLog(kDepthScaleBase);

// The difference of two coordinates as 32-bit integers (wrapping, as the
// hardware does), then as a real number.
double Difference(int32_t a, int32_t b) {
    return static_cast<double>(static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)));
}

// The projection of one frame, shared by its tasks: one grid row each,
// which writes only that row's points.
struct ProjectionPass {
    ProjectedGrid* grid;
    Rotation rotation;
    int32_t n;
    bool dropLines;
};

void ProjectRow(void* job, int32_t i) {
    const ProjectionPass& pass = *static_cast<const ProjectionPass*>(job);
    ProjectedGrid& grid = *pass.grid;
    for (int32_t j = 0; j < pass.n; ++j) {
        const GridNode& node = gState.nodes[i][j];
        grid.nodes[i][j] = ProjectPoint(pass.rotation, node.x, node.y, node.z, 0, 0, 0);
        // A node on the floor is its own floor point.
        if (pass.dropLines) {
            grid.floors[i][j] = node.y == 0 ? grid.nodes[i][j] : ProjectPoint(pass.rotation, node.x, 0, node.z, 0, 0, 0);
        }
    }
}

}  // namespace

double DegToRad(double degrees) { return degrees * kRadiansPerDegree; }

Rotation RotationFor(double spinDegrees, double tiltDegrees) {
    const double spin = DegToRad(spinDegrees);
    const double tilt = DegToRad(tiltDegrees);
    return {Cosine(spin), Sine(spin), Cosine(tilt), Sine(tilt)};
}

ProjectedPoint ProjectPoint(const Rotation& r, int32_t x, int32_t y, int32_t z, int32_t cx, int32_t cy, int32_t cz) {
    const double dx = Difference(x, cx);
    const double dy = Difference(y, cy);
    const double dz = Difference(z, cz);
    const double a = -dx * r.cs + dz * r.ss;
    const double depth = -dy * r.ct + a * r.st;
    const double k = PowerFromLog(kLogDepthScaleBase, depth);
    const double px = k * (dz * r.cs + dx * r.ss) + cx;
    const double py = k * (dy * r.st + a * r.ct) + cy;
    return {TruncateToInt32(px), TruncateToInt32(py)};
}

void ProjectGrid(ProjectedGrid& grid) {
    ProjectionPass pass = {&grid, RotationFor(gState.spinAngle, gState.tiltAngle), gState.resolution,
                           gState.bottomLines != 0};
    RunFrameTasks(pass.n, ProjectRow, &pass);
}
