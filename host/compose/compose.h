// The composition stage: what the host draws after the plug-in, between its
// frame and the output sinks. The plug-in's own frame is never changed; it
// is filtered, lit and placed. Everything that does not change from frame to
// frame (background, cover, text) is drawn once into a plate before the
// render, so a frame costs a filter, a blend and a few small copies.
// Data flows:
//   ComposeOptions     what the user asked for; Composes() says whether anything
//   PlaceLayout        the layout table -> the rectangles of one output frame
//   LoadImageFile      a PNG or JPEG from disk, its size checked before any pixel
//   ExtractCoverArt    the picture embedded in a music file, through ffmpeg
//   CheckText / TextLine  a line of text checked, then rasterised with FreeType
//   Composition::Prepare  the plate and the text drawn once, before any frame
//   RowBands           where a per-frame pass runs: one thread, or bands of rows on a pool
//   Downsample         the plug-in's supersampled frame filtered to the landscape's size
//   AddGlow            a soft bloom of the lines, added back
//   Composition::Shrink   the plug-in's frame to the landscape's size (Downsample, or a copy);
//                      the render pipeline runs it on the plug-in's thread, on the plug-in's pool
//   Composition::Finish   the glow, the landscape over the plate (its brightness as opacity), text
//                      on top; the render pipeline runs it on its encoder threads, before the sink
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/system/worker_pool.h"

enum class LayoutName { kFull, kCover, kVertical, kSquare };

struct ComposeOptions {
    int supersample = 1;                    // the plug-in draws at this many times the landscape's size
    bool glow = false;                      // a soft bloom of the lines
    std::optional<LayoutName> layout;       // none: the landscape is the whole frame, with no text
    std::optional<std::string> title;       // default: the music's title tag
    std::optional<std::string> artist;      // default: the music's artist tag
    bool noText = false;                    // no title or artist even with a layout
    std::filesystem::path cover;            // default: the picture embedded in the music
    std::filesystem::path background;       // empty: black
};

// Whether the options change the picture at all; when not, the render makes
// exactly the frames it made before the stage existed.
bool Composes(const ComposeOptions& options);

// ---------------------------------------------------------------------------
// Layouts
// ---------------------------------------------------------------------------

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool Empty() const { return width <= 0 || height <= 0; }
};

enum class TextAlign { kLeft, kCentre };

// One layout placed in a frame of the given size, in pixels.
struct PlacedLayout {
    Rect landscape;     // where the plug-in's picture goes
    Rect cover;         // a square for the cover art (empty when the layout has none)
    Rect text;          // the block the title and artist lines share
    TextAlign align = TextAlign::kLeft;
    int titlePixels = 0;   // the title's font size
    int artistPixels = 0;  // the artist's font size
};

// The layout's name as typed ("full" ...), and back; nothing for an unknown one.
std::string_view LayoutText(LayoutName layout);
std::optional<LayoutName> ParseLayout(std::string_view text);
// The frame size a layout is made for, when the user gives none.
void DefaultFrameSize(LayoutName layout, int& width, int& height);
PlacedLayout PlaceLayout(LayoutName layout, int width, int height, bool withCover);

// ---------------------------------------------------------------------------
// Images and text
// ---------------------------------------------------------------------------

// Pixels as 0xAARRGGBB, row by row (pitch = width).
struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
};

// The largest picture read as a cover or background: more is no picture a
// frame can show, and a 20000x20000 one would need 1.6 GB before a pixel.
inline constexpr int kMaxImageSide = 8192;

// A PNG (libpng) or JPEG (libjpeg), told apart by their first bytes. Throws
// UsageError, naming `what` (such as "--cover") and the file, when it is
// missing, not one of those, larger than kMaxImageSide a side, or damaged.
Image LoadImageFile(const std::filesystem::path& path, std::string_view what);
// The same from bytes in memory (a PNG or JPEG file's contents).
Image DecodeImage(const std::vector<uint8_t>& bytes, const std::string& name);
// The picture embedded in a music file, scaled by ffmpeg to fit 2048x2048;
// nothing when it has none (or ffmpeg is missing).
std::optional<Image> ExtractCoverArt(const std::filesystem::path& music);

// The longest title or artist taken: typed, a longer one is refused; from
// a tag, it is cut there (and either is cut with an ellipsis to its line).
inline constexpr size_t kMaxTextCharacters = 300;

enum class FontWeight { kRegular, kBold };

// Throws UsageError naming `what` when the text cannot be drawn faithfully:
// not UTF-8, control characters, right-to-left scripts (drawn without
// shaping they would read backwards), characters the font has no glyph for
// (emoji), or longer than kMaxTextCharacters; or when the font is missing.
void CheckText(std::string_view text, FontWeight weight, std::string_view what);
// The first `count` characters of UTF-8 text (all of it when shorter).
std::string FirstCharacters(std::string_view text, size_t count);

