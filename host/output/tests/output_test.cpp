// What leaves the pipeline: yuv420p bytes for the encoder, PNG file names,
// and a video stopped before it began.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <unistd.h>
#include <fstream>
#include <array>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "host/music/demo_music.h"
#include "host/output/frame_plan.h"
#include "host/system/host_error.h"
#include "host/output/png_sink.h"
#include "host/output/video/video_sink.h"
#include "host/output/video/yuv_convert.h"
#include "host/system/tests/test_support.h"
#include "yuv_reference.h"

namespace {

struct Yuv {
    int y, cb, cr;
};

Yuv ConvertFlat(uint32_t argb) {
    const std::vector<uint32_t> pixels(4, argb);
    std::vector<uint8_t> out(static_cast<size_t>(Yuv420pSize(2, 2)));
    ArgbToYuv420p(pixels.data(), 2, 2, 2, out);
    return {out[0], out[4], out[5]};
}

// A picture converted by one form of ArgbToYuv420p and by the plain formula:
// "" when the bytes agree, else the first sample that differs. Guard bytes
// after the planes catch a store past the end.
std::string CompareWithPlainFormula(const YuvConversion& form, const std::vector<uint32_t>& pixels, int width,
                                    int height, int pitch) {
    constexpr uint8_t kGuard = 0xA5;
    const auto size = static_cast<size_t>(Yuv420pSize(width, height));
    std::vector<uint8_t> fast(size + 64, kGuard), plain(size);
    form.convert(pixels.data(), width, height, pitch, std::span(fast).first(size));
    plain_yuv::ArgbToYuv420p(pixels.data(), width, height, pitch, plain);
    if (std::any_of(fast.begin() + static_cast<ptrdiff_t>(size), fast.end(), [](uint8_t b) { return b != kGuard; })) {
        return std::string(form.name) + " wrote past the planes";
    }
    const auto differs = std::mismatch(plain.begin(), plain.end(), fast.begin());
    if (differs.first == plain.end()) {
        return "";
    }
    const int64_t at = differs.first - plain.begin();
    const int64_t lumaSize = int64_t{width} * height, chromaSize = int64_t{width / 2} * (height / 2);
    std::ostringstream where;
    where << form.name << ": ";
    if (at < lumaSize) {
        where << "Y at (" << at % width << ", " << at / width << ")";
    } else {
        const int64_t i = (at - lumaSize) % chromaSize;
        where << (at < lumaSize + chromaSize ? "Cb" : "Cr") << " at (" << i % (width / 2) << ", " << i / (width / 2) << ")";
    }
    where << " of " << width << "x" << height << " pitch " << pitch << ": " << int{*differs.second} << " instead of "
          << int{*differs.first};
    return where.str();
}

// The eight corners of the colour cube: the extremes of every channel, and
// the colours whose chroma lands on 16 or 240.
constexpr std::array<uint32_t, 8> kCorners = {0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00,
                                              0x0000FF, 0xFFFF00, 0x00FFFF, 0xFF00FF};

}  // namespace

TEST(YuvConvert, Bt709LimitedRangeOfThePrimaries) {
    // The BT.709 studio-range values of the eight corners of the colour cube.
    struct Case {
        uint32_t argb;
        Yuv expected;
    };
    const Case cases[] = {
        {0xFF000000, {16, 128, 128}},  {0xFFFFFFFF, {235, 128, 128}}, {0xFFFF0000, {63, 102, 240}},
        {0xFF00FF00, {173, 42, 26}},   {0xFF0000FF, {32, 240, 118}},  {0xFFFFFF00, {219, 16, 138}},
        {0xFF00FFFF, {188, 154, 16}},  {0xFFFF00FF, {78, 214, 230}},
        {0x00FF0000, {63, 102, 240}},  // alpha plays no part
    };
    for (const Case& c : cases) {
        const Yuv got = ConvertFlat(c.argb);
        EXPECT_EQ(got.y, c.expected.y) << std::hex << c.argb;
        EXPECT_EQ(got.cb, c.expected.cb) << std::hex << c.argb;
        EXPECT_EQ(got.cr, c.expected.cr) << std::hex << c.argb;
    }
}

