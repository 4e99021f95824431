// The host's per-frame work outside the plug-in: the colour conversion that
// replaced ffmpeg's own, and the two analysers. The whole pipeline, ffmpeg
// included, is measured by bench/render-pipeline.sh.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "host/spectrum_analyser.h"
#include "host/tests/yuv_reference.h"
#include "host/yuv_convert.h"

namespace {

// A frame like the plug-in's: mostly dark, with scattered light lines.
std::vector<uint32_t> TestPicture(int width, int height) {
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
    uint32_t state = 1;
    for (uint32_t& pixel : pixels) {
        state = state * 214013u + 2531011u;
        pixel = (state >> 16) % 8 == 0 ? 0xFF000000u | (state & 0xFFFFFFu) : 0xFF000000u | ((state >> 8) & 0x0F0F0Fu);
    }
    return pixels;
}

// The conversion the host uses against the plain formula it must equal,
// which this file compiles with the same flags and optimisation.
void ArgbToYuv(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    const bool plain = state.range(2) == 0;
    const std::vector<uint32_t> pixels = TestPicture(width, height);
    std::vector<uint8_t> out(static_cast<size_t>(Yuv420pSize(width, height)));
    state.SetLabel(plain ? "baseline: the plain formula, same flags" : "ArgbToYuv420p");
    for (auto _ : state) {
        if (plain) {
            plain_yuv::ArgbToYuv420p(pixels.data(), width, height, width, out);
        } else {
            ArgbToYuv420p(pixels.data(), width, height, width, out);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    const double pixelCount = static_cast<double>(state.iterations()) * width * height;
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    // Seconds per pixel, which the table prints with its prefix (ns).
    state.counters["per_pixel"] = benchmark::Counter(pixelCount, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(ArgbToYuv)
    ->ArgNames({"width", "height", "fast"})
    ->ArgsProduct({{1280}, {720}, {0, 1}})
    ->ArgsProduct({{1920}, {1080}, {0, 1}})
    ->ArgsProduct({{3840}, {2160}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

void StereoSpectrumFill(benchmark::State& state) {
    std::vector<float> interleaved(2 * 48000);
    for (size_t i = 0; i < interleaved.size(); ++i) {
        interleaved[i] = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 440.0 * static_cast<double>(i / 2) / 48000));
    }
    AnalyserOptions options;
    options.scale = static_cast<SpectrumScale>(state.range(0));
    StereoSpectrum spectrum(options);
    state.SetLabel(options.scale == SpectrumScale::kLog ? "log: 4096 samples, 16384-point FFT" : "linear: 512 samples");
    AudioFrame frame{};
    const int64_t first = spectrum.WindowFrames();
    int64_t end = first;
    for (auto _ : state) {
        spectrum.Fill({interleaved, 0, 48000}, end, 0, frame);
        benchmark::DoNotOptimize(frame.spectrum);
        end = end + 800 < 48000 ? end + 800 : first;
    }
}
BENCHMARK(StereoSpectrumFill)
    ->Arg(static_cast<int>(SpectrumScale::kLinear))
    ->Arg(static_cast<int>(SpectrumScale::kLog))
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
