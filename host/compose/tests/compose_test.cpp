// The composition stage on its own: the supersampling filter and the glow
// on small pictures with known answers, the layout table's places, the
// landscape over a background, text checks and lines, image files.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <string>

#include "host/compose/compose.h"
#include "host/output/png_image.h"
#include "host/system/host_error.h"
#include "host/system/tests/test_support.h"

namespace {

// Builds small pictures and files in code, runs them through the composition functions and
// compares the result with values worked out by hand or with a second run. Pixels are 32-bit words
// with alpha on top, then red, green and blue, and the helpers below make or read them. The pool
// tests take the single-threaded output as the reference and demand the same bytes from every
// split into bands. Tests of refusals go through UsageMessage, which turns the exception into text
// to search, and tests that need files write them to a ScratchFolder first.
uint32_t Grey(uint32_t level) { return 0xFF000000u | level << 16 | level << 8 | level; }
// One channel is enough to judge a picture made of greys, since Grey puts the same level in all
// three.
uint32_t Red(uint32_t pixel) { return (pixel >> 16) & 0xFF; }

// Opaque pixels of random colour, the same for the same seed.
std::vector<uint32_t> Noise(int count, int seed) {
    // The C++ standard fixes the sequence of mt19937, and the raw output is masked below without a
    // distribution, whose results may differ between libraries. A failure can therefore be
    // repeated anywhere.
    std::mt19937 random(static_cast<uint32_t>(seed));
    std::vector<uint32_t> pixels(static_cast<size_t>(count));
    for (uint32_t& pixel : pixels) pixel = 0xFF000000u | (random() & 0xFFFFFFu);
    return pixels;
}

// The message of the UsageError that body throws, or a note that it threw none.
template <typename Body>
std::string UsageMessage(Body body) {
    // Only UsageError is caught. An exception of another type leaves the helper and fails the test
    // that called it, so the wrong kind of error can't pass as a refusal.
    try {
        body();
    } catch (const UsageError& error) {
        return error.what();
    }
    return "(no UsageError)";
}

// The bytes of a PNG file: its signature, then IHDR for 20000x20000 RGB,
// a small IDAT and IEND, each with its CRC.
std::string HugePng() {
    // A PNG chunk is the length of its data, its type, the data and a CRC. The length counts the
    // data alone, while the CRC covers type and data, which is why the two are joined in body
    // before it is taken.
    auto chunk = [](const std::string& type, const std::string& data) {
        std::string out;
        // PNG numbers are big-endian, so the highest byte goes first: a length of 13 becomes 0, 0,
        // 0, 13.
        for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((data.size() >> shift) & 0xFF);
        const std::string body = type + data;
        const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
        out += body;
        for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((crc >> shift) & 0xFF);
        return out;
    };
    // The explicit length keeps the zero bytes; built from the bare literal, the string would end
    // at the first one. The same holds for the literals below.
    const std::string side("\0\0\x4E\x20", 4);  // 20000
    // The side is used as width and as height, 4 + 4 bytes, and five more bytes complete the 13
    // that an IHDR must have.
    return std::string("\x89PNG\r\n\x1A\n", 8) + chunk("IHDR", side + side + std::string("\x08\x02\0\0\0", 5)) +
           chunk("IDAT", std::string("\x78\x9C\x03\0\0\0\0\x01", 8)) + chunk("IEND", "");
}

}  // namespace

TEST(Supersample, AOnePixelLineLandsOnTwoPixelsAtThreeQuartersAndAQuarter) {
    // A 16x8 destination from a 32x16 source with one white row: row 6
    // of the source is the nearer half of destination row 3.
    constexpr int kWidth = 16;
    constexpr int kHeight = 8;
    // The source is twice as wide and twice as high, hence four source pixels for each destination
    // pixel.
    std::vector<uint32_t> source(4 * kWidth * kHeight, Grey(0));
    // A source row is 2 * kWidth = 32 pixels long, so row 6 starts at pixel 192.
    std::fill_n(source.begin() + 6 * 2 * kWidth, 2 * kWidth, Grey(255));
    std::vector<uint32_t> out(kWidth * kHeight);
    Downsample(source.data(), kWidth, kHeight, out.data());
    for (int y = 0; y < kHeight; ++y) {
        // Destination row 3 reads source rows 5 to 8 and gives row 6 the weight 3: 255 * 3 * 8 =
        // 6120, plus 16 for rounding, shifted down by 5, is 191. Row 2 reads rows 3 to 6 and gives
        // it the weight 1: 2040 + 16, shifted, is 64. No other destination row reads row 6.
        const uint32_t expected = y == 3 ? 191 : y == 2 ? 64 : 0;  // 255 * 3/4 and 1/4, rounded
        for (int x = 0; x < kWidth; ++x) {
            ASSERT_EQ(Red(out[y * kWidth + x]), expected) << "row " << y << " column " << x;
        }
    }
}