TEST(YuvConvert, PlanesLayoutAndChromaAveragesEachBlock) {
    // 4x2 pixels with a pitch of 6: the left 2x2 block white, the right black.
    const uint32_t w = 0xFFFFFFFF, k = 0xFF000000, pad = 0xFF123456;
    const std::vector<uint32_t> pixels = {w, w, k, k, pad, pad, w, w, k, k, pad, pad};
    std::vector<uint8_t> out(static_cast<size_t>(Yuv420pSize(4, 2)));
    ASSERT_EQ(out.size(), 8u + 2u + 2u);
    ArgbToYuv420p(pixels.data(), 4, 2, 6, out);
    const std::vector<uint8_t> expected = {235, 235, 16, 16, 235, 235, 16, 16, 128, 128, 128, 128};
    EXPECT_EQ(out, expected);

    // A block of red and blue halves gets the chroma of their mean colour.
    const uint32_t r = 0xFFFF0000, b = 0xFF0000FF;
    const std::vector<uint32_t> mixed = {r, b, r, b};
    std::vector<uint8_t> mixedOut(static_cast<size_t>(Yuv420pSize(2, 2)));
    ArgbToYuv420p(mixed.data(), 2, 2, 2, mixedOut);
    EXPECT_NEAR(mixedOut[4], ConvertFlat(0xFF800080).cb, 1);
    EXPECT_NEAR(mixedOut[5], ConvertFlat(0xFF800080).cr, 1);
}

TEST(YuvConvert, TheFastFormsAreThereWhereTheProcessorHasThem) {
    std::vector<std::string> names;
    for (const YuvConversion& form : YuvConversions()) {
        names.emplace_back(form.name);
    }
    std::vector<std::string> expected = {"plain"};
#if defined(__x86_64__)
    expected.emplace_back("SSE2");
    if (__builtin_cpu_supports("avx2")) {
        expected.emplace_back("AVX2");
    }
#endif
    EXPECT_EQ(names, expected);
}

TEST(YuvConvert, EveryColourMatchesThePlainFormula) {
    // All 2^24 colours under random alpha, in each form.
    constexpr int kWidth = 4096, kHeight = (1 << 24) / kWidth;
    std::mt19937 random(24);
    std::vector<uint32_t> pixels(size_t{kWidth} * kHeight);
    for (size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = static_cast<uint32_t>(i) | (random() << 24);
    }
    for (const YuvConversion& form : YuvConversions()) {
        EXPECT_EQ(CompareWithPlainFormula(form, pixels, kWidth, kHeight, kWidth), "");
    }
}

TEST(YuvConvert, RandomBlocksMatchThePlainFormula) {
    // Blocks of one corner colour (chroma exactly at the clamps), of mixed
    // corners (channel sums at 0, 255, 510, 765 and 1020) and of random bytes.
    constexpr int kWidth = 1024, kHeight = 1024;
    std::mt19937 random(709);
    std::vector<uint32_t> pixels(size_t{kWidth} * kHeight);
    const auto corner = [&] { return kCorners[random() % kCorners.size()]; };
    for (int y = 0; y < kHeight; y += 2) {
        for (int x = 0; x < kWidth; x += 2) {
            const uint32_t kind = random() % 4, flat = corner();
            for (const int at : {y * kWidth + x, y * kWidth + x + 1, (y + 1) * kWidth + x, (y + 1) * kWidth + x + 1}) {
                const uint32_t colour = kind == 0 ? flat : kind == 1 ? corner() : random() & 0xFFFFFFu;
                pixels[static_cast<size_t>(at)] = colour | (random() << 24);
            }
        }
    }
    for (const YuvConversion& form : YuvConversions()) {
        EXPECT_EQ(CompareWithPlainFormula(form, pixels, kWidth, kHeight, kWidth), "");
    }

    std::vector<uint8_t> out(static_cast<size_t>(Yuv420pSize(kWidth, kHeight)));
    ArgbToYuv420p(pixels.data(), kWidth, kHeight, kWidth, out);
    const auto chroma = std::span(out).subspan(size_t{kWidth} * kHeight);
    for (const uint8_t limit : {16, 240}) {
        EXPECT_NE(std::find(chroma.begin(), chroma.end(), limit), chroma.end()) << "no chroma sample at " << int{limit};
    }
}

