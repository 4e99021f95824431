// The composition: prepared once (images scaled, text rasterised, the plate
// drawn), then applied to every frame on the encoder threads.
#include <algorithm>
#include <cstring>

#include "host/compose/avx2_dispatch.h"
#include "host/compose/compose.h"
#include "host/compose/image_scale.h"
#include "host/system/host_error.h"

namespace {

// A background is dimmed to this share of its brightness, so that the
// landscape's lines stay the brightest thing in the frame.
constexpr int kBackgroundPercent = 40;
// The title in white, the artist a step quieter, both over a soft shadow
// that keeps them readable on a bright background.
constexpr uint32_t kTitleColour = 0xFFFFFF;
constexpr uint32_t kArtistColour = 0xC8C8C8;
constexpr int kShadowPercent = 70;
// The smallest landscape the plug-in is asked to draw.
constexpr int kMinLandscapeSide = 16;

uint32_t Channel(uint32_t pixel, int shift) { return (pixel >> shift) & 0xFF; }

// Straight-alpha ARGB over an opaque pixel.
uint32_t Over(uint32_t top, uint32_t bottom) {
    // The sum is weighted by alpha and its complement, and the 127 makes the division by 255 round
    // to nearest: 200 at alpha 128 over 100 gives (25600 + 12700 + 127) / 255 = 150. The bottom
    // pixel's own alpha is never read.
    const uint32_t alpha = top >> 24;
    uint32_t out = 0xFF000000u;
    for (int shift = 0; shift <= 16; shift += 8) {
        const uint32_t value = (Channel(top, shift) * alpha + Channel(bottom, shift) * (255 - alpha) + 127) / 255;
        out |= value << shift;
    }
    return out;
}

// The image is laid over black first, so its transparent parts come out black, and only then
// dimmed: a full 255 becomes 102. Every plate pixel is replaced, so anything drawn earlier would
// be lost; the plate must hold width x height pixels.
void DrawBackground(const Image& image, int width, int height, std::vector<uint32_t>& plate) {
    const std::vector<uint32_t> scaled = ScaleToFill(image, width, height);
    for (size_t i = 0; i < plate.size(); ++i) {
        const uint32_t pixel = Over(scaled[i], 0xFF000000u);
        uint32_t dimmed = 0xFF000000u;
        for (int shift = 0; shift <= 16; shift += 8) dimmed |= (Channel(pixel, shift) * kBackgroundPercent / 100) << shift;
        plate[i] = dimmed;
    }
}

// Blends the cover over what the plate already holds, centred in its place; an odd spare pixel
// falls to the right or bottom. Here width is the frame's, used as the plate's row pitch, and
// nothing is clipped, so the place must lie inside the frame.
void DrawCover(const Image& image, const Rect& place, int width, std::vector<uint32_t>& plate) {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    FitInside(image.width, image.height, place.width, place.height, w, h);
    x = place.x + (place.width - w) / 2;
    y = place.y + (place.height - h) / 2;
    const Image scaled{w, h, ScaleTo(image, w, h)};
    for (int row = 0; row < h; ++row) {
        for (int column = 0; column < w; ++column) {
            uint32_t& pixel = plate[static_cast<size_t>(y + row) * width + (x + column)];
            pixel = Over(scaled.pixels[static_cast<size_t>(row) * w + column], pixel);
        }
    }
}

// Premultiplied ARGB for a text mask in `colour` over its own shadow.
std::vector<uint32_t> TextPixels(const TextMask& mask, uint32_t colour, int offset, int& width, int& height) {
    // The sprite is larger than the mask by the offset, to hold the shadow that falls down and to
    // the right. Both sizes are handed back to the caller.
    width = mask.width + offset;
    height = mask.height + offset;
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height, 0);
    // Reads outside the mask are normal and count as empty: the text's own read runs past the
    // right and bottom edges, the shadow's starts at negative positions.
    auto coverage = [&](int x, int y) -> uint32_t {
        if (x < 0 || y < 0 || x >= mask.width || y >= mask.height) return 0;
        return mask.coverage[static_cast<size_t>(y) * mask.width + x];
    };
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint32_t text = coverage(x, y);
            const uint32_t shadow = coverage(x - offset, y - offset) * kShadowPercent / 100;
            // The shadow adds only to what the text leaves open, so alpha cannot pass 255: text
            // 100 over a full shadow of 178 gives 100 + 178 * 155 / 255 = 208.
            const uint32_t alpha = text + shadow * (255 - text) / 255;
            uint32_t pixel = alpha << 24;
            // Only the text brings colour, already multiplied by its coverage. The shadow is
            // black, so it shows in alpha alone.
            for (int shift = 0; shift <= 16; shift += 8) pixel |= (Channel(colour, shift) * text / 255) << shift;
            pixels[static_cast<size_t>(y) * width + x] = pixel;
        }
    }
    return pixels;
}

