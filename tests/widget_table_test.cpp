// The overlay's widgets as a user meets them: what is drawn answers a click
// in its middle, and a click just beside a click area does what the panel
// says for that spot, never a change to the widget beside it.
#include "overlay/widget_table.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "overlay/overlay.h"
#include "plugin/plugin.h"
#include "test_frame.h"

namespace {

constexpr int32_t PluginState::*kSettings[] = {
    &PluginState::resolution,  &PluginState::rotationMultiplier, &PluginState::fadeoutSpeed,
    &PluginState::bgEqualizer, &PluginState::horLines,           &PluginState::vertLines,
    &PluginState::bottomLines, &PluginState::colorChange,        &PluginState::showFps,
};

std::vector<int32_t> CurrentSettings() {
    std::vector<int32_t> values;
    for (const auto field : kSettings) values.push_back(gState.*field);
    return values;
}

struct Point {
    int32_t x, y;
};

Point Middle(const PanelRect& rect) { return {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2}; }

std::string Name(const Widget& widget) { return widget.label != nullptr ? widget.label : "resolution"; }

// What a click does: a step of one setting's value, a toggle of one flag, or
// (without a setting) the overlay closes and no setting changes.
struct Effect {
    int32_t PluginState::*field;
    int32_t step;  // +1 or -1; 0 toggles
};

constexpr Effect kCloses = {nullptr, 0};
constexpr Effect Up(int32_t PluginState::*field) { return {field, +1}; }
constexpr Effect Down(int32_t PluginState::*field) { return {field, -1}; }
constexpr Effect Toggles(int32_t PluginState::*field) { return {field, 0}; }

class WidgetTableTest : public testing::Test {
protected:
    void SetUp() override {
        ResetPluginState();
        VisLoadSettings("/nonexistent-folder/none.ini");
        VisStart();
        // Away from every limit, so that a step either way shows.
        gState.resolution = 40;
        gState.rotationMultiplier = 50;
        gState.fadeoutSpeed = 100;
    }