TEST(YuvConvert, EveryWidthAndPitchMatchesThePlainFormula) {
    // Each even width up to past two steps of 32 columns, so every length of
    // tail after the whole steps of each form; pitches with padding that
    // must not leak in.
    std::mt19937 random(420);
    for (int width = 2; width <= 80; width += 2) {
        for (const int height : {2, 6}) {
            for (const int padding : {0, 3, 17}) {
                const int pitch = width + padding;
                std::vector<uint32_t> pixels(static_cast<size_t>(pitch) * height);
                for (uint32_t& pixel : pixels) {
                    pixel = random();
                }
                for (const YuvConversion& form : YuvConversions()) {
                    EXPECT_EQ(CompareWithPlainFormula(form, pixels, width, height, pitch), "");
                }
            }
        }
    }
}

TEST(YuvConvert, RowPairRangesTogetherGiveTheWholePicturesBytes) {
    // A picture split into ranges of row pairs as a pool would split it
    // (one range, equal ones, uneven ones, single pairs, an empty range),
    // converted range by range in a scrambled order into one buffer: every
    // form must give the whole conversion's bytes and write nothing past the
    // planes; and each range alone must write its own rows of the three
    // planes and leave every other byte as it was.
    struct Case {
        int width, height, pitch;
        std::vector<int> cuts;  // row pairs where a range ends, the last the picture's
    };
    const Case cases[] = {
        {64, 48, 64, {24}},
        {64, 48, 64, {6, 12, 18, 24}},
        {30, 14, 37, {1, 2, 5, 5, 7}},
        {2, 2, 2, {1}},
        {82, 10, 82, {1, 2, 3, 4, 5}},
    };
    std::mt19937 random(2024);
    for (const Case& c : cases) {
        std::vector<uint32_t> pixels(static_cast<size_t>(c.pitch) * c.height);
        for (uint32_t& pixel : pixels) pixel = random();
        const auto size = static_cast<size_t>(Yuv420pSize(c.width, c.height));
        for (const YuvConversion& form : YuvConversions()) {
            std::vector<uint8_t> whole(size);
            form.convert(pixels.data(), c.width, c.height, c.pitch, whole);
            for (const uint8_t guard : {uint8_t{0x00}, uint8_t{0xFF}}) {
                std::vector<uint8_t> parts(size + 64, guard);
                std::vector<std::pair<int, int>> ranges;
                for (size_t i = 0; i < c.cuts.size(); ++i) ranges.emplace_back(i == 0 ? 0 : c.cuts[i - 1], c.cuts[i]);
                std::reverse(ranges.begin(), ranges.end());
                std::rotate(ranges.begin(), ranges.begin() + static_cast<ptrdiff_t>(ranges.size() / 2), ranges.end());
                for (const auto& [first, end] : ranges) {
                    form.convertPairs(pixels.data(), c.width, c.height, c.pitch, std::span(parts).first(size), first, end);
                }
                EXPECT_TRUE(std::equal(whole.begin(), whole.end(), parts.begin()))
                    << form.name << " " << c.width << "x" << c.height << " in " << ranges.size() << " ranges";
                EXPECT_TRUE(std::all_of(parts.begin() + static_cast<ptrdiff_t>(size), parts.end(),
                                        [&](uint8_t b) { return b == guard; }))
                    << form.name << " wrote past the planes";
                // Each range alone: its own rows of the three planes, and no others.
                for (const auto& [first, end] : ranges) {
                    std::vector<uint8_t> one(size, guard);
                    form.convertPairs(pixels.data(), c.width, c.height, c.pitch, one, first, end);
                    const auto lumaSize = static_cast<size_t>(c.width) * c.height;
                    const auto chromaWidth = static_cast<size_t>(c.width / 2);
                    const auto chromaSize = chromaWidth * static_cast<size_t>(c.height / 2);
                    size_t wrong = 0;
                    for (size_t i = 0; i < size; ++i) {
                        const size_t row = i < lumaSize ? i / static_cast<size_t>(c.width) / 2
                                                        : (i - lumaSize) % chromaSize / chromaWidth;
                        const bool inside = row >= static_cast<size_t>(first) && row < static_cast<size_t>(end);
                        wrong += inside ? one[i] != whole[i] : one[i] != guard;
                    }
                    EXPECT_EQ(wrong, 0u) << form.name << " " << c.width << "x" << c.height << " pairs " << first
                                         << ".." << end;
                }
            }
        }
        // The entry point the video sink uses is the fastest form's.
        std::vector<uint8_t> whole(size), halves(size);
        ArgbToYuv420p(pixels.data(), c.width, c.height, c.pitch, whole);
        ArgbToYuv420pRows(pixels.data(), c.width, c.height, c.pitch, halves, c.height / 4, c.height / 2);
        ArgbToYuv420pRows(pixels.data(), c.width, c.height, c.pitch, halves, 0, c.height / 4);
        EXPECT_EQ(whole, halves) << c.width << "x" << c.height;
    }
}

