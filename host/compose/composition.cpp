// The composition: prepared once (images scaled, text rasterised, the plate
// drawn), then applied to every frame on the encoder threads.
#include <algorithm>
#include <cstring>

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
    const uint32_t alpha = top >> 24;
    uint32_t out = 0xFF000000u;
    for (int shift = 0; shift <= 16; shift += 8) {
        const uint32_t value = (Channel(top, shift) * alpha + Channel(bottom, shift) * (255 - alpha) + 127) / 255;
        out |= value << shift;
    }
    return out;
}

void DrawBackground(const Image& image, int width, int height, std::vector<uint32_t>& plate) {
    const std::vector<uint32_t> scaled = ScaleToFill(image, width, height);
    for (size_t i = 0; i < plate.size(); ++i) {
        const uint32_t pixel = Over(scaled[i], 0xFF000000u);
        uint32_t dimmed = 0xFF000000u;
        for (int shift = 0; shift <= 16; shift += 8) dimmed |= (Channel(pixel, shift) * kBackgroundPercent / 100) << shift;
        plate[i] = dimmed;
    }
}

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
    width = mask.width + offset;
    height = mask.height + offset;
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height, 0);
    auto coverage = [&](int x, int y) -> uint32_t {
        if (x < 0 || y < 0 || x >= mask.width || y >= mask.height) return 0;
        return mask.coverage[static_cast<size_t>(y) * mask.width + x];
    };
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint32_t text = coverage(x, y);
            const uint32_t shadow = coverage(x - offset, y - offset) * kShadowPercent / 100;
            const uint32_t alpha = text + shadow * (255 - text) / 255;
            uint32_t pixel = alpha << 24;
            for (int shift = 0; shift <= 16; shift += 8) pixel |= (Channel(colour, shift) * text / 255) << shift;
            pixels[static_cast<size_t>(y) * width + x] = pixel;
        }
    }
    return pixels;
}

}  // namespace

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
        composition.layout_.landscape = {0, 0, width, height};
        return composition;
    }

    std::optional<Image> cover;
    if (!options.cover.empty()) {
        cover = LoadImageFile(options.cover, "--cover");
    } else if (music.cover) {
        cover = music.cover;
    }
    std::optional<Image> background;
    if (!options.background.empty()) background = LoadImageFile(options.background, "--background");

    PlacedLayout& layout = composition.layout_;
    layout = PlaceLayout(*options.layout, width, height, cover.has_value());
    if (layout.landscape.width < kMinLandscapeSide || layout.landscape.height < kMinLandscapeSide) {
        throw UsageError("--layout " + std::string(LayoutText(*options.layout)) + " leaves the landscape " +
                         std::to_string(layout.landscape.width) + "x" + std::to_string(layout.landscape.height) +
                         " pixels of a " + std::to_string(width) + "x" + std::to_string(height) +
                         " frame; choose a larger --size");
    }

    composition.plate_.assign(static_cast<size_t>(width) * height, 0xFF000000u);
    if (background) DrawBackground(*background, width, height, composition.plate_);
    if (cover && !layout.cover.Empty()) DrawCover(*cover, layout.cover, width, composition.plate_);

    if (options.noText) return composition;
    const std::string title = options.title.value_or(FirstCharacters(music.title, kMaxTextCharacters));
    const std::string artist = options.artist.value_or(FirstCharacters(music.artist, kMaxTextCharacters));
    CheckText(title, FontWeight::kBold, options.title ? "--title" : "the music's title tag");
    CheckText(artist, FontWeight::kRegular, options.artist ? "--artist" : "the music's artist tag");

    struct Line {
        TextMask mask;
        uint32_t colour;
        int offset;
    };
    std::vector<Line> lines;
    const int usable = layout.text.width;
    if (!title.empty()) {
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
    blockHeight -= lines.empty() ? 0 : gap;
    int y = layout.text.y + std::max(0, (layout.text.height - blockHeight) / 2);
    for (const Line& line : lines) {
        Sprite sprite;
        sprite.pixels = TextPixels(line.mask, line.colour, line.offset, sprite.place.width, sprite.place.height);
        sprite.stride = sprite.place.width;
        const int x = layout.align == TextAlign::kCentre ? layout.text.x + (layout.text.width - line.mask.width) / 2
                                                          : layout.text.x;
        sprite.place.x = std::clamp(x, 0, std::max(0, width - sprite.place.width));
        sprite.place.y = std::clamp(y, 0, std::max(0, height - sprite.place.height));
        sprite.place.width = std::min(sprite.place.width, width - sprite.place.x);
        sprite.place.height = std::min(sprite.place.height, height - sprite.place.y);
        y += line.mask.height + gap;
        composition.sprites_.push_back(std::move(sprite));
    }
    return composition;
}

void Composition::ToLandscape(int& x, int& y) const {
    x = (x - layout_.landscape.x) * supersample_;
    y = (y - layout_.landscape.y) * supersample_;
}

void Composition::Compose(const uint32_t* landscape, uint32_t* frame, Scratch& scratch) const {
    const Rect& place = layout_.landscape;
    const size_t landscapePixels = static_cast<size_t>(place.width) * place.height;
    // Without a plate the landscape is the frame and is filtered in place.
    uint32_t* target = frame;
    if (!plate_.empty()) {
        scratch.landscape.resize(landscapePixels);
        target = scratch.landscape.data();
    }
    if (supersample_ == kSupersampleFactor) {
        Downsample(landscape, place.width, place.height, target);
    } else {
        std::memcpy(target, landscape, landscapePixels * sizeof(uint32_t));
    }
    if (glow_) AddGlow(target, place.width, place.height, scratch.glow);
    if (plate_.empty()) return;

    std::memcpy(frame, plate_.data(), plate_.size() * sizeof(uint32_t));
    // The landscape's brightness is its opacity: a black pixel shows the
    // plate, a full line covers it, and the line's colour is added to what
    // shows through (the frame read as premultiplied by its brightness).
    for (int y = 0; y < place.height; ++y) {
        const uint32_t* in = target + static_cast<size_t>(y) * place.width;
        uint32_t* out = frame + static_cast<size_t>(place.y + y) * width_ + place.x;
        for (int x = 0; x < place.width; ++x) {
            const uint32_t pixel = in[x];
            const uint32_t opacity = std::max({Channel(pixel, 16), Channel(pixel, 8), Channel(pixel, 0)});
            uint32_t blended = 0xFF000000u;
            for (int shift = 0; shift <= 16; shift += 8) {
                const uint32_t value = Channel(pixel, shift) + (Channel(out[x], shift) * (255 - opacity) + 127) / 255;
                blended |= std::min<uint32_t>(value, 255) << shift;
            }
            out[x] = blended;
        }
    }
    for (const Sprite& sprite : sprites_) {
        for (int y = 0; y < sprite.place.height; ++y) {
            const uint32_t* in = sprite.pixels.data() + static_cast<size_t>(y) * sprite.stride;
            uint32_t* out = frame + static_cast<size_t>(sprite.place.y + y) * width_ + sprite.place.x;
            for (int x = 0; x < sprite.place.width; ++x) {
                const uint32_t alpha = in[x] >> 24;
                if (alpha == 0) continue;
                uint32_t blended = 0xFF000000u;
                for (int shift = 0; shift <= 16; shift += 8) {
                    const uint32_t value = Channel(in[x], shift) + (Channel(out[x], shift) * (255 - alpha) + 127) / 255;
                    blended |= std::min<uint32_t>(value, 255) << shift;
                }
                out[x] = blended;
            }
        }
    }
}
