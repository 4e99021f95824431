// The grid's line colour and its slow random drift. NextRandom is drawn in a
// fixed order (blue, green, red), so every load of the plug-in shows the same
// sequence of colours.
#include "raster/raster.h"
#include "scene/scene.h"

namespace {

constexpr int32_t kLightChannelBase = 128;

int32_t LightChannel() { return kLightChannelBase + NextRandom() % 128; }

int32_t Channel(ArgbColor color, int shift) { return static_cast<int32_t>(color >> shift & 0xFFu); }

// One random step of 0 or 1 toward the target; no draw when already there.
int32_t StepToward(int32_t current, int32_t target) {
    if (target == current) return target;
    const int32_t step = NextRandom() % 2;
    return target > current ? current + step : current - step;
}

}  // namespace

ArgbColor PickLightColor() {
    const int32_t blue = LightChannel();
    const int32_t green = LightChannel();
    const int32_t red = LightChannel();
    return PackColor(255, red, green, blue);
}

void DriftColor() {
    const ArgbColor target = gState.targetColor;
    const ArgbColor current = gState.currentColor;
    const int32_t blue = StepToward(Channel(current, 0), Channel(target, 0));
    const int32_t green = StepToward(Channel(current, 8), Channel(target, 8));
    const int32_t red = StepToward(Channel(current, 16), Channel(target, 16));
    gState.currentColor = PackColor(255, red, green, blue);
    if (gState.currentColor == gState.targetColor) gState.targetColor = PickLightColor();
}
