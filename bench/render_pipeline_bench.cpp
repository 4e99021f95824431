// The host's per-frame work outside the plug-in: the colour conversion that
// replaced ffmpeg's own, and the two analysers. The whole pipeline, ffmpeg
// included, is measured by bench/render-pipeline.sh.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "host/spectrum/spectrum_analyser.h"
#include "host/output/tests/yuv_reference.h"
#include "host/output/video/yuv_convert.h"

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

// Each form of the host's conversion (the last is the one it uses) against
// the plain formula they all equal, which this file compiles with the same
// flags and optimisation.
void ArgbToYuv(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    const int64_t form = state.range(2) - 1;  // -1: the plain formula
    const std::vector<uint32_t> pixels = TestPicture(width, height);
    std::vector<uint8_t> out(static_cast<size_t>(Yuv420pSize(width, height)));
    const auto convert = form < 0 ? plain_yuv::ArgbToYuv420p : YuvConversions()[static_cast<size_t>(form)].convert;
    state.SetLabel(form < 0 ? "baseline: the plain formula, same flags"
                            : std::string("ArgbToYuv420p, ") + YuvConversions()[static_cast<size_t>(form)].name);
    for (auto _ : state) {
        convert(pixels.data(), width, height, width, out);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    const double pixelCount = static_cast<double>(state.iterations()) * width * height;
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    // Seconds per pixel, which the table prints with its prefix (ns).
    state.counters["per_pixel"] = benchmark::Counter(pixelCount, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
void ArgbToYuvSizesAndForms(benchmark::internal::Benchmark* benchmark) {
    const auto forms = static_cast<int64_t>(YuvConversions().size());
    benchmark->ArgNames({"width", "height", "form"});
    for (const auto& [width, height] : {std::pair{1280, 720}, {1920, 1080}, {3840, 2160}}) {
        for (int64_t form = 0; form <= forms; ++form) {
            benchmark->Args({width, height, form});
        }
    }
}
BENCHMARK(ArgbToYuv)->Apply(ArgbToYuvSizesAndForms)->Unit(benchmark::kMillisecond);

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