TEST(FramePattern, NamesFramesAndRefusesEverythingButOneIntegerField) {
    struct Case {
        const char* pattern;
        int64_t number;
        const char* expected;
    };
    const Case cases[] = {
        {"frame%d.png", 7, "frame7.png"},        {"frame%04d.png", 7, "frame0007.png"},
        {"f%4d.png", 12, "f  12.png"},           {"100%%_%03d.png", 5, "100%_005.png"},
        {"%d.png", 123456, "123456.png"},        {"x%02d.png", 1234, "x1234.png"},
    };
    for (const Case& c : cases) {
        const auto pattern = FramePattern::Parse(c.pattern);
        ASSERT_TRUE(pattern.has_value()) << c.pattern;
        EXPECT_EQ(pattern->Format(c.number), c.expected);
    }
    EXPECT_FALSE(FramePattern::Parse("still.png").has_value());
    EXPECT_FALSE(FramePattern::Parse("100%%.png").has_value());
    for (const char* bad : {"%s.png", "%n.png", "%d%d.png", "%x.png", "%.png", "frame%", "%099d.png", "%-4d.png"}) {
        EXPECT_THROW(FramePattern::Parse(bad), HostError) << bad;
    }
}

TEST(VideoSink, StoppedBeforeTheFirstFrameLeavesNothing) {
    ScratchFolder folder;
    const FramePlan plan = PlanFrames(kDemoSampleRate, DemoMusic().FrameCount(), 30, 0, std::nullopt);
    {
        VideoSink sink(folder / "never.mp4",
                       VideoFormat{64, 48, 30, kDemoSampleRate, ChooseEncoding({}, "never.mp4"), {}, {}, {}, {}, {}, 1}, plan,
                       std::make_unique<DemoMusic>());
        EXPECT_FALSE(folder.Files().empty()) << "the temporary files exist while ffmpeg runs";
        EXPECT_NO_THROW(sink.Finish(0, true));
    }
    EXPECT_TRUE(folder.Files().empty());
}

