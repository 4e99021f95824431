// The fast plot, line, fade and projection against their first forms, call
// by call. The reference sources are compiled into this test inside a namespace of their
// own, so both forms run on the same frame target (gState) side by side.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "host/system/worker_pool.h"
#include "plugin_state/frame_tasks.h"
#include "raster/raster.h"
// Outside the namespace below: the reference projection calls these.
#include "reference/scene/power.h"
#include "maths/maths.h"
#include "scene/scene.h"
#include "../test_frame.h"

namespace reference {
#include "reference/raster/plot.cpp"
#include "reference/raster/draw_line.cpp"
#include "reference/scene/fade_frame.cpp"
#include "reference/scene/projection.cpp"
}  // namespace reference

namespace {

struct Line {
    int32_t x0, y0, x1, y1;
};

std::ostream& operator<<(std::ostream& out, const Line& line) {
    return out << "line (" << line.x0 << ", " << line.y0 << ")-(" << line.x1 << ", " << line.y1 << ")";
}

// Draws every line in turn with the given form into a frame that starts as a
// copy of start, so the order of the plots shows in the blended result.
template <typename Draw>
std::vector<uint32_t> Drawn(const TestFrame& start, const std::vector<Line>& lines, uint32_t color, Draw draw) {
    TestFrame frame = start;
    frame.Target();
    for (const Line& line : lines) draw(line.x0, line.y0, line.x1, line.y1, color);
    EXPECT_TRUE(frame.OutsideIntact());
    return frame.Words();
}

TestFrame RandomFrame(std::mt19937& random, int width, int height, int pitch) {
    TestFrame frame(width, height, pitch);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) frame.At(x, y) = static_cast<uint32_t>(random());
    return frame;
}

int32_t Between(std::mt19937& random, int64_t low, int64_t high) {
    return static_cast<int32_t>(std::uniform_int_distribution<int64_t>(low, high)(random));
}

// Lines of every kind: inside, crossing an edge, wholly outside, straight,
// diagonal, steep and shallow, and with end points far away (up to 2^18 from
// the frame, as far as the reference's whole walk stays quick).
Line RandomLine(std::mt19937& random, int width, int height) {
    const int32_t reach = std::array<int32_t, 4>{4, 40, 5000, 1 << 18}[random() % 4];
    const auto x = [&] { return Between(random, -reach, width + reach); };
    const auto y = [&] { return Between(random, -reach, height + reach); };
    Line line = {x(), y(), x(), y()};
    switch (random() % 6) {
        case 0: line.y1 = line.y0; break;                   // horizontal
        case 1: line.x1 = line.x0; break;                   // vertical
        case 2: line.y1 = line.y0 + (line.x1 - line.x0); break;  // diagonal down
        case 3: line.y1 = line.y0 - (line.x1 - line.x0); break;  // diagonal up
        default: break;
    }
    return line;
}

TEST(RasterIdentityTest, BlendMatchesForEveryPairOfChannelValues) {
    TestFrame frame(1, 1);
    frame.Target();
    std::mt19937 random(7);
    for (uint32_t old = 0; old < 256; ++old) {
        for (uint32_t color = 0; color < 256; ++color) {
            // Each byte position once, the other bytes random.
            const int shift = static_cast<int>(8 * ((old + color) % 4));
            const uint32_t noise = static_cast<uint32_t>(random()) & ~(0xFFu << shift);
            const uint32_t oldWord = old << shift | noise;
            const uint32_t colorWord = color << shift | (static_cast<uint32_t>(random()) & ~(0xFFu << shift));
            frame.At(0, 0) = oldWord;
            reference::BlendPixel(0, 0, colorWord);
            const uint32_t expected = frame.At(0, 0);
            frame.At(0, 0) = oldWord;
            BlendPixel(0, 0, colorWord);
            ASSERT_EQ(frame.At(0, 0), expected) << std::hex << oldWord << " + " << colorWord;
        }
    }
}

