// The panel in the top-left corner: the title, then every row of the widget
// table (overlay/widget_table.h), whose rows the click handling reads too.
// Its positions are fixed pixels, whatever the frame size. Strokes outside a
// small frame are clipped like any other.
#include <cstdio>

#include "overlay/overlay.h"
#include "overlay/widget_table.h"
#include "interface/module_name.h"
#include "plugin_state/plugin_state.h"
#include "raster/raster.h"

namespace {

constexpr ArgbColor kWidgetColor = 0xFFFFFFFF;
constexpr int32_t kTitleX = 5;
constexpr int32_t kTitleY = 0;
constexpr int32_t kTitleScale = 2;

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
    const PanelRect upper = UpperCell({x, y, x + w, y + h});
    DrawLine(upper.left, y, upper.left, y + h, kWidgetColor);               // the divider
    DrawLine(upper.left, upper.bottom, x + w, upper.bottom, kWidgetColor);  // the half line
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
    DrawText(kTitleX, kTitleY, kModuleName, kTitleScale);
    for (const Widget& widget : kWidgets) {
        const int32_t value = gState.*widget.field;
        if (widget.kind == WidgetKind::kCheckBox) {
            DrawCheckBox(widget.x, widget.y, value, widget.label);
            continue;
        }
        DrawText(widget.labelX, widget.labelY, widget.label != nullptr ? widget.label : gState.resolutionText, 1);
        DrawSpinBox(widget.x, widget.y, kSpinBoxWidth, kSpinBoxHeight, value);
    }
}