// The chunks whose ffmpeg runs as a child of this process, by the number in
// the name of the file each writes.
std::vector<int> ChunksEncoding() {
    std::vector<int> chunks;
    const std::string parent = std::to_string(getpid());
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string pid, comm, state, ppid;
        if (!(stat >> pid >> comm >> state >> ppid) || ppid != parent) continue;
        std::ifstream cmdline(entry.path() / "cmdline");
        for (std::string arg; std::getline(cmdline, arg, '\0');) {
            const size_t at = arg.find("chunk-");
            if (at != std::string::npos) chunks.push_back(std::stoi(arg.substr(at + 6)));
        }
    }
    std::sort(chunks.begin(), chunks.end());
    return chunks;
}

// Each chunk's encoder is started before its first frame comes, so that its
// start-up is over by then, and none is started for a chunk past the video's
// end; a render stopped early ends the one started for nothing.
TEST(VideoSink, StartsEachChunksEncoderAheadOfItsFramesAndNoneBeyondTheLast) {
    struct Case {
        double seconds;         // at one frame a second, chunks of two frames at most
        int64_t framesWritten;  // before Finish
        // Before frame 0 and after each frame: the chunk taking frames, then
        // the one started ahead of its first frame (chunks before them may
        // still be encoding, or not).
        std::vector<std::vector<int>> encodingAfterFrame;
    };
    const Case cases[] = {
        {3, 3, {{0}, {0, 1}, {0, 1}, {1}}},          // chunks from frames 0 and 2
        {4, 4, {{0}, {0, 1}, {0, 1}, {1, 2}, {2}}},  // from 0, 2 and 3
        {1, 1, {{0}, {0}}},                          // a single chunk starts no other
        {5, 1, {{0}, {0, 1}}},                       // stopped early, its next chunk started for nothing
    };
    for (const Case& c : cases) {
        ScratchFolder folder;
        const FramePlan plan = PlanFrames(kDemoSampleRate, DemoMusic().FrameCount(), 1, 0, c.seconds);
        ASSERT_EQ(ChunkFrames(plan.fps, 64, 48), 2);
        VideoSink sink(folder / "out.mp4",
                       VideoFormat{64, 48, 1, kDemoSampleRate, ChooseEncoding({}, "out.mp4"), {}, {}, {}, {}, {}, 1}, plan,
                       std::make_unique<DemoMusic>());
        const std::vector<uint32_t> picture(64 * 48, 0xff336699u);
        std::vector<uint8_t> encoded;
        for (int64_t frame = 0; frame <= c.framesWritten; ++frame) {
            if (frame > 0) {
                sink.Encode(picture.data(), encoded);
                sink.Write(frame - 1, encoded);
            }
            const std::vector<int>& expected = c.encodingAfterFrame[static_cast<size_t>(frame)];
            std::vector<int> running = ChunksEncoding();
            std::erase_if(running, [&](int chunk) { return chunk < expected.front(); });
            EXPECT_EQ(running, expected) << c.seconds << " s, after " << frame << " frames";
        }
        sink.Finish(c.framesWritten, c.framesWritten < plan.frameCount);
        EXPECT_EQ(ChunksEncoding(), std::vector<int>{}) << c.seconds << " s: an encoder outlived the video";
        EXPECT_TRUE(std::filesystem::is_regular_file(folder / "out.mp4")) << c.seconds << " s";
    }
}

