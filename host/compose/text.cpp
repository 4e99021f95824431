// Title and artist lines, rasterised with FreeType in Debian's DejaVu Sans.
// There is no shaping here: each character is its glyph, placed by its
// advance and the font's kerning. That draws every left-to-right script the
// font covers faithfully; right-to-left scripts and characters the font
// lacks are refused up front rather than drawn wrong.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>

#include "host/compose/compose.h"
#include "host/system/host_error.h"

namespace {

// Checks UTF-8 text and turns one line of it into a mask of coverage bytes. CheckText and TextLine
// both decode the text and open a Font of their own, so they share no state. CheckText throws with
// the reason, while TextLine treats undecodable text as empty and skips glyphs that fail to load,
// so a caller who wants an error must run CheckText first. TextLine measures with Advances,
// shortens the line until it fits, then renders each glyph at its measured pen position.
struct FontFile {
    FontWeight weight;
    const char* path;
};
// fonts-dejavu-core installs these.
constexpr std::array<FontFile, 2> kFonts = {{
    {FontWeight::kRegular, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"},
    {FontWeight::kBold, "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"},
}};

constexpr char32_t kEllipsis = U'\u2026';

// Scripts written right to left (Hebrew, Arabic, Syriac, Thaana, N'Ko and
// their presentation forms; the historic ones of the upper planes) and the
// controls that reorder text.
struct Range {
    // Both ends belong to the range.
    char32_t first, last;
};
constexpr std::array<Range, 6> kRightToLeft = {{
    {0x0590, 0x08FF},
    {0xFB1D, 0xFDFF},
    {0xFE70, 0xFEFF},
    {0x10800, 0x10FFF},
    {0x1E800, 0x1EFFF},
    {0x200E, 0x200F},
}};
// Tabs and line breaks fall in the first range, so they are refused as well.
constexpr std::array<Range, 3> kControls = {{{0x00, 0x1F}, {0x7F, 0x9F}, {0x202A, 0x202E}}};

bool In(char32_t c, std::span<const Range> ranges) {
    return std::any_of(ranges.begin(), ranges.end(), [c](const Range& r) { return c >= r.first && c <= r.last; });
}

// UTF-8 to code points; nothing on a malformed sequence, an overlong form,
// a surrogate or a value past U+10FFFF.
std::optional<std::u32string> Decode(std::string_view text) {
    std::u32string out;
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The top bits of the lead byte give the length of the sequence. A continuation byte in
        // the lead's place, or a byte that starts no sequence, gives 0.
        const int length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
        // The length is checked against the end of the text before the continuation bytes are
        // read.
        if (length == 0 || i + length > text.size()) return std::nullopt;
        // The mask leaves the lead's payload bits: five, four or three for lengths 2, 3 and 4. For
        // the euro sign, E2 82 AC, the lead gives 2, the next byte makes it 0x82 and the last
        // 0x20AC.
        char32_t c = length == 1 ? lead : lead & (0x7F >> length);
        for (int k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return std::nullopt;
            c = (c << 6) | (next & 0x3F);
        }
        // The least value that needs each length, indexed by length. C0 AF decodes to 0x2F, below
        // 0x80, and is refused as overlong.
        constexpr std::array<char32_t, 5> kLeast = {0, 0, 0x80, 0x800, 0x10000};
        if (c < kLeast[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
        out.push_back(c);
        i += length;
    }
    return out;
}

std::string CodePoint(char32_t c) {
    char text[16];
    // At least four digits are written, as in U+0009, and more where needed, as in U+1F389.
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(c));
    return text;
}

struct LibraryCloser {
    void operator()(FT_Library library) const { FT_Done_FreeType(library); }
};
struct FaceCloser {
    void operator()(FT_Face face) const { FT_Done_Face(face); }
};

class Font {
public:
    explicit Font(FontWeight weight) {
        FT_Library library = nullptr;
        if (FT_Init_FreeType(&library) != 0) throw HostError("cannot start the FreeType font library");
        // The library gets its owner before anything else can throw, so it is closed even when the
        // font cannot be opened and the constructor does not finish.
        library_.reset(library);
        // Every weight passed in must have an entry in kFonts.
        const char* path = std::find_if(kFonts.begin(), kFonts.end(), [&](const FontFile& f) { return f.weight == weight; })->path;
        FT_Face face = nullptr;
        if (FT_New_Face(library, path, 0, &face) != 0) {
            throw UsageError(std::string("cannot open the font ") + path + "; install the fonts-dejavu-core package");
        }
        face_.reset(face);
    }
    FT_Face Face() const { return face_.get(); }
    // FreeType returns index 0 for a character the font does not map.
    bool Has(char32_t c) const { return FT_Get_Char_Index(face_.get(), c) != 0; }

private:
    // Members are destroyed in reverse order, so the face is closed before the library it belongs
    // to. Keep this order: closing the library also frees its faces.
    std::unique_ptr<FT_LibraryRec_, LibraryCloser> library_;
    std::unique_ptr<FT_FaceRec_, FaceCloser> face_;
};

// The pen's position before each character and after the last, in pixels.
std::vector<int> Advances(FT_Face face, const std::u32string& text) {
    // The result has one entry more than the text, so the last is the width of the line, and empty
    // text gives a single 0.
    std::vector<int> pen{0};
    FT_Pos position = 0;  // 26.6 fixed point
    FT_UInt previous = 0;
    for (char32_t c : text) {
        const FT_UInt glyph = FT_Get_Char_Index(face, c);
        if (previous != 0 && FT_HAS_KERNING(face)) {
            FT_Vector kerning{};
            FT_Get_Kerning(face, previous, glyph, FT_KERNING_DEFAULT, &kerning);
            position += kerning.x;
            // Kerning moves the current character, whose position was already stored by the
            // previous round, so that entry is corrected.
            pen.back() = static_cast<int>((position + 32) >> 6);
        }
        if (FT_Load_Glyph(face, glyph, FT_LOAD_DEFAULT) == 0) position += face->glyph->advance.x;
        // Adding 32, half a pixel in 64ths, rounds to the nearest pixel: 100 becomes 2. The sum
        // itself stays unrounded, so errors do not add up along the line.
        pen.push_back(static_cast<int>((position + 32) >> 6));
        previous = glyph;
    }
    return pen;
}

}  // namespace

std::string FirstCharacters(std::string_view text, size_t count) {
    size_t i = 0;
    for (size_t seen = 0; i < text.size(); ++i) {
        // Only bytes that start a character are counted, and the loop stops at the start of the
        // first one too many, so no character is split.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && seen++ == count) break;
    }
    return std::string(text.substr(0, i));
}

void CheckText(std::string_view text, FontWeight weight, std::string_view what) {
    const std::string name(what);
    const std::optional<std::u32string> characters = Decode(text);
    if (!characters) throw UsageError(name + ": not valid UTF-8 text");
    // This counts characters, not bytes, and refuses long text before a font is opened.
    if (characters->size() > kMaxTextCharacters) {
        throw UsageError(name + ": " + std::to_string(characters->size()) + " characters; a line takes at most " +
                         std::to_string(kMaxTextCharacters));
    }
    const Font font(weight);
    for (size_t i = 0; i < characters->size(); ++i) {
        const char32_t c = (*characters)[i];
        const std::string where = CodePoint(c) + " (character " + std::to_string(i + 1) + ")";
        // Controls and right-to-left characters are tested before the glyph lookup, so the message
        // names the real reason even where the font has no glyph either.
        if (In(c, kControls)) throw UsageError(name + " holds the control character " + where);
        if (In(c, kRightToLeft)) {
            throw UsageError(name + " holds right-to-left text, " + where +
                             ", which cannot be drawn in its own order here; give --title/--artist in a "
                             "left-to-right script, or --no-text");
        }
        if (!font.Has(c)) {
            throw UsageError(name + " holds " + where + ", which the font (DejaVu Sans) has no glyph for, such as an "
                             "emoji; leave it out, or give --no-text");
        }
    }
}

TextMask TextLine(std::string_view text, FontWeight weight, int pixels, int maxWidth) {
    const Font font(weight);
    FT_Face face = font.Face();
    // The size must be set before Advances runs, as advances, kerning and the metrics below depend
    // on it. A width of 0 means the same as the height.
    FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixels));
    std::u32string characters = Decode(text).value_or(std::u32string());

    // Cut at the last character that leaves room for the ellipsis.
    std::vector<int> pen = Advances(face, characters);
    if (pen.back() > maxWidth) {
        while (!characters.empty()) {
            characters.pop_back();
            while (!characters.empty() && characters.back() == U' ') characters.pop_back();
            // The line is measured anew with the ellipsis each time, since kerning against the new
            // last character can change the width.
            std::u32string cut = characters + kEllipsis;
            pen = Advances(face, cut);
            if (pen.back() <= maxWidth) break;
        }
        // When not even one character fits, the ellipsis stands alone, and whatever passes
        // maxWidth is clipped below.
        characters += kEllipsis;
        pen = Advances(face, characters);
    }

    // Metrics are in 64ths of a pixel and are rounded up, so 600 becomes 10 rows. The descender is
    // negative below the baseline, hence the change of sign.
    const int ascender = static_cast<int>((face->size->metrics.ascender + 63) >> 6);
    const int descender = static_cast<int>((-face->size->metrics.descender + 63) >> 6);
    TextMask mask;
    // An eighth of the size is added for ink that reaches past the last advance, 5 columns at 40
    // pixels, but never beyond maxWidth. Empty text still gives a mask at least one column wide.
    mask.width = std::max(1, std::min(pen.back() + pixels / 8, maxWidth));
    mask.height = ascender + descender;
    mask.coverage.assign(static_cast<size_t>(mask.width) * mask.height, 0);
    for (size_t i = 0; i < characters.size(); ++i) {
        if (FT_Load_Char(face, characters[i], FT_LOAD_RENDER) != 0) continue;
        const FT_GlyphSlot slot = face->glyph;
        const FT_Bitmap& bitmap = slot->bitmap;
        if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY) continue;
        const int left = pen[i] + slot->bitmap_left;
        // The baseline lies ascender rows down, and bitmap_top counts upwards from it.
        const int top = ascender - slot->bitmap_top;
        for (unsigned row = 0; row < bitmap.rows; ++row) {
            const int y = top + static_cast<int>(row);
            if (y < 0 || y >= mask.height) continue;
            for (unsigned column = 0; column < bitmap.width; ++column) {
                const int x = left + static_cast<int>(column);
                if (x < 0 || x >= mask.width) continue;
                uint8_t& cell = mask.coverage[static_cast<size_t>(y) * mask.width + x];
                // The larger value wins, so where neighbouring glyphs overlap, the faint edge of
                // one does not erase the other. Rows are pitch bytes apart, which may differ from
                // the width; the signed cast keeps the product right for a negative pitch.
                cell = std::max(cell, bitmap.buffer[static_cast<ptrdiff_t>(row) * bitmap.pitch + column]);
            }
        }
    }
    return mask;
}