TEST(Supersample, AnEvenFieldStaysEvenAndAFullOneSaturates) {
    constexpr int kWidth = 9;  // odd sides: every edge clamp is used
    constexpr int kHeight = 5;
    for (const uint32_t level : {0u, 60u, 255u}) {
        std::vector<uint32_t> source(4 * kWidth * kHeight, Grey(level));
        std::vector<uint32_t> out(kWidth * kHeight);
        Downsample(source.data(), kWidth, kHeight, out.data());
        // The 64 weights and the shift by 5 double an even field: for level 60, 64 * 60 + 16 =
        // 3856 shifts down to 120. Level 255 would give 510 and is held at 255. Border pixels must
        // match too, which they do only if the repeated edge rows and columns keep the weights
        // adding up to 64.
        for (uint32_t pixel : out) ASSERT_EQ(pixel, Grey(std::min(255u, 2 * level))) << "level " << level;
    }
}

TEST(Glow, BlackStaysBlackAndALineGainsASymmetricHaloWithoutLosingItself) {
    constexpr int kWidth = 64;
    constexpr int kHeight = 720;  // tall enough for a radius of two
    GlowScratch scratch;
    std::vector<uint32_t> black(kWidth * kHeight, Grey(0));
    AddGlow(black.data(), kWidth, kHeight, scratch);
    // The alpha byte is masked off, so this checks colour only.
    EXPECT_TRUE(std::all_of(black.begin(), black.end(), [](uint32_t p) { return (p & 0xFFFFFF) == 0; }));

    // A line two rows thick, centred on a block of the quarter-size blur
    // (rows 360 to 363), so its halo is centred on it.
    std::vector<uint32_t> line(kWidth * kHeight, Grey(0));
    // The line fills rows 361 and 362, the middle two of the block 360 to 363. Moved by one row,
    // it would sit off centre in its block and the comparison of above with below would no longer
    // be fair.
    constexpr int kRow = 361;
    std::fill_n(line.begin() + kRow * kWidth, 2 * kWidth, Grey(200));
    AddGlow(line.data(), kWidth, kHeight, scratch);
    const int x = kWidth / 2;
    EXPECT_GE(Red(line[kRow * kWidth + x]), 200u) << "the line itself keeps its brightness";
    // Row 357 was black and lies in the next block up, 356 to 359, so any light there has come
    // from the blur.
    EXPECT_GT(Red(line[(kRow - 4) * kWidth + x]), 0u) << "a halo above";
    EXPECT_GT(Red(line[(kRow - 4) * kWidth + x]), Red(line[(kRow - 12) * kWidth + x])) << "fading away";
    // The mirror axis runs between rows 361 and 362, so distance d pairs row 361 - d with row 362
    // + d: 360 with 363 at first, 342 with 381 at the end. The two may differ by one level.
    for (int d = 1; d < 20; ++d) {
        const int above = static_cast<int>(Red(line[(kRow - d) * kWidth + x]));
        const int below = static_cast<int>(Red(line[(kRow + 1 + d) * kWidth + x]));
        EXPECT_NEAR(above, below, 1) << "distance " << d;
    }
    EXPECT_EQ(Red(line[10 * kWidth + x]), 0u) << "far away, nothing";
}