// The cut points decide the bytes, so they may follow the frame rate and size
// but nothing about the machine; large frames get shorter chunks so that the
// frames queued for them stay bounded.
TEST(VideoSink, ChunksLastTwoSecondsUnlessTheirPicturesGrowTooLarge) {
    struct Case {
        FrameRate fps;
        int width, height;
        int frames;
    };
    const Case ordinary[] = {
        {FrameRate(60), 1280, 720, 120},        {FrameRate(60), 1920, 1080, 120},
        {FrameRate(30000, 1001), 1920, 1080, 60}, {FrameRate(24), 1080, 1920, 48},
        {FrameRate(1), 96, 64, 2},
    };
    for (const Case& c : ordinary) {
        EXPECT_EQ(ChunkFrames(c.fps, c.width, c.height), c.frames) << c.width << "x" << c.height;
    }
    const int fourKFrames = ChunkFrames(FrameRate(60), 3840, 2160);
    EXPECT_LT(fourKFrames, 120);
    EXPECT_GT(fourKFrames, 1);
    // At that size the picture bytes, not the rate, set the length.
    EXPECT_EQ(ChunkFrames(FrameRate(120), 3840, 2160), fourKFrames);
    // A frame larger than the whole limit still makes a chunk of one.
    EXPECT_EQ(ChunkFrames(FrameRate(60), 16384, 16384), 1);
}

// The cut points decide the bytes, so they follow the video's length; the
// last stretch is cut shorter so that the last encoders finish soon after
// the last frame, but never into slivers.
TEST(VideoSink, CutsChunksOfTheLongestLengthAndShorterOnesAtTheEnd) {
    struct Case {
        int64_t frames;
        int chunkFrames;
        std::vector<int64_t> starts;
    };
    const Case cases[] = {
        // 25 s at 60 fps: ten chunks of two seconds, then a third of what
        // is left each time, the last two of about half a second.
        {1500, 120, {0, 120, 240, 360, 480, 600, 720, 840, 960, 1080, 1200, 1310, 1384, 1433, 1466}},
        {370, 40, {0, 40, 80, 120, 160, 200, 240, 280, 314, 336, 351}},
        {120, 120, {0, 50, 84}},  // the last 36 frames in one chunk, not 30 and 6
        {60, 120, {0, 30}},
        {59, 120, {0}},           // shorter than two of the shortest chunks
        {1, 120, {0}},
        {0, 120, {}},
        {5, 2, {0, 2, 4}},
        {4, 1, {0, 1, 2, 3}},     // chunks of one frame, as the largest pictures get
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ChunkStarts(c.frames, c.chunkFrames), c.starts) << c.frames << " frames, chunks of " << c.chunkFrames;
    }
}

// The queued frames are most of a video render's memory. They follow what the
// chunks in flight need, half a chunk each and a half more, and stop at a cap
// however many cores the machine has; a chunk must always fit, or the newest
// chunk could not fill while the one before it encodes.
TEST(VideoSink, QueuesWhatTheChunksInFlightNeedUnderACap) {
    const int64_t hd = Yuv420pSize(1920, 1080);
    const int64_t fourK = Yuv420pSize(3840, 2160);
    const int fourKChunk = ChunkFrames(FrameRate(60), 3840, 2160);
    const size_t cap = size_t{1536} << 20;
    struct Case {
        int64_t frameBytes;
        int chunkFrames;
        size_t chunks;
        size_t bytes;
    };
    const Case cases[] = {
        {hd, 120, 2, 180 * static_cast<size_t>(hd)},  // the fewest in flight: a chunk and a half
        {hd, 120, 5, 360 * static_cast<size_t>(hd)},  // 15 cores at four threads a chunk
        {hd, 120, 4, 300 * static_cast<size_t>(hd)},
        {hd, 60, 5, 180 * static_cast<size_t>(hd)},   // 29.97 fps: shorter chunks, fewer frames
        {fourK, fourKChunk, 5, static_cast<size_t>(3 * fourKChunk * fourK)},
        {hd, 120, 16, cap},                           // a machine of many cores is capped
    };
    for (const Case& c : cases) {
        const size_t bytes = QueuedFrameBytes(c.frameBytes, c.chunkFrames, c.chunks);
        EXPECT_EQ(bytes, c.bytes) << c.chunks << " chunks of " << c.chunkFrames << " frames";
        EXPECT_LE(bytes, cap);
        EXPECT_GE(bytes, std::min(cap, static_cast<size_t>(c.chunkFrames * c.frameBytes)));
    }
}
