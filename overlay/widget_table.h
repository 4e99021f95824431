// The overlay's widgets as one table: each row says where a widget is drawn
// and which setting it shows, and both what the panel draws and where a
// click takes effect are derived from that row, so the two cannot drift
// apart. Where a click area differs from the drawn box, it is on purpose and
// the derivation or the row says how.
//   PanelRect    an inclusive rectangle in frame pixels, from the top-left
//   Widget       one row: a spin box or a check box and its setting
//   DrawnBox     the box outline the panel draws for a widget
//   UpperCell    a spin box's upper arrow cell, right of the divider
//   LowerCell    its lower arrow cell, below the half line
//   ClickAreas   the areas a click on the widget hits, with their step
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

#include "plugin_state/plugin_state.h"

struct PanelRect {
    int32_t left, top, right, bottom;  // borders included
};

inline constexpr int32_t kCheckBoxSide = 10;
inline constexpr int32_t kCheckBoxLabelGap = 15;  // from the box's left edge to its label
inline constexpr int32_t kSpinBoxWidth = 27;
inline constexpr int32_t kSpinBoxHeight = 14;

enum class WidgetKind { kSpinBox, kCheckBox };

struct Widget {
    WidgetKind kind;
    int32_t x, y;                 // the drawn box's top-left corner
    int32_t PluginState::*field;  // the setting shown and changed
    // A check box's label stands right of the box; a spin box's at labelX,
    // labelY. nullptr on the resolution box: its label is the node-count line.
    const char* label;
    int32_t labelX, labelY;    // spin boxes only
    int32_t minimum, maximum;  // spin boxes only: the clicks step within these
    // Check boxes only: rows the click area reaches below the drawn box. The
    // first row's areas reach down to the second row's, leaving no gap
    // between the two rows; the other rows answer over their boxes alone.
    int32_t clickRowsBelowBox;
};

// Drawn in this order, after the title, each spin box's label before its
// box; clicks are tested in the same order (no two areas overlap). A row
// reads: kind, box corner, setting, label and its position, range, extra
// click rows.
inline constexpr Widget kWidgets[] = {
    {WidgetKind::kSpinBox, 155, 19, &PluginState::resolution, nullptr, 5, 21, 2, 128, 0},
    {WidgetKind::kSpinBox, 155, 35, &PluginState::rotationMultiplier, "rotation-multiplier.", 5, 36, 0, 99, 0},
    {WidgetKind::kSpinBox, 155, 51, &PluginState::fadeoutSpeed, "fadeout-speed", 5, 52, 0, 255, 0},
    // The first row of check boxes answers one row below its boxes as well.
    {WidgetKind::kCheckBox, 5, 64, &PluginState::bgEqualizer, "bg-equalizer", 0, 0, 0, 0, 1},
    {WidgetKind::kCheckBox, 5, 76, &PluginState::horLines, "hor. lines", 0, 0, 0, 0, 0},
    {WidgetKind::kCheckBox, 5, 88, &PluginState::vertLines, "vert. lines", 0, 0, 0, 0, 0},
    {WidgetKind::kCheckBox, 95, 64, &PluginState::bottomLines, "bottom lines", 0, 0, 0, 0, 1},
    {WidgetKind::kCheckBox, 95, 76, &PluginState::colorChange, "color-change", 0, 0, 0, 0, 0},
    {WidgetKind::kCheckBox, 95, 88, &PluginState::showFps, "show fps", 0, 0, 0, 0, 0},
};

constexpr PanelRect DrawnBox(const Widget& widget) {
    const bool spin = widget.kind == WidgetKind::kSpinBox;
    const int32_t width = spin ? kSpinBoxWidth : kCheckBoxSide;
    const int32_t height = spin ? kSpinBoxHeight : kCheckBoxSide;
    return {widget.x, widget.y, widget.x + width, widget.y + height};
}

// The arrow cells are square-ish: the divider stands half the box's height
// left of its right edge, the half line halfway down. The two cells share
// the half line as it is drawn.
constexpr PanelRect UpperCell(const PanelRect& box) {
    const int32_t half = (box.bottom - box.top) / 2;
    return {box.right - half, box.top, box.right, box.top + half};
}

constexpr PanelRect LowerCell(const PanelRect& box) {
    const int32_t half = (box.bottom - box.top) / 2;
    return {box.right - half, box.top + half, box.right, box.bottom};
}

struct ClickArea {
    PanelRect rect;
    int32_t step;  // +1 or -1 on a spin box's cell; 0 toggles a check box
};

struct WidgetClickAreas {
    ClickArea areas[2];
    int32_t count;
};

// A spin box answers on its two arrow cells, the shared half line counting
// as the upper one; its number field answers nothing. A check box answers
// over its box, and its label answers nothing.
constexpr WidgetClickAreas ClickAreas(const Widget& widget) {
    const PanelRect box = DrawnBox(widget);
    if (widget.kind == WidgetKind::kCheckBox) {
        const PanelRect area = {box.left, box.top, box.right, box.bottom + widget.clickRowsBelowBox};
        return {{{area, 0}, {area, 0}}, 1};
    }
    const PanelRect lower = LowerCell(box);
    return {{{UpperCell(box), +1}, {{lower.left, lower.top + 1, lower.right, lower.bottom}, -1}}, 2};
}

// A click must never hit two areas: then the order of the table would
// decide, silently.
constexpr bool NoClickAreasOverlap() {
    constexpr auto overlap = [](const PanelRect& a, const PanelRect& b) {
        return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
    };
    PanelRect all[2 * std::size(kWidgets)] = {};
    size_t count = 0;
    for (const Widget& widget : kWidgets) {
        const WidgetClickAreas clickable = ClickAreas(widget);
        for (int32_t i = 0; i < clickable.count; ++i) all[count++] = clickable.areas[i].rect;
    }
    for (size_t i = 0; i < count; ++i) {
        for (size_t j = i + 1; j < count; ++j) {
            if (overlap(all[i], all[j])) return false;
        }
    }
    return true;
}
static_assert(NoClickAreasOverlap());