// Bands of rows on a pool split every pass; the picture must not show where.
// Noise, so that every channel of every pixel counts, on sizes with odd
// sides, a single row, fewer rows than bands and many more, and a frame
// tall enough for the glow's wider box.
TEST(RowBands, EveryPassOnAPoolGivesTheBytesOfOneThread) {
    struct Size {
        int width, height;
    };
    // A pool of two asks for up to 6 bands and a pool of seven for up to 21, but never more than
    // there are rows. Nine rows in 6 bands start at 0, 1, 3, 4, 6 and 7, so bands of one and of
    // two rows occur in the same run.
    constexpr Size kSizes[] = {{1, 1}, {7, 1}, {1, 9}, {3, 2}, {9, 5}, {17, 31}, {333, 127}, {64, 360}, {21, 1080}};
    WorkerPool two(2);
    WorkerPool seven(7);
    for (const Size size : kSizes) {
        const std::vector<uint32_t> source = Noise(4 * size.width * size.height, size.width);
        const std::vector<uint32_t> picture = Noise(size.width * size.height, size.height);
        // The calls without bands give the reference that both pools are held to.
        std::vector<uint32_t> alone(picture.size());
        Downsample(source.data(), size.width, size.height, alone.data());
        std::vector<uint32_t> glowAlone = picture;
        // The same scratch serves the single-threaded run and both pools, so anything left in it
        // by an earlier run must not reach the picture.
        GlowScratch scratch;
        AddGlow(glowAlone.data(), size.width, size.height, scratch);
        for (WorkerPool* pool : {&two, &seven}) {
            const RowBands bands(pool);
            std::vector<uint32_t> banded(picture.size());
            Downsample(source.data(), size.width, size.height, banded.data(), bands);
            EXPECT_EQ(banded, alone) << "the filter at " << size.width << "x" << size.height << " on "
                                     << pool->Workers() << " workers";
            // AddGlow changes the picture in place, so each run needs its own copy of the
            // original.
            std::vector<uint32_t> glowBanded = picture;
            AddGlow(glowBanded.data(), size.width, size.height, scratch, bands);
            EXPECT_EQ(glowBanded, glowAlone) << "the glow at " << size.width << "x" << size.height << " on "
                                             << pool->Workers() << " workers";
        }
    }
}

TEST(RowBands, AWholeCompositionOnAPoolGivesTheBytesOfOneThread) {
    ScratchFolder folder;
    const std::vector<uint32_t> picture = Noise(40 * 30, 3);
    std::vector<uint8_t> png;
    EncodePng(picture.data(), 40, 30, 40, png);
    // The stream is a temporary that is destroyed at the end of this statement, which writes out
    // and closes the file before Prepare opens it.
    std::ofstream(folder / "noise.png", std::ios::binary).write(reinterpret_cast<const char*>(png.data()),
                                                                 static_cast<std::streamsize>(png.size()));
    struct Case {
        LayoutName layout;
        int width, height;
        int supersample;
        bool glow;
        bool background;
    };
    // Each layout appears at least once, at odd sizes, with the supersampling, the glow and the
    // background switched on and off between the cases.
    constexpr Case kCases[] = {
        {LayoutName::kFull, 645, 363, 2, true, false},     {LayoutName::kFull, 201, 113, 1, false, true},
        {LayoutName::kCover, 641, 361, 2, true, true},     {LayoutName::kVertical, 181, 321, 2, true, true},
        {LayoutName::kSquare, 321, 321, 1, true, false},
    };
    WorkerPool pool(5);
    for (const Case& c : kCases) {
        ComposeOptions options;
        options.layout = c.layout;
        options.supersample = c.supersample;
        options.glow = c.glow;
        options.title = "A title";
        options.artist = "An artist";
        options.cover = folder / "noise.png";
        if (c.background) options.background = folder / "noise.png";
        const Composition composition = Composition::Prepare(options, c.width, c.height, MusicFacts{});
        // The composition itself says how large a landscape it expects; this size need not be that
        // of the frame.
        const std::vector<uint32_t> landscape =
            Noise(composition.LandscapeWidth() * composition.LandscapeHeight(), c.width);
        std::vector<uint32_t> alone;
        std::vector<uint32_t> banded;
        Composition::Scratch scratch;
        composition.Compose(landscape.data(), alone, scratch);
        composition.Compose(landscape.data(), banded, scratch, RowBands(&pool));
        // Both vectors start empty, so without this check two empty results would count as equal.
        ASSERT_EQ(alone.size(), static_cast<size_t>(c.width) * c.height);
        EXPECT_EQ(banded, alone) << LayoutText(c.layout) << " at " << c.width << "x" << c.height;
    }
}

