// The projection of one segment of the scene onto the frame: a spin about
// the vertical axis, a tilt, and a scale that is a power of the depth rather
// than a division by it, so no point is ever rejected. The grouping of every
// operation is kept exactly as written: a different order moves pixels.
#include "scene/projection.h"

#include <cmath>

#include "raster/raster.h"
#include "scene/scene.h"

namespace {

constexpr double kRadiansPerDegree = 0.017453292519943295;
constexpr double kDepthScaleBase = 0.9985;  // halves the size about every 462 pixels of depth

// The difference of two coordinates as 32-bit integers (wrapping, as the
// hardware does), then as a real number.
double Difference(int32_t a, int32_t b) {
    return static_cast<double>(static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)));
}

}  // namespace

double DegToRad(double degrees) { return degrees * kRadiansPerDegree; }

Rotation RotationFor(double spinDegrees, double tiltDegrees) {
    const double spin = DegToRad(spinDegrees);
    const double tilt = DegToRad(tiltDegrees);
    return {std::cos(spin), std::sin(spin), std::cos(tilt), std::sin(tilt)};
}

ProjectedPoint ProjectPoint(const Rotation& r, int32_t x, int32_t y, int32_t z, int32_t cx,
                            int32_t cy, int32_t cz) {
    const double dx = Difference(x, cx);
    const double dy = Difference(y, cy);
    const double dz = Difference(z, cz);
    const double a = -dx * r.cs + dz * r.ss;
    const double depth = -dy * r.ct + a * r.st;
    const double k = std::pow(kDepthScaleBase, depth);
    const double px = k * (dz * r.cs + dx * r.ss) + cx;
    const double py = k * (dy * r.st + a * r.ct) + cy;
    return {TruncateToInt32(px), TruncateToInt32(py)};
}

namespace {

// A projected point's frame pixel: screen y grows downward, scene y upward.
int32_t FrameX(ProjectedPoint point) { return SaturateToInt32(gState.width / 2 + static_cast<int64_t>(point.px)); }
int32_t FrameY(ProjectedPoint point) { return SaturateToInt32(gState.height / 2 - static_cast<int64_t>(point.py)); }

}  // namespace

void DrawProjectedSegment(ProjectedPoint start, ProjectedPoint end, ArgbColor color) {
    if (start.px == end.px && start.py == end.py) {
        BlendPixel(FrameX(start), FrameY(start), color);
        return;
    }
    DrawLine(FrameX(start), FrameY(start), FrameX(end), FrameY(end), color);
}

void QueueProjectedSegment(ProjectedPoint start, ProjectedPoint end, ArgbColor color) {
    QueueLine(FrameX(start), FrameY(start), FrameX(end), FrameY(end), color);
}

void ProjectSegment(double spinDegrees, double tiltDegrees, int32_t x0, int32_t y0, int32_t z0,
                    int32_t x1, int32_t y1, int32_t z1, int32_t cx, int32_t cy, int32_t cz,
                    ArgbColor color) {
    const Rotation rotation = RotationFor(spinDegrees, tiltDegrees);
    DrawProjectedSegment(ProjectPoint(rotation, x0, y0, z0, cx, cy, cz),
                         ProjectPoint(rotation, x1, y1, z1, cx, cy, cz), color);
}
