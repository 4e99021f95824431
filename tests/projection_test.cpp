#include <gtest/gtest.h>

#include "raster/raster.h"
#include "scene/scene.h"
#include "test_frame.h"

namespace {

struct PointCase {
    double spin;
    int x, y, z;
    int screenX, screenY;
};

// A 640 x 480 frame: the middle is (320, 240).
const PointCase kPointCases[] = {
    {0, 100, 0, 0, 320, 211},   // depth 93.97 shrinks it: py = trunc(29.70)
    {0, 0, 0, 100, 420, 240},   // depth 0: scale 1
    {0, 0, -100, 0, 320, 142},  // raised: nearer, so larger: py = trunc(98.92)
    {90, 100, 0, 0, 420, 240},  // a quarter turn brings x onto the screen's x
    {0, 0, 0, 0, 320, 240},
};

class ProjectionTest : public testing::Test {
protected:
    void SetUp() override { ResetPluginState(); }
};

struct ScenePoint {
    int32_t x, y, z;
};

// One segment through the projection and onto the frame, the way the grid
// passes send each of theirs.
void DrawSegment(double spin, ScenePoint from, ScenePoint to, ScenePoint centre = {0, 0, 0}) {
    const Rotation rotation = RotationFor(spin, kTiltDegrees);
    const LineEnds line = SegmentEnds(ProjectPoint(rotation, from.x, from.y, from.z, centre.x, centre.y, centre.z),
                                      ProjectPoint(rotation, to.x, to.y, to.z, centre.x, centre.y, centre.z), kWhite);
    DrawLine(line.x0, line.y0, line.x1, line.y1, line.color);
}

TEST_F(ProjectionTest, PointsLandOnTheirPixels) {
    for (const int width : {640, 641}) {  // an odd size has the same middle
        for (const PointCase& c : kPointCases) {
            TestFrame frame(width, width == 640 ? 480 : 481);
            frame.Target();
            DrawSegment(c.spin, {c.x, c.y, c.z}, {c.x, c.y, c.z});
            EXPECT_EQ(frame.PixelsNot(0), (PixelSet{{c.screenX, c.screenY}}))
                << "spin " << c.spin << " point (" << c.x << ", " << c.y << ", " << c.z << ")";
            EXPECT_EQ(frame.PixelsEqual(kWhiteOnceOnBlack).size(), 1u);
        }
    }
}

// The start point gives px = trunc(-300.05) = -300 and py = trunc(-102.62) =
// -102 (toward zero, not toward minus infinity); the end point -294 and -94.
TEST_F(ProjectionTest, SegmentBecomesALineBetweenItsScreenPoints) {
    TestFrame projected(640, 480);
    projected.Target();
    DrawSegment(0, {-220, 0, -220}, {-206, 0, -220});

    TestFrame direct(640, 480);
    direct.Target();
    DrawLine(20, 342, 26, 334, kWhite);
    EXPECT_EQ(projected.Words(), direct.Words());
    EXPECT_FALSE(projected.PixelsNot(0).empty());
}

TEST_F(ProjectionTest, DropLineOfAFlatNodeIsOnePlot) {
    TestFrame frame(640, 480);
    frame.Target();
    DrawSegment(33.5, {40, 0, -60}, {40, 0, -60});
    EXPECT_EQ(frame.PixelsEqual(kWhiteOnceOnBlack).size(), 1u);
    EXPECT_EQ(frame.PixelsNot(0).size(), 1u);
}

TEST_F(ProjectionTest, CentreShiftsTheScene) {
    TestFrame frame(640, 480);
    frame.Target();
    DrawSegment(0, {110, 0, 10}, {110, 0, 10}, {10, 0, 10});
    // Relative to the centre the point is (100, 0, 0), which lands at px 0,
    // py 29; the centre then adds (10, 0) back: px 10, py 29.
    EXPECT_EQ(frame.PixelsNot(0), (PixelSet{{330, 211}}));
}

TEST_F(ProjectionTest, DegToRadUsesTheNearestDoubleToPiOver180) {
    EXPECT_EQ(DegToRad(1.0), 0.017453292519943295);
    EXPECT_EQ(DegToRad(-110.0), -110.0 * 0.017453292519943295);
}

}  // namespace
