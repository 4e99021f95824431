// Start and frame. A frame's steps run in one fixed order, and since every
// plot blends with what lies beneath, that order is visible in the picture:
// background columns first, then row by row each node's row segment and its
// drop line (or dot), then all column segments, then the overlay and the
// frame-rate text.
#include "overlay/overlay.h"
#include "plugin/plugin.h"
#include "raster/raster.h"
#include "scene/projection.h"
#include "scene/scene.h"

namespace {

constexpr ArgbColor kWhite = 0xFFFFFFFF;
constexpr double kSpinDegreesPerStep = 0.05;
constexpr int32_t kSpectrumBins = 256;

bool IsOn(int32_t flag) { return flag != 0; }

// This frame's projection of every node of the square, filled before the row
// pass and read by both passes: each node is an end of up to four segments
// (two along its row, two along its column) and would otherwise be projected
// once for each. Scratch for one frame only; nothing reads it across frames.
ProjectedPoint gProjectedNodes[kMaxResolution][kMaxResolution];

void ProjectNodes(const Rotation& rotation) {
    const int32_t n = gState.resolution;
    for (int32_t i = 0; i < n; ++i) {
        for (int32_t j = 0; j < n; ++j) {
            const GridNode& node = gState.nodes[i][j];
            gProjectedNodes[i][j] = ProjectPoint(rotation, node.x, node.y, node.z, 0, 0, 0);
        }
    }
}

// Along each row: the segment to the next node, then the node's drop line
// to the floor, or the node alone as a dot.
void DrawRowPass(const Rotation& rotation) {
    const int32_t n = gState.resolution;
    const bool rowLines = IsOn(gState.horLines);
    const bool dropLines = IsOn(gState.bottomLines);
    const ArgbColor dropColor =
        rowLines || IsOn(gState.vertLines) ? gState.lineColor : gState.currentColor;
    for (int32_t i = 0; i < n; ++i) {
        for (int32_t j = 0; j < n; ++j) {
            const ProjectedPoint node = gProjectedNodes[i][j];
            if (rowLines && j < n - 1) QueueProjectedSegment(node, gProjectedNodes[i][j + 1], gState.currentColor);
            if (dropLines) {
                // A node on the floor is its own floor point.
                const GridNode& scene = gState.nodes[i][j];
                const ProjectedPoint floor =
                    scene.y == 0 ? node : ProjectPoint(rotation, scene.x, 0, scene.z, 0, 0, 0);
                QueueProjectedSegment(node, floor, dropColor);
            } else {
                QueueProjectedSegment(node, node, gState.currentColor);
            }
        }
    }
}

// Between successive history rows, column by column.
void DrawColumnPass() {
    const int32_t n = gState.resolution;
    for (int32_t i = 0; i < n; ++i) {
        for (int32_t j = 0; j < n - 1; ++j) {
            QueueProjectedSegment(gProjectedNodes[j][i], gProjectedNodes[j + 1][i], gState.currentColor);
        }
    }
}

}  // namespace

extern "C" void VisStart() {
    LayoutGrid(true);
    gState.targetColor = PickLightColor();
    gState.currentColor = PickLightColor();
    gState.lineColor = kWhite;
    gState.framesCounted = 0;
}

extern "C" int32_t VisRender(uint32_t* pixels, int32_t width, int32_t height, int32_t pitch,
                             const AudioFrame* frame) {
    EnsureSettingsLoaded();
    const int32_t widthBeforeFrame = gState.width;

    TrackFrameTime(frame->timestamp);

    if (width != gState.width || height != gState.height) {
        gState.width = width;
        gState.height = height;
        LayoutGrid(false);  // the history survives a resize
    }
    gState.pixels = pixels;
    gState.pitch = pitch;

    if (IsOn(gState.colorChange)) DriftColor();
    FadeFrame();
    ScrollHistory();
    if (IsOn(gState.bgEqualizer)) {
        for (int32_t bin = 0; bin < kSpectrumBins; ++bin) DrawSpectrumColumns(bin, frame, widthBeforeFrame);
    }
    FeedSpectrum(frame);

    gState.spinAngle = gState.spinAngle + gState.rotationMultiplier * kSpinDegreesPerStep;
    const Rotation rotation = RotationFor(gState.spinAngle, gState.tiltAngle);
    ProjectNodes(rotation);
    // Nothing else plots between the two passes, so their lines are one
    // batch, drawn band by band.
    OpenLineBatch();
    DrawRowPass(rotation);
    if (IsOn(gState.vertLines)) DrawColumnPass();
    DrawLineBatch();

    if (IsOn(gState.menuVisible)) DrawOverlay();
    UpdateFpsReadout(frame->timestamp);
    return 1;
}
