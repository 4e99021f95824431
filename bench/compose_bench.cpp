// What the composition stage costs a frame at 1080p, each job against the
// plain form of the same step: copying the plug-in's frame as it is (what a
// render without composition does with it). Run on one thread, as a render
// runs the glow and the layout on each encoder thread at once; the ones
// named OnPool run in bands of rows on a pool of kPoolWorkers, as a render
// brings the supersampled frame down on the plug-in's pool (their times are
// wall-clock: the pool's threads are not the timed thread).
//   Copy1080p                   baseline: the plug-in's 1920x1080 frame copied
//   Downsample4KTo1080p/OneThread  --supersample 2: a 3840x2160 frame filtered down
//   Downsample4KTo1080p/OnPool  the same in bands on the pool
//   Glow1080p                   --glow on a 1920x1080 frame
//   ComposePublishFull/OneThread   --look publish --layout full with text: all of it
//   ComposePublishFull/OnPool   the same in bands on the pool
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "host/compose/compose.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kPoolWorkers = 4;

// Thin bright lines on black, as the plug-in draws them: every 24th row
// and column lit, and a scatter of points.
std::vector<uint32_t> LinesFrame(int width, int height) {
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height, 0xFF000000u);
    std::mt19937 random(7);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (x % 24 == 0 || y % 24 == 0 || random() % 97 == 0) pixels[static_cast<size_t>(y) * width + x] = 0xFFB0E090u;
        }
    }
    return pixels;
}

void Copy1080p(benchmark::State& state) {
    const std::vector<uint32_t> frame = LinesFrame(kWidth, kHeight);
    std::vector<uint32_t> out(frame.size());
    for (auto _ : state) {
        std::memcpy(out.data(), frame.data(), frame.size() * sizeof(uint32_t));
        benchmark::DoNotOptimize(out.data());
    }
}

// workers 1: on the calling thread alone.
void Downsample4KTo1080p(benchmark::State& state, int workers) {
    const std::vector<uint32_t> frame = LinesFrame(2 * kWidth, 2 * kHeight);
    std::vector<uint32_t> out(static_cast<size_t>(kWidth) * kHeight);
    WorkerPool pool(workers);
    const RowBands bands = workers > 1 ? RowBands(&pool) : RowBands();
    for (auto _ : state) {
        Downsample(frame.data(), kWidth, kHeight, out.data(), bands);
        benchmark::DoNotOptimize(out.data());
    }
}

void Glow1080p(benchmark::State& state) {
    const std::vector<uint32_t> frame = LinesFrame(kWidth, kHeight);
    std::vector<uint32_t> out(frame.size());
    GlowScratch scratch;
    for (auto _ : state) {
        std::memcpy(out.data(), frame.data(), frame.size() * sizeof(uint32_t));
        AddGlow(out.data(), kWidth, kHeight, scratch);
        benchmark::DoNotOptimize(out.data());
    }
}

void ComposePublishFull(benchmark::State& state, int workers) {
    ComposeOptions options;
    options.supersample = kSupersampleFactor;
    options.glow = true;
    options.layout = LayoutName::kFull;
    options.title = "A title of some length";
    options.artist = "An artist";
    const Composition composition = Composition::Prepare(options, kWidth, kHeight, MusicFacts{});
    const std::vector<uint32_t> frame = LinesFrame(composition.LandscapeWidth(), composition.LandscapeHeight());
    std::vector<uint32_t> out;
    Composition::Scratch scratch;
    WorkerPool pool(workers);
    const RowBands bands = workers > 1 ? RowBands(&pool) : RowBands();
    for (auto _ : state) {
        composition.Compose(frame.data(), out, scratch, bands);
        benchmark::DoNotOptimize(out.data());
    }
}

}  // namespace

BENCHMARK(Copy1080p)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Downsample4KTo1080p, OneThread, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Downsample4KTo1080p, OnPool, kPoolWorkers)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Glow1080p)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ComposePublishFull, OneThread, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ComposePublishFull, OnPool, kPoolWorkers)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