TEST(Layouts, EveryPlaceLiesInTheFrameAndTheCoverIsASquareBesideTheLandscape) {
    struct Size {
        int width, height;
    };
    for (const char* name : {"full", "cover", "vertical", "square"}) {
        const LayoutName layout = *ParseLayout(name);
        EXPECT_EQ(LayoutText(layout), name);
        int defaultWidth = 0;
        int defaultHeight = 0;
        DefaultFrameSize(layout, defaultWidth, defaultHeight);
        // Besides its own default size each layout is tried at sizes of other shapes, among them a
        // small one with odd sides, where rounding could push a rectangle over the edge.
        for (const Size size : {Size{defaultWidth, defaultHeight}, Size{1920, 1080}, Size{333, 127}, Size{3840, 2160}}) {
            for (const bool withCover : {false, true}) {
                const PlacedLayout placed = PlaceLayout(layout, size.width, size.height, withCover);
                const std::string where = std::string(name) + " at " + std::to_string(size.width) + "x" +
                                          std::to_string(size.height) + (withCover ? " with a cover" : "");
                for (const Rect& rect : {placed.landscape, placed.text, placed.cover}) {
                    // An empty rectangle stands for a part that is not placed, so its position
                    // means nothing. Whether the landscape and the cover may be empty is checked
                    // after the loop.
                    if (rect.Empty()) continue;
                    EXPECT_GE(rect.x, 0) << where;
                    EXPECT_GE(rect.y, 0) << where;
                    EXPECT_LE(rect.x + rect.width, size.width) << where;
                    EXPECT_LE(rect.y + rect.height, size.height) << where;
                }
                EXPECT_FALSE(placed.landscape.Empty()) << where;
                EXPECT_EQ(placed.cover.Empty(), !withCover) << where;
                if (!withCover) continue;
                EXPECT_EQ(placed.cover.width, placed.cover.height) << where;
                // Two rectangles overlap when, on both axes, each one starts before the other
                // ends. The comparisons are strict, so rectangles that merely touch do not count.
                const bool overlaps = placed.cover.x < placed.landscape.x + placed.landscape.width &&
                                      placed.landscape.x < placed.cover.x + placed.cover.width &&
                                      placed.cover.y < placed.landscape.y + placed.landscape.height &&
                                      placed.landscape.y < placed.cover.y + placed.cover.height;
                // Comparing the two truth values tests both directions: in the full layout the
                // cover must overlap the landscape, and in the other three it must not.
                EXPECT_EQ(overlaps, layout == LayoutName::kFull) << where << ": only full draws the cover over it";
            }
        }
    }
    // Layout names are matched with regard to case.
    EXPECT_FALSE(ParseLayout("Full").has_value());
}

TEST(Composition, TheLandscapesBrightnessIsItsOpacityOverTheDimmedBackground) {
    ScratchFolder folder;
    // A background of one flat colour, 0x80 red.
    constexpr int kSide = 32;
    // With one flat colour it makes no difference how the square background is scaled or cropped
    // to the 64x36 frame.
    std::vector<uint32_t> flat(kSide * kSide, 0xFF800000u);
    std::vector<uint8_t> png;
    EncodePng(flat.data(), kSide, kSide, kSide, png);
    std::ofstream(folder / "red.png", std::ios::binary).write(reinterpret_cast<const char*>(png.data()),
                                                               static_cast<std::streamsize>(png.size()));
    ComposeOptions options;
    options.layout = LayoutName::kFull;
    // Text drawn over the frame could change the pixels that are compared.
    options.noText = true;
    options.background = folder / "red.png";
    const Composition composition = Composition::Prepare(options, 64, 36, MusicFacts{});
    ASSERT_EQ(composition.LandscapeWidth(), 64);
    std::vector<uint32_t> landscape(64 * 36, 0xFF000000u);
    landscape[0] = 0xFFFFFFFFu;  // a full white pixel
    landscape[1] = 0xFF004000u;  // a dim green one: a quarter opaque
    std::vector<uint32_t> frame(64 * 36);
    Composition::Scratch scratch;
    composition.Compose(landscape.data(), frame, scratch);
    EXPECT_EQ(frame[0] & 0xFFFFFF, 0xFFFFFFu) << "a full line covers the background";
    // 40 % of 0x80, which is 128, is 51.2 and comes out as 51, or 0x33.
    EXPECT_EQ(frame[2] & 0xFFFFFF, 0x330000u) << "black shows the background at 40 %";
    // Green 0x40 is 64 of 255, about a quarter, so three quarters of the background's 51 remain:
    // 38, or 0x26. The green itself is added at its full value.
    EXPECT_EQ(frame[1] & 0xFFFFFF, 0x264000u) << "dim green adds to three quarters of the background";
}