TEST(RasterIdentityTest, RandomLinesPlotTheSamePixelsInTheSameOrder) {
    struct Size {
        int width, height, pitch;
    };
    const Size sizes[] = {{1, 1, 1}, {2, 3, 7}, {17, 9, 17}, {64, 48, 100}, {333, 211, 340}, {0, 5, 4}, {5, 0, 5}};
    std::mt19937 random(2024);
    for (const Size& size : sizes) {
        const TestFrame start = RandomFrame(random, size.width, size.height, size.pitch);
        for (int batch = 0; batch < 25; ++batch) {
            std::vector<Line> lines(20);
            for (Line& line : lines) line = RandomLine(random, size.width, size.height);
            const uint32_t color = static_cast<uint32_t>(random());
            const auto expected = Drawn(start, lines, color, reference::DrawLine);
            const auto actual = Drawn(start, lines, color, DrawLine);
            if (actual != expected) {
                // Find the first line that differs on its own, for the message.
                for (const Line& line : lines) {
                    ASSERT_EQ(Drawn(start, {line}, color, DrawLine), Drawn(start, {line}, color, reference::DrawLine))
                        << line << " in a " << size.width << " x " << size.height << " frame";
                }
                FAIL() << "the lines differ only together";
            }
        }
    }
}

// End points whose walk the reference would take billions of steps for: the
// pixels that land in the frame are worked out here from the definition, one
// step per column or row of the frame.
TEST(RasterIdentityTest, LinesWithExtremeEndPointsPlotOnlyWhatFallsInTheFrame) {
    const Line lines[] = {
        {INT32_MIN, 5, INT32_MAX, 7},
        {INT32_MAX, 20, INT32_MIN, 3},
        {-2000000000, -1000000000, 2000000000, 1000000000},
        {10, INT32_MIN, 12, INT32_MAX},
        {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX},  // the diagonal through the corner
        {INT32_MIN, 0, INT32_MAX, 0},
        {3, INT32_MAX, 3, INT32_MIN},
        {INT32_MAX, INT32_MAX, INT32_MAX - 3, INT32_MAX - 1},
        {-16777219, 4, 16777219, 6},  // minor starts beyond what a float holds exactly
    };
    for (const Line& line : lines) {
        TestFrame frame(40, 30, 44);
        frame.Target();
        DrawLine(line.x0, line.y0, line.x1, line.y1, kWhite);

        Line walk = line;
        const int64_t adx = std::llabs(static_cast<int64_t>(walk.x0) - walk.x1);
        const int64_t ady = std::llabs(static_cast<int64_t>(walk.y0) - walk.y1);
        const bool majorIsX = adx > ady;
        if (majorIsX ? walk.x1 < walk.x0 : walk.y1 < walk.y0) {
            std::swap(walk.x0, walk.x1);
            std::swap(walk.y0, walk.y1);
        }
        const int64_t steps = majorIsX ? adx : ady;
        const int64_t minorDelta = majorIsX ? int64_t{walk.y1} - walk.y0 : int64_t{walk.x1} - walk.x0;
        const float slope = static_cast<float>(static_cast<double>(minorDelta) / static_cast<double>(steps));
        const float minorStart = static_cast<float>(majorIsX ? walk.y0 : walk.x0);
        const int64_t majorStart = majorIsX ? walk.x0 : walk.y0;
        PixelSet expected;
        for (int64_t major = 0; major < (majorIsX ? 40 : 30); ++major) {
            const int64_t k = major - majorStart;
            if (k < 0 || k > steps) continue;
            const int32_t minor = TruncateToInt32(static_cast<double>(k) * slope + static_cast<double>(minorStart));
            const int x = static_cast<int>(majorIsX ? major : minor), y = static_cast<int>(majorIsX ? minor : major);
            if (x >= 0 && x < 40 && y >= 0 && y < 30) expected.insert({x, y});
        }
        EXPECT_EQ(frame.PixelsNot(0), expected) << line;
        EXPECT_EQ(frame.PixelsEqual(kWhiteOnceOnBlack), expected) << line;
        EXPECT_TRUE(frame.OutsideIntact()) << line;
    }
}