// A line of text as a coverage mask (0..255) in Debian's DejaVu Sans, cut
// with an ellipsis to fit maxWidth pixels. The text has passed CheckText.
struct TextMask {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> coverage;
};
TextMask TextLine(std::string_view text, FontWeight weight, int pixels, int maxWidth);

// ---------------------------------------------------------------------------
// Per-frame filters
// ---------------------------------------------------------------------------

// Where a per-frame pass runs: on the calling thread alone, or in bands of
// rows (or columns) on a worker pool, such as the one the plug-in is lent,
// between its frames. Each band writes rows of its own, so the picture is
// the same either way.
class RowBands {
public:
    RowBands() = default;
    explicit RowBands(WorkerPool* pool) : pool_(pool) {}
    using Task = void (*)(void* job, int first, int end);
    // task(job, first, end) over bands that together cover [0, count) once.
    void Run(int count, void* job, Task task) const;

private:
    WorkerPool* pool_ = nullptr;
};

// The factor of --supersample: the one the filter below is made for.
inline constexpr int kSupersampleFactor = 2;

// A source of twice the destination's size filtered down with a tent that
// reaches half a destination pixel past each side, so that a line one source
// pixel wide lands smoothly on two destination pixels, at twice the weight
// a plain average gives it (lines keep their brightness; a filled area
// saturates as it was).
void Downsample(const uint32_t* source, int width, int height, uint32_t* destination, const RowBands& bands = {});

// Adds a blur of the picture to itself: taken at a quarter of the size
// (three box passes, close to a Gaussian), brought back bilinearly and
// added with saturation. `scratch` is reused from frame to frame.
struct GlowScratch {
    std::vector<float> planes;  // the quarter-size channels, their spare for the box passes, their pixels
    struct Column {             // where a frame column's centre falls among the small ones
        int left;               // the small column at or left of it
        float weight;           // how far towards the next one
    };
    std::vector<Column> columns;
};
void AddGlow(uint32_t* pixels, int width, int height, GlowScratch& scratch, const RowBands& bands = {});

// ---------------------------------------------------------------------------
// The composition and its sink
// ---------------------------------------------------------------------------

// What the music offers a composition: its tags and embedded cover, asked
// for only when the options need them.
struct MusicFacts {
    std::string title;
    std::string artist;
    std::optional<Image> cover;
};

class Composition {
public:
    // Everything checked and drawn that does not change from frame to frame.
    // Throws UsageError for an image or text that cannot be used.
    static Composition Prepare(const ComposeOptions& options, int width, int height, const MusicFacts& music);

    int Width() const { return width_; }
    int Height() const { return height_; }
    // The plug-in's frame: the landscape's place, times the supersampling.
    int LandscapeWidth() const { return layout_.landscape.width * supersample_; }
    int LandscapeHeight() const { return layout_.landscape.height * supersample_; }
    // A click on the output frame, in the plug-in's pixels.
    void ToLandscape(int& x, int& y) const;

    struct Scratch {
        std::vector<uint32_t> landscape;
        GlowScratch glow;
    };
    // The two halves of a frame's composition, which a render runs on
    // different threads. Both are safe on several threads at once, each
    // with its own scratch.
    //   Shrink  the plug-in's frame -> the landscape at the output's scale
    //           (ShrunkWidth x ShrunkHeight): the supersampling filter, or a copy
    //   Finish  that landscape (lit in place by the glow) -> the output frame
    //           (Width() x Height()), drawn into `frame` when the layout puts the
    //           landscape on a plate; returns the frame: `frame`'s pixels, or the
    //           landscape itself when it fills the frame alone
    int ShrunkWidth() const { return layout_.landscape.width; }
    int ShrunkHeight() const { return layout_.landscape.height; }
    void Shrink(const uint32_t* picture, uint32_t* landscape, const RowBands& bands = {}) const;
    uint32_t* Finish(uint32_t* landscape, std::vector<uint32_t>& frame, Scratch& scratch,
                           const RowBands& bands = {}) const;
    // Both: the plug-in's frame -> the output frame, in `frame`.
    void Compose(const uint32_t* picture, std::vector<uint32_t>& frame, Scratch& scratch,
                 const RowBands& bands = {}) const;

private:
    struct Sprite {  // premultiplied ARGB drawn over the frame
        Rect place;   // clipped to the frame
        int stride = 0;  // pixels a row of `pixels`
        std::vector<uint32_t> pixels;
    };

    int width_ = 0;
    int height_ = 0;
    int supersample_ = 1;
    bool glow_ = false;
    PlacedLayout layout_;
    // The frame's rows [first, end): the plate, the landscape over it, the text.
    void DrawRows(const uint32_t* landscape, uint32_t* frame, int first, int end) const;

    std::vector<uint32_t> plate_;   // background and cover; empty: black
    std::vector<bool> blackUnderLandscape_;  // per landscape row: the plate shows nothing there
    std::vector<Sprite> sprites_;   // the text
};