// Over black, the landscape's brightness as its opacity leaves its colour as it is.
void OpaqueRow(const uint32_t* in, int count, uint32_t* out) {
    // With nothing under it, the full blend of OverPlateRowLoop reduces to exactly this, so both
    // paths give the same pixels.
    for (int x = 0; x < count; ++x) out[x] = in[x] | 0xFF000000u;
}

// Each channel of a pixel and the value 255 - opacity in two 16-bit lanes of
// a word (red and blue, alpha and green): their products stay below 2^16,
// so one multiply scales two channels, and every step is exact.
constexpr uint32_t kLanes = 0x00FF00FFu;

// The lanes' (value * weight + 127) / 255, for values and weights of 0..255:
// (x + 1 + (x >> 8)) >> 8 is x / 255 for every x such a product reaches.
uint32_t ScaleLanes(uint32_t lanes, uint32_t weight) {
    // For value 200 and weight 128, x is 25727 and the next line gives (25727 + 100 + 1) >> 8 =
    // 100, the same as 25727 / 255. The largest lane reaches 65152 + 254 + 1 = 65407, so the low
    // lane never carries into the high one.
    const uint32_t x = lanes * weight + 0x007F007Fu;
    return ((x + ((x >> 8) & kLanes) + 0x00010001u) >> 8) & kLanes;
}

// Two lanes of at most 510 each, each held at 255.
uint32_t SaturateLanes(uint32_t lanes) {
    // Bit 8 of a lane is set exactly when its value is 256 to 510. Multiplied by 0xFF it fills the
    // lane's low eight bits: 300 becomes 255, while 200 passes unchanged.
    const uint32_t over = (lanes >> 8) & 0x00010001u;
    return (lanes | over * 0xFF) & kLanes;
}

// The landscape's brightness is its opacity: a black pixel shows the plate,
// a full line covers it, and the line's colour is added to what shows
// through (the frame read as premultiplied by its brightness).
void OverPlateRowLoop(const uint32_t* in, const uint32_t* plate, int count,
                                                                    uint32_t* out) {
    for (int x = 0; x < count; ++x) {
        const uint32_t pixel = in[x];
        // The strongest channel decides, and the pixel's alpha byte is ignored. A pixel of red
        // 100, green 50, blue 0 over a grey 80 has opacity 100; the grey shrinks to 80 * 155 / 255
        // = 49, and the result is 149, 99, 49.
        const uint32_t opacity = std::max({Channel(pixel, 16), Channel(pixel, 8), Channel(pixel, 0)});
        const uint32_t under = plate[x];
        const uint32_t redBlue = SaturateLanes((pixel & kLanes) + ScaleLanes(under & kLanes, 255 - opacity));
        // Green is moved down to the low lane and masked, which drops the alpha byte; it goes back
        // to its place when the pixel is put together.
        const uint32_t green = SaturateLanes(((pixel >> 8) & 0xFF) + ScaleLanes((under >> 8) & 0xFF, 255 - opacity));
        out[x] = 0xFF000000u | redBlue | green << 8;
    }
}