// A line of a batch with its own colour, so that the order of the blends
// in a pixel shows in the result.
struct ColoredLine {
    Line line;
    uint32_t color;
};

void LinesOf(const void* job, int32_t first, int32_t count, LineEnds* out) {
    const auto& lines = *static_cast<const std::vector<ColoredLine>*>(job);
    for (int32_t i = first; i < first + count; ++i) {
        const ColoredLine& l = lines[static_cast<size_t>(i)];
        *out++ = {l.line.x0, l.line.y0, l.line.x1, l.line.y1, l.color};
    }
}

void RunLastFirst(void*, int32_t count, GridwhirlTask task, void* job) {
    for (int32_t i = count; i-- > 0;) task(job, i);
}

// The batch drawn band by band against the reference drawing its lines one
// after another, on the same start picture: on one thread, on a pool of
// three workers, and with its tasks taken last first. With a fade, the
// reference fades the frame first; the batch is handed the fade once it is
// open, as a frame hands it, and may fade each band before its lines.
void ExpectBatchMatchesLinesInTurn(const TestFrame& start, const std::vector<ColoredLine>& lines,
                                   const char* what, int32_t fade = 0) {
    gState.fadeoutSpeed = fade;
    TestFrame expected = start;
    expected.Target();
    reference::FadeFrame();
    for (const ColoredLine& l : lines) reference::DrawLine(l.line.x0, l.line.y0, l.line.x1, l.line.y1, l.color);
    static WorkerPool pool(3);
    struct Lender {
        const char* name;
        GridwhirlParallelFor run;
        void* pool;
    };
    const Lender lenders[] = {{"one thread", nullptr, nullptr},
                              {"three workers", &WorkerPool::Run, &pool},
                              {"tasks last first", RunLastFirst, nullptr}};
    for (const Lender& lender : lenders) {
        LendParallelFor(lender.run, lender.pool);
        TakeFrameWorkers();
        TestFrame actual = start;
        actual.Target();
        OpenLineBatch();
        FadeFrame();
        QueueLines(static_cast<int32_t>(lines.size()), LinesOf, &lines);
        DrawLineBatch();
        ForgetParallelFor();
        EXPECT_TRUE(actual.OutsideIntact()) << what << ", " << lender.name << ", fade " << fade;
        if (actual.Words() == expected.Words()) continue;
        for (int y = 0; y < start.Height(); ++y) {
            for (int x = 0; x < start.Width(); ++x) {
                ASSERT_EQ(actual.At(x, y), expected.At(x, y))
                    << what << ", " << lender.name << ", fade " << fade << ": first difference at (" << x << ", " << y << ") in a "
                    << start.Width() << " x " << start.Height() << " frame, pitch " << start.Pitch();
            }
        }
    }
}

