// Clicks on the picture. A closed overlay opens on any click; an open one
// steps or toggles the setting whose hot rectangle holds the click, or
// closes when the click hits none. Nothing is saved here: settings reach the
// file only when the player asks for a save. A new node count needs a new
// grid, which is the start's business: the click says so to its caller.
#include "overlay/overlay.h"
#include "plugin/plugin_state.h"

namespace {

struct HotRectangle {
    int32_t x0, y0, x1, y1;
    int32_t PluginState::*field;
    int32_t step;   // +1 or -1 for a spin-box half; 0 toggles a flag
    int32_t limit;  // the value a step stops at
};

// Tested in this order; they do not overlap. Spin-box halves span from the
// divider to the right edge; check-box zones span the box's width, the first
// row one pixel taller than the box.
constexpr HotRectangle kHotRectangles[] = {
    {175, 19, 182, 26, &PluginState::resolution, +1, 128},
    {175, 27, 182, 33, &PluginState::resolution, -1, 2},
    {175, 35, 182, 42, &PluginState::rotationMultiplier, +1, 99},
    {175, 43, 182, 49, &PluginState::rotationMultiplier, -1, 0},
    {175, 51, 182, 58, &PluginState::fadeoutSpeed, +1, 255},
    {175, 59, 182, 65, &PluginState::fadeoutSpeed, -1, 0},
    {5, 64, 15, 75, &PluginState::bgEqualizer, 0, 0},
    {5, 76, 15, 86, &PluginState::horLines, 0, 0},
    {5, 88, 15, 98, &PluginState::vertLines, 0, 0},
    {95, 64, 105, 75, &PluginState::bottomLines, 0, 0},
    {95, 76, 105, 86, &PluginState::colorChange, 0, 0},
    {95, 88, 105, 98, &PluginState::showFps, 0, 0},
};

ClickOutcome Apply(const HotRectangle& hot) {
    int32_t& value = gState.*hot.field;
    if (hot.step == 0) {
        value = value == 0 ? 1 : 0;
        return ClickOutcome::kSettingChanged;
    }
    const bool withinLimit = hot.step > 0 ? value < hot.limit : value > hot.limit;
    // A click at the limit changes nothing and so restarts nothing.
    if (!withinLimit) return ClickOutcome::kNothingChanged;
    value += hot.step;
    return hot.field == &PluginState::resolution ? ClickOutcome::kResolutionChanged
                                                 : ClickOutcome::kSettingChanged;
}

}  // namespace

int32_t HitTest(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    const int32_t left = x0 < x1 ? x0 : x1;
    const int32_t right = x0 < x1 ? x1 : x0;
    const int32_t top = y0 < y1 ? y0 : y1;
    const int32_t bottom = y0 < y1 ? y1 : y0;
    return left <= gState.clickX && gState.clickX <= right && top <= gState.clickY &&
                   gState.clickY <= bottom
               ? 1
               : 0;
}

ClickOutcome HandleClick(int32_t x, int32_t y) {
    gState.clickX = x;
    gState.clickY = y;
    if (gState.menuVisible == 0) {
        gState.menuVisible = 1;
        return ClickOutcome::kOpened;
    }
    for (const HotRectangle& hot : kHotRectangles) {
        if (HitTest(hot.x0, hot.y0, hot.x1, hot.y1) != 0) return Apply(hot);
    }
    gState.menuVisible = 0;
    return ClickOutcome::kClosed;
}