// The loop has to be inlined here to be built with AVX2 instructions; a plain call would run the
// ordinary build. Call it only once HasAvx2 has said yes.
GRIDWHIRL_COMPOSE_AVX2 void OverPlateRowAvx2(const uint32_t* in, const uint32_t* plate, int count, uint32_t* out) { OverPlateRowLoop(in, plate, count, out); }

// The processor is tested once a row, outside the pixel loop.
void OverPlateRow(const uint32_t* in, const uint32_t* plate, int count, uint32_t* out) {
    if (HasAvx2()) {
        OverPlateRowAvx2(in, plate, count, out);
    } else {
        OverPlateRowLoop(in, plate, count, out);
    }
}

}  // namespace

// Title, artist, cover and background do not count by themselves: without a layout, Prepare
// returns before it looks at them.
bool Composes(const ComposeOptions& options) {
    return options.supersample > 1 || options.glow || options.layout.has_value();
}

Composition Composition::Prepare(const ComposeOptions& options, int width, int height, const MusicFacts& music) {
    Composition composition;
    composition.width_ = width;
    composition.height_ = height;
    composition.supersample_ = options.supersample;
    composition.glow_ = options.glow;
    if (!options.layout) {
        // The plate stays empty here, and that is how Finish knows that the landscape is the whole
        // frame.
        composition.layout_.landscape = {0, 0, width, height};
        return composition;
    }

    std::optional<Image> cover;
    // A cover file the user names wins over the embedded picture, and one that cannot be read
    // throws instead of falling back to it. The cover is settled before the layout, which depends
    // on whether there is one.
    if (!options.cover.empty()) {
        cover = LoadImageFile(options.cover, "--cover");
    } else if (music.cover) {
        cover = music.cover;
    }
    std::optional<Image> background;
    if (!options.background.empty()) background = LoadImageFile(options.background, "--background");

    PlacedLayout& layout = composition.layout_;
    layout = PlaceLayout(*options.layout, width, height, cover.has_value());
    // The size tested is the one in the output frame, before supersampling: a side of 16 passes,
    // 15 is refused.
    if (layout.landscape.width < kMinLandscapeSide || layout.landscape.height < kMinLandscapeSide) {
        throw UsageError("--layout " + std::string(LayoutText(*options.layout)) + " leaves the landscape " +
                         std::to_string(layout.landscape.width) + "x" + std::to_string(layout.landscape.height) +
                         " pixels of a " + std::to_string(width) + "x" + std::to_string(height) +
                         " frame; choose a larger --size");
    }

    // Opaque black stands in for a missing background. The background comes next because it
    // overwrites the whole plate, then the cover over it.
    composition.plate_.assign(static_cast<size_t>(width) * height, 0xFF000000u);
    if (background) DrawBackground(*background, width, height, composition.plate_);
    if (cover && !layout.cover.Empty()) DrawCover(*cover, layout.cover, width, composition.plate_);
    const Rect& place = layout.landscape;
    // Taken once the plate is finished; drawing on the plate after this would leave the flags
    // stale. A single pixel that is not black sends its whole row through the blend in DrawRows.
    composition.blackUnderLandscape_.resize(static_cast<size_t>(place.height));
    for (int y = 0; y < place.height; ++y) {
        const auto row = composition.plate_.begin() + static_cast<std::ptrdiff_t>(place.y + y) * width + place.x;
        composition.blackUnderLandscape_[static_cast<size_t>(y)] =
            std::all_of(row, row + place.width, [](uint32_t pixel) { return (pixel & 0xFFFFFFu) == 0; });
    }

    if (options.noText) return composition;
    // A typed title wins even when it is empty, which leaves the line out. A tag is cut before
    // CheckText sees it, so its length alone cannot make the check fail.
    const std::string title = options.title.value_or(FirstCharacters(music.title, kMaxTextCharacters));
    const std::string artist = options.artist.value_or(FirstCharacters(music.artist, kMaxTextCharacters));
    // Each weight must match the one given to TextLine below, since glyphs are checked against
    // that font.
    CheckText(title, FontWeight::kBold, options.title ? "--title" : "the music's title tag");
    CheckText(artist, FontWeight::kRegular, options.artist ? "--artist" : "the music's artist tag");

    struct Line {
        TextMask mask;
        uint32_t colour;
        int offset;
    };
    // The lines are rasterised first and placed afterwards, because centring the block needs the
    // height of all of them.
    std::vector<Line> lines;
    const int usable = layout.text.width;
    if (!title.empty()) {
        // The shadow's offset grows with the font, 3 pixels at size 54, and is held at 1 for sizes
        // under 18, where the division gives 0.
        lines.push_back({TextLine(title, FontWeight::kBold, layout.titlePixels, usable), kTitleColour,
                         std::max(1, layout.titlePixels / 18)});
    }
    if (!artist.empty()) {
        lines.push_back({TextLine(artist, FontWeight::kRegular, layout.artistPixels, usable), kArtistColour,
                         std::max(1, layout.artistPixels / 18)});
    }
    const int gap = layout.artistPixels / 3;
    int blockHeight = 0;
    for (const Line& line : lines) blockHeight += line.mask.height + gap;
    // The loop counts a gap after each line, so the last one is taken off: heights 60 and 40 with
    // a gap of 10 make 110.
    blockHeight -= lines.empty() ? 0 : gap;
    // A block taller than its rectangle starts at the top instead of above it.
    int y = layout.text.y + std::max(0, (layout.text.height - blockHeight) / 2);
    for (const Line& line : lines) {
        Sprite sprite;
        sprite.pixels = TextPixels(line.mask, line.colour, line.offset, sprite.place.width, sprite.place.height);
        // The stride keeps the full row length before the place is clipped below; DrawRows needs
        // it to find each row.
        sprite.stride = sprite.place.width;
        const int x = layout.align == TextAlign::kCentre ? layout.text.x + (layout.text.width - line.mask.width) / 2
                                                          : layout.text.x;
        // The sprite is first moved into the frame, then cut if it is still too large: 1000 pixels
        // in an 800 frame end at x 0, width 800, stride 1000. The inner max keeps the upper bound
        // from falling below 0, which std::clamp requires.
        sprite.place.x = std::clamp(x, 0, std::max(0, width - sprite.place.width));
        sprite.place.y = std::clamp(y, 0, std::max(0, height - sprite.place.height));
        sprite.place.width = std::min(sprite.place.width, width - sprite.place.x);
        sprite.place.height = std::min(sprite.place.height, height - sprite.place.y);
        y += line.mask.height + gap;
        composition.sprites_.push_back(std::move(sprite));
    }
    return composition;
}