TEST(RasterIdentityTest, BatchDrawnByBandsGivesEveryPixelTheSameBlendsInTheSameOrder) {
    struct Case {
        int width, height, pitch;
        int lines;
        const char* what;
    };
    // Heights around the band size and far past the largest band count;
    // pitches with padding; frames with no pixel at all.
    const Case cases[] = {
        {1, 1, 1, 50, "a single pixel"},
        {17, 9, 17, 400, "less than one band"},
        {64, 31, 70, 400, "one band less a row"},
        {64, 33, 64, 400, "one band and a row"},
        {97, 200, 101, 1500, "several bands"},
        {333, 211, 340, 2000, "many lines over many bands"},
        {40, 1000, 45, 1500, "tall"},
        {5, 40000, 7, 300, "taller than the largest band count at the usual band height"},
        {300, 2, 300, 300, "two rows"},
        {0, 5, 4, 50, "no columns"},
        {5, 0, 5, 50, "no rows"},
    };
    // The last two trials fade first: by bands, then line by line; the
    // fade of 255 clears.
    constexpr int32_t kFadeOfTrial[] = {0, 0, 37, 255};
    std::mt19937 random(31337);
    for (const Case& c : cases) {
        for (int trial = 0; trial < 4; ++trial) {
            // A batch of dots first makes the next batch draw line by line
            // on one thread, as a frame after a silent one does (with
            // workers it keeps its bands); a batch of long lines brings the
            // bands back.
            const bool afterShortLines = trial % 2 == 1;
            const Line previousLine = afterShortLines ? Line{5, 5, 5, 5} : Line{0, 0, 63, 63};
            ExpectBatchMatchesLinesInTurn(RandomFrame(random, 64, 64, 64),
                                          std::vector<ColoredLine>(100, ColoredLine{previousLine, kWhite}),
                                          "the batch before");
            const TestFrame start = RandomFrame(random, c.width, c.height, c.pitch);
            std::vector<ColoredLine> lines(static_cast<size_t>(c.lines));
            for (ColoredLine& l : lines) {
                l.line = RandomLine(random, c.width, c.height);
                if (random() % 8 == 0) l.line.x1 = l.line.x0, l.line.y1 = l.line.y0;  // a dot
                l.color = static_cast<uint32_t>(random());
            }
            ExpectBatchMatchesLinesInTurn(start, lines, c.what, kFadeOfTrial[trial]);
        }
    }
}

// The frames one thread draws line by line as they come (after a batch of
// short lines; a small frame of few lines) still go to the workers when a
// host lends them: there the bands are what lets the lines be drawn at once.
// Tasks are counted by a lender that runs them in turn.
int32_t gLentTasks = 0;

void CountThenRunInTurn(void*, int32_t count, GridwhirlTask task, void* job) {
    gLentTasks += count;
    for (int32_t i = 0; i < count; ++i) task(job, i);
}

TEST(RasterIdentityTest, BatchesOneThreadDrawsInTurnGoToLentWorkers) {
    struct Case {
        int width, height;
        Line previous;  // the line of the batch before, a hundred times
        int lines;
        int maxReach;  // of this batch's lines
        const char* what;
    };
    const Case cases[] = {
        {1280, 1024, {5, 5, 6, 6}, 3000, 6, "after short lines on a large frame"},
        {320, 240, {0, 0, 300, 200}, 2000, 200, "a small frame of few lines"},
    };
    std::mt19937 random(2718);
    for (const Case& c : cases) {
        std::vector<ColoredLine> lines(static_cast<size_t>(c.lines));
        for (ColoredLine& l : lines) {
            const int32_t x = Between(random, 0, c.width - 1), y = Between(random, 0, c.height - 1);
            l.line = {x, y, x + Between(random, -c.maxReach, c.maxReach), y + Between(random, -c.maxReach, c.maxReach)};
            l.color = static_cast<uint32_t>(random());
        }
        const std::vector<ColoredLine> before(100, ColoredLine{c.previous, kWhite});
        TestFrame frame = RandomFrame(random, c.width, c.height, c.width);
        frame.Target();
        LendParallelFor(CountThenRunInTurn, nullptr);
        const std::vector<ColoredLine>* const batches[] = {&before, &lines};
        for (const std::vector<ColoredLine>* batch : batches) {
            gLentTasks = 0;
            TakeFrameWorkers();
            OpenLineBatch();
            QueueLines(static_cast<int32_t>(batch->size()), LinesOf, batch);
            DrawLineBatch();
        }
        ForgetParallelFor();
        // Set-up tasks of 512 lines, then the bands: at least one task
        // beyond the set-up's (drawn in turn, none at all).
        EXPECT_GT(gLentTasks, (c.lines + 511) / 512) << c.what << ": the lines were not handed to the workers";
        // And the pixels are those of the lines drawn in turn, either way.
        ExpectBatchMatchesLinesInTurn(RandomFrame(random, c.width, c.height, c.width), before, "the batch before");
        ExpectBatchMatchesLinesInTurn(RandomFrame(random, c.width, c.height, c.width + 1), lines, c.what);
    }
}

