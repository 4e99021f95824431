// Clicks on the picture. A closed overlay opens on any click; an open one
// steps or toggles the setting whose click area (overlay/widget_table.h, the
// table the panel draws from) holds the click, or closes when the click hits
// none. Nothing is saved here: settings reach the file only when the player
// asks for a save. A new node count needs a new grid, which is the start's
// business: the click says so to its caller.
#include "overlay/overlay.h"
#include "overlay/widget_table.h"
#include "plugin_state/plugin_state.h"

namespace {

ClickOutcome Apply(const Widget& widget, int32_t step) {
    int32_t& value = gState.*widget.field;
    if (step == 0) {
        value = value == 0 ? 1 : 0;
        return ClickOutcome::kSettingChanged;
    }
    const bool withinLimit = step > 0 ? value < widget.maximum : value > widget.minimum;
    // A click at the limit changes nothing and so restarts nothing.
    if (!withinLimit) return ClickOutcome::kNothingChanged;
    value += step;
    return widget.field == &PluginState::resolution ? ClickOutcome::kResolutionChanged : ClickOutcome::kSettingChanged;
}

}  // namespace

int32_t HitTest(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    const int32_t left = x0 < x1 ? x0 : x1;
    const int32_t right = x0 < x1 ? x1 : x0;
    const int32_t top = y0 < y1 ? y0 : y1;
    const int32_t bottom = y0 < y1 ? y1 : y0;
    return left <= gState.clickX && gState.clickX <= right && top <= gState.clickY && gState.clickY <= bottom ? 1 : 0;
}

ClickOutcome HandleClick(int32_t x, int32_t y) {
    gState.clickX = x;
    gState.clickY = y;
    if (gState.menuVisible == 0) {
        gState.menuVisible = 1;
        return ClickOutcome::kOpened;
    }
    for (const Widget& widget : kWidgets) {
        const WidgetClickAreas clickable = ClickAreas(widget);
        for (int32_t i = 0; i < clickable.count; ++i) {
            const PanelRect& area = clickable.areas[i].rect;
            if (HitTest(area.left, area.top, area.right, area.bottom) != 0) {
                return Apply(widget, clickable.areas[i].step);
            }
        }
    }
    gState.menuVisible = 0;
    return ClickOutcome::kClosed;
}