TEST(Text, WhatCannotBeDrawnFaithfullyIsRefusedWithTheReason) {
    struct Case {
        std::string text;
        std::string reason;  // "" for text that is drawn
    };
    // Positions count characters from 1, not bytes: the first Arabic letter follows five letters
    // and a space, so it is character 7. The last three cases are a lead byte without its
    // continuation byte, a two-byte form of a value that fits in one byte, and an encoded
    // surrogate.
    const Case cases[] = {
        {"Symphony No. 5", ""},
        {"Ünïcødé — “quotes” Ελληνικά Кириллица", ""},
        {"", ""},
        {std::string(kMaxTextCharacters, 'a'), ""},
        {std::string(kMaxTextCharacters + 1, 'a'), "characters; a line takes at most"},
        {std::string(10000, 'a'), "10000 characters"},
        {"שלום", "right-to-left text, U+05E9 (character 1)"},
        {"Salam سلام", "right-to-left text, U+0633 (character 7)"},
        {"a\u202Eb", "control character U+202E"},
        {"Party \xF0\x9F\x8E\x89", "U+1F389 (character 7), which the font"},
        {"tab\there", "control character U+0009"},
        {"bad \xC3(", "not valid UTF-8"},
        {"overlong \xC0\xAF", "not valid UTF-8"},
        {"surrogate \xED\xA0\x80", "not valid UTF-8"},
    };
    for (const Case& c : cases) {
        const std::string message = UsageMessage([&] { CheckText(c.text, FontWeight::kBold, "--title"); });
        if (c.reason.empty()) {
            EXPECT_EQ(message, "(no UsageError)") << c.text;
        } else {
            EXPECT_NE(message.find(c.reason), std::string::npos) << c.text.substr(0, 40) << ": " << message;
            // Searching backwards from position 0 can match only at the very start, so the message
            // has to begin with the name of the option.
            EXPECT_EQ(message.rfind("--title", 0), 0u) << message;
        }
    }
}

TEST(Text, ALongLineIsCutWithAnEllipsisToItsWidthAndAShortOneIsNot) {
    const TextMask shortLine = TextLine("Title", FontWeight::kBold, 40, 1000);
    EXPECT_LT(shortLine.width, 200);
    EXPECT_GT(shortLine.height, 40);
    // At least one pixel must be fully covered, which shows that glyphs were really drawn and not
    // just measured.
    EXPECT_TRUE(std::any_of(shortLine.coverage.begin(), shortLine.coverage.end(), [](uint8_t c) { return c == 255; }));
    // The line is shortened one W at a time, so it should miss the limit by less than the width of
    // one W.
    const TextMask longLine = TextLine(std::string(300, 'W'), FontWeight::kBold, 40, 500);
    EXPECT_LE(longLine.width, 500);
    EXPECT_GT(longLine.width, 400) << "cut close to its width, not far short";
    // The four characters take 1, 2, 3 and 4 bytes, so the cut falls after byte 10; a count of
    // bytes would split one of them.
    EXPECT_EQ(FirstCharacters("aé€😀b", 4), "aé€😀");
    EXPECT_EQ(FirstCharacters("ab", 5), "ab");
}

TEST(Images, AFileThatIsNoUsablePictureIsRefusedBeforeItsPixelsAreMade) {
    ScratchFolder folder;
    std::ofstream(folder / "notes.png") << "not a picture\n";
    // A PNG whose header promises 20000x20000 pixels, with a scrap of data.
    std::ofstream(folder / "huge.png", std::ios::binary) << HugePng();
    // A JPEG's start, then nothing.
    std::ofstream(folder / "cut.jpg", std::ios::binary) << "\xFF\xD8\xFF\xE0";
    std::filesystem::create_directory(folder / "folder.png");
    // The first name is deliberately never created.
    const std::pair<std::string, std::string> cases[] = {
        {"missing.png", "no such file"},
        {"notes.png", "not a PNG or JPEG image"},
        {"huge.png", "20000x20000 pixels; an image may have at most 8192 a side"},
        {"cut.jpg", "a damaged JPEG image"},
        {"folder.png", "not a file"},
    };
    for (const auto& [name, reason] : cases) {
        const std::string message = UsageMessage([&] { LoadImageFile(folder / name, "--cover"); });
        // If the file were accepted, the message would be the helper's note, which holds neither
        // the reason nor the option's name, so both checks would fail.
        EXPECT_NE(message.find(reason), std::string::npos) << name << ": " << message;
        EXPECT_NE(message.find("--cover"), std::string::npos) << message;
    }
}

TEST(Images, APngComesBackPixelForPixel) {
    ScratchFolder folder;
    std::vector<uint32_t> pixels(7 * 3);
    // The factor gives each channel its own step, so swapped channels would show. The last pixel,
    // 20, has 220, 200 and 180, so no channel overflows into the next.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = 0xFF000000u | static_cast<uint32_t>(i * 0x0B0A09);
    std::vector<uint8_t> png;
    EncodePng(pixels.data(), 7, 3, 7, png);
    const Image image = DecodeImage(png, "test");
    ASSERT_EQ(image.width, 7);
    ASSERT_EQ(image.height, 3);
    EXPECT_EQ(image.pixels, pixels);
}