// A grid's worth of lines and more: the queue fills and is drawn while the
// batch goes on, and lines crossing every band overflow the bands' lists, so
// that batch is drawn line by line; both keep the order.
TEST(RasterIdentityTest, BatchBeyondItsQueueOrItsBandListsKeepsTheOrder) {
    std::mt19937 random(4242);
    struct Case {
        int width, height, lines;
        bool fullHeight;
        const char* what;
    };
    const Case cases[] = {
        {200, 150, 3 * 128 * 128 + 5000, false, "more lines than the queue holds"},
        {16, 2048, 40000, true, "more band entries than the lists hold"},
    };
    for (const Case& c : cases) {
        const TestFrame start = RandomFrame(random, c.width, c.height, c.width + 3);
        std::vector<ColoredLine> lines(static_cast<size_t>(c.lines));
        for (ColoredLine& l : lines) {
            l.line = c.fullHeight ? Line{Between(random, -2, c.width + 1), -1, Between(random, -2, c.width + 1), c.height}
                                  : Line{Between(random, -5, c.width + 5), Between(random, -5, c.height + 5),
                                         Between(random, -5, c.width + 5), Between(random, -5, c.height + 5)};
            l.color = static_cast<uint32_t>(random());
        }
        // After long lines, so that this batch goes by bands.
        ExpectBatchMatchesLinesInTurn(RandomFrame(random, 64, 64, 64),
                                      std::vector<ColoredLine>(100, ColoredLine{{0, 0, 63, 63}, kWhite}),
                                      "the batch before");
        ExpectBatchMatchesLinesInTurn(start, lines, c.what);
        // The fade goes with the first drawing of the queue, or before the
        // lines drawn one by one, and only once.
        ExpectBatchMatchesLinesInTurn(start, lines, c.what, 90);
    }
}

// A pass over the rows goes to the batch only while it can run it ahead of
// every line: a batch drawn by bands with nothing queued yet.
TEST(RasterIdentityTest, BatchTakesARowPassOnlyBeforeItsFirstLine) {
    static WorkerPool pool(2);
    std::mt19937 random(77);
    const std::vector<ColoredLine> longLines(100, ColoredLine{{0, 0, 63, 63}, kWhite});
    const std::vector<ColoredLine> dots(100, ColoredLine{{5, 5, 5, 5}, kWhite});
    // On one thread a small frame after a batch of dots draws its lines in
    // turn; with workers it goes by bands.
    struct Case {
        bool workers;
        const std::vector<ColoredLine>* batchBefore;
        bool open;
        int32_t linesFirst;
        bool taken;
        const char* what;
    };
    const Case cases[] = {
        {true, &longLines, true, 0, true, "a fresh batch by bands"},
        {true, &dots, true, 0, true, "a fresh batch by bands after dots"},
        {true, &longLines, true, 1, false, "a batch by bands after a line"},
        {false, &dots, true, 0, false, "a batch drawn line by line"},
        {true, &longLines, false, 0, false, "no batch open"},
    };
    const auto ignoreRows = [](const void*, int32_t, int32_t) {};
    for (const Case& c : cases) {
        LendParallelFor(c.workers ? &WorkerPool::Run : nullptr, c.workers ? &pool : nullptr);
        TakeFrameWorkers();
        TestFrame frame = RandomFrame(random, 64, 64, 64);
        frame.Target();
        OpenLineBatch();
        QueueLines(static_cast<int32_t>(c.batchBefore->size()), LinesOf, c.batchBefore);
        DrawLineBatch();
        if (c.open) OpenLineBatch();
        QueueLines(c.linesFirst, LinesOf, &longLines);
        EXPECT_EQ(LeaveRowsToLineBatch(ignoreRows, nullptr), c.taken) << c.what;
        if (c.open) DrawLineBatch();
        ForgetParallelFor();
    }
}