// With the landscape at (10, 20) and a factor of 2, a click at (110, 70) becomes (200, 100).
// Nothing is clamped, so a click outside the landscape gives coordinates outside the plug-in's
// picture.
void Composition::ToLandscape(int& x, int& y) const {
    x = (x - layout_.landscape.x) * supersample_;
    y = (y - layout_.landscape.y) * supersample_;
}

void Composition::Shrink(const uint32_t* picture, uint32_t* landscape, const RowBands& bands) const {
    const Rect& place = layout_.landscape;
    if (supersample_ == kSupersampleFactor) {
        Downsample(picture, place.width, place.height, landscape, bands);
    } else {
        // A plain copy fits only a factor of 1, where picture and landscape have the same size.
        std::memcpy(landscape, picture, static_cast<size_t>(place.width) * place.height * sizeof(uint32_t));
    }
}

uint32_t* Composition::Finish(uint32_t* landscape, std::vector<uint32_t>& frame, Scratch& scratch,
                              const RowBands& bands) const {
    const Rect& place = layout_.landscape;
    // The glow comes before the plate because its added brightness also counts as opacity there.
    // It changes the landscape in place, so finishing the same landscape twice would light it
    // twice.
    if (glow_) AddGlow(landscape, place.width, place.height, scratch.glow, bands);
    // Without a plate the landscape is the frame.
    if (plate_.empty()) return landscape;

    // Old contents need no clearing, since DrawRows writes every pixel of its rows; a frame kept
    // between calls also keeps its memory.
    frame.resize(static_cast<size_t>(width_) * height_);
    // RowBands takes a plain function pointer, so the lambda can capture nothing and all it needs
    // travels in this struct. It lives on the stack: every band must be done when Run returns.
    struct Job {
        const Composition& composition;
        const uint32_t* landscape;
        uint32_t* frame;
    } job{*this, landscape, frame.data()};
    bands.Run(height_, &job, [](void* data, int first, int end) {
        const Job& j = *static_cast<const Job*>(data);
        j.composition.DrawRows(j.landscape, j.frame, first, end);
    });
    return frame.data();
}