    // One click on the open overlay, and whether it did exactly what effect
    // says to every setting and to the overlay.
    static void ExpectClick(Point spot, const Effect& effect, const std::string& what) {
        gState.menuVisible = 1;
        const std::vector<int32_t> before = CurrentSettings();
        EXPECT_EQ(VisClick(spot.x, spot.y), 1);
        const std::string where = what + ", click at (" + std::to_string(spot.x) + ", " + std::to_string(spot.y) + ")";
        for (size_t i = 0; i < std::size(kSettings); ++i) {
            int32_t expected = before[i];
            if (kSettings[i] == effect.field) {
                expected = effect.step == 0 ? (before[i] == 0 ? 1 : 0) : before[i] + effect.step;
            }
            EXPECT_EQ(gState.*kSettings[i], expected) << where << ": setting " << i << " of the panel";
        }
        EXPECT_EQ(gState.menuVisible, effect.field == nullptr ? 0 : 1)
            << where << ": the overlay should " << (effect.field == nullptr ? "close" : "stay open");
    }
};

// The parts of a widget as drawn, each with what a click in its middle does.
struct DrawnPart {
    PanelRect rect;
    Effect effect;
};

std::vector<DrawnPart> DrawnParts(const Widget& widget) {
    const PanelRect box = DrawnBox(widget);
    if (widget.kind == WidgetKind::kCheckBox) return {{box, Toggles(widget.field)}};
    return {{UpperCell(box), Up(widget.field)}, {LowerCell(box), Down(widget.field)}};
}

TEST_F(WidgetTableTest, TheMiddleOfEveryDrawnWidgetChangesItsSetting) {
    for (const int32_t flags : {0, 1}) {
        for (const Widget& widget : kWidgets) {
            for (const DrawnPart& part : DrawnParts(widget)) {
                SetUp();
                if (widget.kind == WidgetKind::kCheckBox) gState.*widget.field = flags;
                // The part is drawn where the table says: its outline is lit
                // at the corners and at the middle of every edge.
                TestFrame frame(320, 240);
                frame.Target();
                DrawOverlay();
                const PanelRect& r = part.rect;
                const Point middle = Middle(r);
                for (const Point on : {Point{r.left, r.top}, Point{r.right, r.top}, Point{r.left, r.bottom},
                                       Point{r.right, r.bottom}, Point{middle.x, r.top}, Point{middle.x, r.bottom},
                                       Point{r.left, middle.y}, Point{r.right, middle.y}}) {
                    EXPECT_NE(frame.At(on.x, on.y), 0u)
                        << Name(widget) << ": nothing drawn at (" << on.x << ", " << on.y << ")";
                }
                ExpectClick(Middle(part.rect), part.effect, Name(widget) + " (middle of a drawn part)");
            }
        }
    }
}

// Per click area, in the table's order (a spin box's upper cell, then its
// lower one): a click one pixel left of, right of, above and below the area,
// at the middle of that edge. Spin boxes answer nothing on their number
// field; labels answer nothing; a spin box's two cells touch, and so do the
// first two rows of check boxes, whose first row reaches one pixel below
// its box.
struct OutsideCase {
    const char* area;
    Effect left, right, above, below;
};

constexpr OutsideCase kOutsideCases[] = {
    {"resolution +", kCloses, kCloses, kCloses, Down(&PluginState::resolution)},
    {"resolution -", kCloses, kCloses, Up(&PluginState::resolution), kCloses},
    {"multiplier +", kCloses, kCloses, kCloses, Down(&PluginState::rotationMultiplier)},
    {"multiplier -", kCloses, kCloses, Up(&PluginState::rotationMultiplier), kCloses},
    {"fadeout +", kCloses, kCloses, kCloses, Down(&PluginState::fadeoutSpeed)},
    {"fadeout -", kCloses, kCloses, Up(&PluginState::fadeoutSpeed), kCloses},
    {"bg-equalizer", kCloses, kCloses, kCloses, Toggles(&PluginState::horLines)},
    {"hor. lines", kCloses, kCloses, Toggles(&PluginState::bgEqualizer), kCloses},
    {"vert. lines", kCloses, kCloses, kCloses, kCloses},
    {"bottom lines", kCloses, kCloses, kCloses, Toggles(&PluginState::colorChange)},
    {"color-change", kCloses, kCloses, Toggles(&PluginState::bottomLines), kCloses},
    {"show fps", kCloses, kCloses, kCloses, kCloses},
};

TEST_F(WidgetTableTest, JustOutsideEveryClickAreaIsWhatThePanelDefinesThere) {
    std::vector<PanelRect> areas;
    for (const Widget& widget : kWidgets) {
        const WidgetClickAreas clickable = ClickAreas(widget);
        for (int32_t i = 0; i < clickable.count; ++i) areas.push_back(clickable.areas[i].rect);
    }
    ASSERT_EQ(areas.size(), std::size(kOutsideCases)) << "every click area needs its row of expectations";
    for (size_t i = 0; i < areas.size(); ++i) {
        const PanelRect& a = areas[i];
        const OutsideCase& c = kOutsideCases[i];
        const Point middle = Middle(a);
        const struct {
            const char* side;
            Point spot;
            Effect effect;
        } sides[] = {
            {"left of", {a.left - 1, middle.y}, c.left},
            {"right of", {a.right + 1, middle.y}, c.right},
            {"above", {middle.x, a.top - 1}, c.above},
            {"below", {middle.x, a.bottom + 1}, c.below},
        };
        for (const auto& side : sides) {
            SetUp();
            ExpectClick(side.spot, side.effect, std::string("just ") + side.side + " " + c.area);
        }
    }
}

// The same spots as numbers a user could measure on the panel, not taken
// from the widget table, so that a shift of the table by one pixel shows:
// each click area with its corners and the middles of its edges (which all
// change its setting), and the spots one pixel beyond the middle of each
// edge, which close the overlay or reach the area beside it.
struct LiteralArea {
    const char* name;
    int32_t left, top, right, bottom;
    Effect inside, left1, right1, above1, below1;
};

const LiteralArea kLiteralAreas[] = {
    {"resolution +", 175, 19, 182, 26, Up(&PluginState::resolution), kCloses, kCloses, kCloses,
     Down(&PluginState::resolution)},
    {"resolution -", 175, 27, 182, 33, Down(&PluginState::resolution), kCloses, kCloses,
     Up(&PluginState::resolution), kCloses},
    {"multiplier +", 175, 35, 182, 42, Up(&PluginState::rotationMultiplier), kCloses, kCloses, kCloses,
     Down(&PluginState::rotationMultiplier)},
    {"multiplier -", 175, 43, 182, 49, Down(&PluginState::rotationMultiplier), kCloses, kCloses,
     Up(&PluginState::rotationMultiplier), kCloses},
    {"fadeout +", 175, 51, 182, 58, Up(&PluginState::fadeoutSpeed), kCloses, kCloses, kCloses,
     Down(&PluginState::fadeoutSpeed)},
    {"fadeout -", 175, 59, 182, 65, Down(&PluginState::fadeoutSpeed), kCloses, kCloses,
     Up(&PluginState::fadeoutSpeed), kCloses},
    {"bg-equalizer", 5, 64, 15, 75, Toggles(&PluginState::bgEqualizer), kCloses, kCloses, kCloses,
     Toggles(&PluginState::horLines)},
    {"hor. lines", 5, 76, 15, 86, Toggles(&PluginState::horLines), kCloses, kCloses,
     Toggles(&PluginState::bgEqualizer), kCloses},
    {"vert. lines", 5, 88, 15, 98, Toggles(&PluginState::vertLines), kCloses, kCloses, kCloses, kCloses},
    {"bottom lines", 95, 64, 105, 75, Toggles(&PluginState::bottomLines), kCloses, kCloses, kCloses,
     Toggles(&PluginState::colorChange)},
    {"color-change", 95, 76, 105, 86, Toggles(&PluginState::colorChange), kCloses, kCloses,
     Toggles(&PluginState::bottomLines), kCloses},
    {"show fps", 95, 88, 105, 98, Toggles(&PluginState::showFps), kCloses, kCloses, kCloses, kCloses},
};

TEST_F(WidgetTableTest, EveryAreaAnswersAtItsMeasuredCornersAndEdgesAndNotBeyond) {
    for (const LiteralArea& a : kLiteralAreas) {
        const int32_t midX = (a.left + a.right) / 2, midY = (a.top + a.bottom) / 2;
        const Point inside[] = {{a.left, a.top},  {a.right, a.top},  {a.left, a.bottom}, {a.right, a.bottom},
                                {midX, a.top},    {midX, a.bottom},  {a.left, midY},     {a.right, midY}};
        for (const Point spot : inside) {
            SetUp();
            ExpectClick(spot, a.inside, std::string(a.name) + ", on its edge");
        }
        const struct {
            Point spot;
            Effect effect;
        } beyond[] = {
            {{a.left - 1, midY}, a.left1},
            {{a.right + 1, midY}, a.right1},
            {{midX, a.top - 1}, a.above1},
            {{midX, a.bottom + 1}, a.below1},
        };
        for (const auto& b : beyond) {
            SetUp();
            ExpectClick(b.spot, b.effect, std::string(a.name) + ", one pixel beyond an edge");
        }
    }
}

}  // namespace
