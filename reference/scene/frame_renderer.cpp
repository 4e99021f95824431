// Start and frame. A frame's steps run in one fixed order, and since every
// plot blends with what lies beneath, that order is visible in the picture:
// background columns first, then row by row each node's row segment and its
// drop line (or dot), then all column segments, then the overlay and the
// frame-rate text.
#include "overlay/overlay.h"
#include "plugin/plugin.h"
#include "scene/scene.h"

namespace {

constexpr ArgbColor kWhite = 0xFFFFFFFF;
constexpr double kSpinDegreesPerStep = 0.05;
constexpr int32_t kSpectrumBins = 256;

bool IsOn(int32_t flag) { return flag != 0; }

void DrawSegment(const GridNode& from, const GridNode& to, ArgbColor color) {
    ProjectSegment(gState.spinAngle, gState.tiltAngle, from.x, from.y, from.z, to.x, to.y, to.z,
                   0, 0, 0, color);
}

// Along each row: the segment to the next node, then the node's drop line
// to the floor, or the node alone as a dot.
void DrawRowPass() {
    const int32_t n = gState.resolution;
    const bool rowLines = IsOn(gState.horLines);
    const bool dropLines = IsOn(gState.bottomLines);
    const ArgbColor dropColor =
        rowLines || IsOn(gState.vertLines) ? gState.lineColor : gState.currentColor;
    for (int32_t i = 0; i < n; ++i) {
        for (int32_t j = 0; j < n; ++j) {
            const GridNode& node = gState.nodes[i][j];
            if (rowLines && j < n - 1) DrawSegment(node, gState.nodes[i][j + 1], gState.currentColor);
            if (dropLines) {
                DrawSegment(node, GridNode{node.x, 0, node.z}, dropColor);
            } else {
                DrawSegment(node, node, gState.currentColor);
            }
        }
    }
}

// Between successive history rows, column by column.
void DrawColumnPass() {
    const int32_t n = gState.resolution;
    for (int32_t i = 0; i < n; ++i) {
        for (int32_t j = 0; j < n - 1; ++j) {
            DrawSegment(gState.nodes[j][i], gState.nodes[j + 1][i], gState.currentColor);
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
    DrawRowPass();
    if (IsOn(gState.vertLines)) DrawColumnPass();

    if (IsOn(gState.menuVisible)) DrawOverlay();
    UpdateFpsReadout(frame->timestamp);
    return 1;
}
