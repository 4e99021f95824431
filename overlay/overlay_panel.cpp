// The panel in the top-left corner. Its positions are fixed pixels, whatever
// the frame size; the click rectangles lie over exactly these widgets. Strokes
// outside a small frame are clipped like any other.
#include <cstdio>

#include "overlay/overlay.h"
#include "plugin/module_name.h"
#include "plugin/plugin_state.h"
#include "raster/raster.h"

namespace {

constexpr ArgbColor kWidgetColor = 0xFFFFFFFF;
constexpr int32_t kCheckBoxSide = 10;
constexpr int32_t kCheckBoxLabelGap = 15;
constexpr int32_t kSpinBoxWidth = 27;
constexpr int32_t kSpinBoxHeight = 14;

enum class PanelItem { kTitle, kResolutionLine, kLabel, kSpinBox, kCheckBox };

struct PanelStep {
    PanelItem item;
    int32_t x;
    int32_t y;
    const char* text;              // title, label or check-box label
    int32_t PluginState::*field;   // the setting a spin box or check box shows
};

// Drawn top to bottom in this order; the resolution line is also the first
// spin box's label.
constexpr PanelStep kPanelSteps[] = {
    {PanelItem::kTitle, 5, 0, kModuleName, nullptr},
    {PanelItem::kResolutionLine, 5, 21, nullptr, nullptr},
    {PanelItem::kSpinBox, 155, 19, nullptr, &PluginState::resolution},
    {PanelItem::kLabel, 5, 36, "rotation-multiplier.", nullptr},
    {PanelItem::kSpinBox, 155, 35, nullptr, &PluginState::rotationMultiplier},
    {PanelItem::kLabel, 5, 52, "fadeout-speed", nullptr},
    {PanelItem::kSpinBox, 155, 51, nullptr, &PluginState::fadeoutSpeed},
    {PanelItem::kCheckBox, 5, 64, "bg-equalizer", &PluginState::bgEqualizer},
    {PanelItem::kCheckBox, 5, 76, "hor. lines", &PluginState::horLines},
    {PanelItem::kCheckBox, 5, 88, "vert. lines", &PluginState::vertLines},
    {PanelItem::kCheckBox, 95, 64, "bottom lines", &PluginState::bottomLines},
    {PanelItem::kCheckBox, 95, 76, "color-change", &PluginState::colorChange},
    {PanelItem::kCheckBox, 95, 88, "show fps", &PluginState::showFps},
};

void DrawRectangle(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    DrawLine(left, top, right, top, kWidgetColor);
    DrawLine(right, top, right, bottom, kWidgetColor);
    DrawLine(right, bottom, left, bottom, kWidgetColor);
    DrawLine(left, bottom, left, top, kWidgetColor);
}

}  // namespace

void DrawSpinBox(int32_t x, int32_t y, int32_t w, int32_t h, int32_t value) {
    char number[kTextBufferSize];
    std::snprintf(number, sizeof number, "%3d", value);
    DrawRectangle(x, y, x + w, y + h);
    const int32_t half = h / 2;
    const int32_t divider = x + w - half;
    DrawLine(divider, y, divider, y + h, kWidgetColor);
    DrawLine(divider, y + half, x + w, y + half, kWidgetColor);
    DrawText(x + 2, y + 2, number, 1);
}

void DrawCheckBox(int32_t x, int32_t y, int32_t flag, const char* label) {
    DrawRectangle(x, y, x + kCheckBoxSide, y + kCheckBoxSide);
    if (flag != 0) {
        DrawLine(x, y, x + kCheckBoxSide, y + kCheckBoxSide, kWidgetColor);
        DrawLine(x, y + kCheckBoxSide, x + kCheckBoxSide, y, kWidgetColor);
    }
    DrawText(x + kCheckBoxLabelGap, y, label, 1);
}

void DrawOverlay() {
    std::snprintf(gState.resolutionText, sizeof gState.resolutionText, "resolution (%4d nodes)",
                  gState.resolution * gState.resolution);
    for (const PanelStep& step : kPanelSteps) {
        switch (step.item) {
            case PanelItem::kTitle:
                DrawText(step.x, step.y, step.text, 2);
                break;
            case PanelItem::kResolutionLine:
                DrawText(step.x, step.y, gState.resolutionText, 1);
                break;
            case PanelItem::kLabel:
                DrawText(step.x, step.y, step.text, 1);
                break;
            case PanelItem::kSpinBox:
                DrawSpinBox(step.x, step.y, kSpinBoxWidth, kSpinBoxHeight, gState.*step.field);
                break;
            case PanelItem::kCheckBox:
                DrawCheckBox(step.x, step.y, gState.*step.field, step.text);
                break;
        }
    }
}
