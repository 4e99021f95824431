// The layouts as data: each place is given in thousandths of the frame's
// width (x, width) and height (y, height), so one table serves any frame
// size. A cover's place is the box its square is centred in.
#include <algorithm>
#include <array>

#include "host/compose/compose.h"

namespace {

struct Box {  // thousandths
    int x, y, width, height;
};

struct LayoutRow {
    LayoutName name;
    std::string_view text;
    int defaultWidth, defaultHeight;
    Box landscape;
    Box cover;           // {0,0,0,0}: no cover in this layout
    Box textWithCover;   // the title and artist when a cover is shown
    Box textAlone;       // ... and when there is none
    TextAlign align;
    int titleSize, artistSize;  // thousandths of the height
};

constexpr std::array<LayoutRow, 4> kLayouts = {{
    // The landscape fills the frame; the cover small in the lower left, the
    // title beside it.
    {LayoutName::kFull, "full", 1280, 720, {0, 0, 1000, 1000}, {30, 790, 100, 170}, {140, 800, 830, 150},
     {30, 800, 940, 150}, TextAlign::kLeft, 45, 32},
    // The cover on the left with the title under it, the landscape on the
    // right.
    {LayoutName::kCover, "cover", 1280, 720, {400, 0, 600, 1000}, {40, 110, 320, 560}, {40, 710, 320, 200},
     {40, 400, 320, 200}, TextAlign::kCentre, 42, 30},
    // For a phone: the cover above, the landscape across the whole width,
    // the title below.
    {LayoutName::kVertical, "vertical", 1080, 1920, {0, 380, 1000, 317}, {150, 60, 700, 290}, {50, 730, 900, 150},
     {50, 730, 900, 150}, TextAlign::kCentre, 28, 20},
    // The landscape above, the cover and the title in a band below.
    {LayoutName::kSquare, "square", 1080, 1080, {0, 0, 1000, 730}, {30, 750, 200, 220}, {240, 760, 730, 200},
     {30, 760, 940, 200}, TextAlign::kLeft, 48, 34},
}};

const LayoutRow& RowOf(LayoutName layout) {
    return *std::find_if(kLayouts.begin(), kLayouts.end(), [&](const LayoutRow& row) { return row.name == layout; });
}

Rect Place(const Box& box, int width, int height) {
    const int x = box.x * width / 1000;
    const int y = box.y * height / 1000;
    return {x, y, (box.x + box.width) * width / 1000 - x, (box.y + box.height) * height / 1000 - y};
}

}  // namespace

std::string_view LayoutText(LayoutName layout) { return RowOf(layout).text; }

std::optional<LayoutName> ParseLayout(std::string_view text) {
    for (const LayoutRow& row : kLayouts) {
        if (row.text == text) return row.name;
    }
    return std::nullopt;
}

void DefaultFrameSize(LayoutName layout, int& width, int& height) {
    width = RowOf(layout).defaultWidth;
    height = RowOf(layout).defaultHeight;
}

PlacedLayout PlaceLayout(LayoutName layout, int width, int height, bool withCover) {
    const LayoutRow& row = RowOf(layout);
    PlacedLayout placed;
    placed.landscape = Place(row.landscape, width, height);
    placed.text = Place(withCover ? row.textWithCover : row.textAlone, width, height);
    placed.align = row.align;
    placed.titlePixels = std::max(1, row.titleSize * height / 1000);
    placed.artistPixels = std::max(1, row.artistSize * height / 1000);
    if (withCover) {
        const Rect box = Place(row.cover, width, height);
        const int side = std::min(box.width, box.height);
        placed.cover = {box.x + (box.width - side) / 2, box.y + (box.height - side) / 2, side, side};
    }
    return placed;
}
