// The scene's own steps of a start and a frame: the flat grid and fresh
// colours of a start, the size check, and the spin.
#include "scene/scene.h"

namespace {

constexpr ArgbColor kWhite = 0xFFFFFFFF;
constexpr double kSpinDegreesPerStep = 0.05;

}  // namespace

void StartScene() {
    LayoutGrid(true);
    // Six draws of the random source: the target's three first.
    gState.targetColor = PickLightColor();
    gState.currentColor = PickLightColor();
    gState.lineColor = kWhite;
}

void FitGridToFrame(int32_t width, int32_t height) {
    if (width == gState.width && height == gState.height) return;
    gState.width = width;
    gState.height = height;
    LayoutGrid(false);  // the history survives a resize
}

void AdvanceSpin() {
    // Never wrapped to a turn: the angle only grows.
    gState.spinAngle = gState.spinAngle + gState.rotationMultiplier * kSpinDegreesPerStep;
}
