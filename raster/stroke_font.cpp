// Text in the built-in stroke font. A unit is (scale + 1) / 2 pixels: a
// character advances the pen 6 units and a line break moves it down 12, so
// for whole-number scales all pen arithmetic is exact and only stroke end
// points on half units are truncated.
#include "raster/glyph_table.h"
#include "raster/raster.h"

namespace {

constexpr unsigned char kLineBreak = 10;
constexpr double kAdvanceUnits = 6.0;
constexpr double kLineHeightUnits = 12.0;

double UnitSize(int32_t scale) { return (static_cast<double>(scale) + 1.0) * 0.5; }

unsigned char Lowered(unsigned char byte) {
    return byte >= 'A' && byte <= 'Z' ? static_cast<unsigned char>(byte - 'A' + 'a') : byte;
}

}  // namespace

void DrawGlyphStroke(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t originX,
                     int32_t originY, int32_t scale) {
    const double unit = UnitSize(scale);
    DrawLine(TruncateToInt32(originX + unit * x0), TruncateToInt32(originY + unit * y0),
             TruncateToInt32(originX + unit * x1), TruncateToInt32(originY + unit * y1),
             gState.lineColor);
}

void DrawText(int32_t x, int32_t y, const char* text, int32_t scale) {
    const double unit = UnitSize(scale);
    const double advance = kAdvanceUnits * unit;
    int32_t penX = x;
    int32_t penY = y;
    for (const char* cursor = text; *cursor != '\0'; ++cursor) {
        const unsigned char byte = Lowered(static_cast<unsigned char>(*cursor));
        if (byte == kLineBreak) {
            penX = x;
            penY = TruncateToInt32(penY + kLineHeightUnits * unit);
            continue;
        }
        const Glyph& glyph = *kGlyphForByte[byte];
        for (int i = 0; i < glyph.strokeCount; ++i) {
            const GlyphStroke& stroke = glyph.strokes[i];
            DrawGlyphStroke(stroke.x0, stroke.y0, stroke.x1, stroke.y1, penX, penY, scale);
        }
        penX = TruncateToInt32(penX + advance);
    }
}