void Composition::Compose(const uint32_t* picture, std::vector<uint32_t>& frame, Scratch& scratch,
                          const RowBands& bands) const {
    const Rect& place = layout_.landscape;
    scratch.landscape.resize(static_cast<size_t>(place.width) * place.height);
    Shrink(picture, scratch.landscape.data(), bands);
    const uint32_t* composed = Finish(scratch.landscape.data(), frame, scratch, bands);
    // Finish returned the landscape itself, which then has the frame's size, so it is copied to
    // keep the promise that the result is in frame.
    if (composed != frame.data()) frame.assign(composed, composed + scratch.landscape.size());
}

// Touches only rows from first up to end, so bands can run side by side. Text comes last, as it
// blends with pixels this same call has just written.
void Composition::DrawRows(const uint32_t* landscape, uint32_t* frame, int first, int end) const {
    const Rect& place = layout_.landscape;
    for (int y = first; y < end; ++y) {
        const uint32_t* plate = plate_.data() + static_cast<size_t>(y) * width_;
        uint32_t* out = frame + static_cast<size_t>(y) * width_;
        if (y < place.y || y >= place.y + place.height) {
            std::memcpy(out, plate, static_cast<size_t>(width_) * sizeof(uint32_t));
            continue;
        }
        std::memcpy(out, plate, static_cast<size_t>(place.x) * sizeof(uint32_t));
        const int right = place.x + place.width;
        std::memcpy(out + right, plate + right, static_cast<size_t>(width_ - right) * sizeof(uint32_t));
        const uint32_t* in = landscape + static_cast<size_t>(y - place.y) * place.width;
        if (blackUnderLandscape_[static_cast<size_t>(y - place.y)]) {
            OpaqueRow(in, place.width, out + place.x);
        } else {
            OverPlateRow(in, plate + place.x, place.width, out + place.x);
        }
    }
    for (const Sprite& sprite : sprites_) {
        // A sprite across a band's edge is drawn in slices: rows 90 to 129 with bands meeting at
        // 100 give 90 to 99 in one and 100 to 129 in the other. A sprite outside the band leaves
        // an empty range.
        const int top = std::max(first, sprite.place.y);
        const int bottom = std::min(end, sprite.place.y + sprite.place.height);
        for (int y = top; y < bottom; ++y) {
            const uint32_t* in = sprite.pixels.data() + static_cast<size_t>(y - sprite.place.y) * sprite.stride;
            uint32_t* out = frame + static_cast<size_t>(y) * width_ + sprite.place.x;
            for (int x = 0; x < sprite.place.width; ++x) {
                const uint32_t alpha = in[x] >> 24;
                if (alpha == 0) continue;
                uint32_t blended = 0xFF000000u;
                for (int shift = 0; shift <= 16; shift += 8) {
                    // The sprite's colour is premultiplied, so only the frame's is scaled: pure
                    // shadow of alpha 178 over 200 leaves (200 * 77 + 127) / 255 = 60.
                    const uint32_t value = Channel(in[x], shift) + (Channel(out[x], shift) * (255 - alpha) + 127) / 255;
                    blended |= std::min<uint32_t>(value, 255) << shift;
                }
                out[x] = blended;
            }
        }
    }
}