TEST(RasterIdentityTest, FadeMatchesForEveryAmount) {
    std::mt19937 random(99);
    TestFrame start = RandomFrame(random, 67, 5, 80);
    // Every channel value against every amount: the first 256 pixels of the
    // rows run through 0..255 in each channel at once.
    for (int i = 0; i < 67 * 5; ++i) {
        const uint32_t value = static_cast<uint32_t>(i % 256);
        if (i < 256) start.At(i % 67, i / 67) = value * 0x01010101u;
    }
    for (int32_t amount = 0; amount <= 256; ++amount) {
        gState.fadeoutSpeed = amount;
        TestFrame expected = start;
        expected.Target();
        reference::FadeFrame();
        TestFrame actual = start;
        actual.Target();
        FadeFrame();
        ASSERT_EQ(actual.Words(), expected.Words()) << "fadeoutSpeed " << amount;
    }
    gState.fadeoutSpeed = 32;
    for (const auto& [width, height] : {std::pair{0, 3}, std::pair{3, 0}, std::pair{-2, 3}}) {
        TestFrame empty(width < 0 ? 0 : width, height, 4);
        empty.Target();
        gState.width = width;
        FadeFrame();
        EXPECT_TRUE(empty.OutsideIntact()) << width << " x " << height;
    }
}

// Every node of grids of several sizes, at angles from the first frame's to
// those of a long session, with heights from flat to far beyond any the
// spectrum gives (where the 32-bit differences wrap).
TEST(RasterIdentityTest, ProjectionMatchesForEveryNodeAndFloorPoint) {
    struct ProjectionCase {
        int32_t resolution;
        double spinDegrees;
    };
    const ProjectionCase cases[] = {
        {2, 0.0}, {3, 0.5}, {32, 33.5}, {40, 359.95}, {128, 4.95 * 100000}, {17, -7.25},
    };
    std::mt19937 random(2024);
    auto fast = std::make_unique<ProjectedGrid>();
    auto plain = std::make_unique<ProjectedGrid>();
    for (const ProjectionCase& c : cases) {
        ResetPluginState();
        gState.resolution = c.resolution;
        gState.spinAngle = c.spinDegrees;
        gState.bottomLines = 1;
        gState.width = 1024;
        LayoutGrid(true);
        for (int32_t i = 0; i < c.resolution; ++i) {
            for (int32_t j = 0; j < c.resolution; ++j) {
                const int32_t kind = static_cast<int32_t>(random() % 8);
                gState.nodes[i][j].y = kind == 0   ? 0
                                       : kind == 1 ? INT32_MIN
                                       : kind == 2 ? INT32_MAX
                                                   : -Between(random, 0, 600);
            }
        }
        ProjectGrid(*fast);
        reference::ProjectGrid(*plain);
        for (int32_t i = 0; i < c.resolution; ++i) {
            for (int32_t j = 0; j < c.resolution; ++j) {
                const ProjectedPoint f = fast->nodes[i][j], p = plain->nodes[i][j];
                const ProjectedPoint ff = fast->floors[i][j], pf = plain->floors[i][j];
                ASSERT_TRUE(f.px == p.px && f.py == p.py && ff.px == pf.px && ff.py == pf.py)
                    << "resolution " << c.resolution << " spin " << c.spinDegrees << " node [" << i << "][" << j
                    << "] height " << gState.nodes[i][j].y << ": fast (" << f.px << ", " << f.py << ") floor ("
                    << ff.px << ", " << ff.py << "), reference (" << p.px << ", " << p.py << ") floor (" << pf.px
                    << ", " << pf.py << ")";
            }
        }
    }
}

}  // namespace
