// Byte frequency data as the Web Audio AnalyserNode defines it, so that the
// planned browser build, fed the same audio, draws the same pictures.
#include "host/spectrum_analyser.h"

#include <kissfft/kiss_fftr.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <cstdio>

#include "host/host_error.h"

namespace {

constexpr double kBlackmanAlpha = 0.16;

// Dividing by the full 512 rather than 511 makes the window periodic: it is 0 at index 0 (0.42 -
// 0.5 + 0.08) and peaks at 1 at index 256.
std::array<float, kAnalyserWindow> BlackmanWindow() {
    constexpr double a0 = 0.5 * (1 - kBlackmanAlpha);
    constexpr double a1 = 0.5;
    constexpr double a2 = 0.5 * kBlackmanAlpha;
    std::array<float, kAnalyserWindow> window{};
    for (int i = 0; i < kAnalyserWindow; ++i) {
        const double x = static_cast<double>(i) / kAnalyserWindow;
        window[i] = static_cast<float>(a0 - a1 * std::cos(2 * std::numbers::pi * x) +
                                       a2 * std::cos(4 * std::numbers::pi * x));
    }
    return window;
}

uint8_t DecibelsToByte(double magnitude, const AnalyserOptions& options) {
    // Written as a negated test so that NaN also gives 0.
    if (!(magnitude > 0)) return 0;  // silence is minus infinity decibels
    const double decibels = 20 * std::log10(magnitude);
    const double scaled = 255 * (decibels - options.minDb) / (options.maxDb - options.minDb);
    // The clamp must precede the cast, since converting an out-of-range double to uint8_t is
    // undefined. With -100..-30 dB, a magnitude of 0.001 is -60 dB, scales to 145.7 and truncates
    // to 145.
    return static_cast<uint8_t>(std::clamp(scaled, 0.0, 255.0));
}

}  // namespace

struct SpectrumAnalyser::Fft {
    kiss_fftr_cfg config = nullptr;
    std::array<kiss_fft_scalar, kAnalyserWindow> input{};
    // A real transform of 512 samples yields 257 values, both end frequencies included.
    std::array<kiss_fft_cpx, kAnalyserWindow / 2 + 1> output{};

    Fft() : config(kiss_fftr_alloc(kAnalyserWindow, 0, nullptr, nullptr)) {
        if (config == nullptr) throw HostError("cannot set up the spectrum FFT: out of memory");
    }
    ~Fft() { kiss_fftr_free(config); }
    // The struct owns config, so a copy would free it twice.
    Fft(const Fft&) = delete;
    Fft& operator=(const Fft&) = delete;
};

SpectrumAnalyser::SpectrumAnalyser(AnalyserOptions options)
    : options_(options), fft_(std::make_unique<Fft>()), window_(BlackmanWindow()) {
    char text[128];
    // Equal limits would make DecibelsToByte divide by zero; the negated form rejects NaN too.
    if (!(options.minDb < options.maxDb)) {
        std::snprintf(text, sizeof text, "spectrum range: --min-db %g must be below --max-db %g", options.minDb,
                      options.maxDb);
        throw HostError(text);
    }
    if (!(options.smoothing >= 0 && options.smoothing <= 1)) {
        std::snprintf(text, sizeof text, "spectrum smoothing %g lies outside 0..1", options.smoothing);
        throw HostError(text);
    }
}

// Defaulted here, where Fft is complete, as unique_ptr needs to delete it. A moved-from analyser
// holds no Fft and must not analyse again.
SpectrumAnalyser::SpectrumAnalyser(SpectrumAnalyser&&) noexcept = default;
SpectrumAnalyser& SpectrumAnalyser::operator=(SpectrumAnalyser&&) noexcept = default;
SpectrumAnalyser::~SpectrumAnalyser() = default;

void SpectrumAnalyser::Analyse(std::span<const float, kAnalyserWindow> lastSamples,
                               std::span<uint8_t, kAnalyserBins> bytesOut) {
    for (int i = 0; i < kAnalyserWindow; ++i) fft_->input[i] = lastSamples[i] * window_[i];
    kiss_fftr(fft_->config, fft_->input.data(), fft_->output.data());

    const double keep = options_.smoothing;
    for (int bin = 0; bin < kAnalyserBins; ++bin) {
        const kiss_fft_cpx value = fft_->output[bin];
        const double magnitude =
            std::hypot(static_cast<double>(value.r), static_cast<double>(value.i)) / kAnalyserWindow;
        double& smoothed = smoothed_[bin];
        // Smoothing works on linear magnitudes, before decibels. From zero, a steady magnitude m
        // at 0.8 reads 0.2m, then 0.36m, then 0.488m.
        smoothed = keep * smoothed + (1 - keep) * magnitude;
        // A non-finite sample would otherwise poison the bin for good.
        if (!std::isfinite(smoothed)) smoothed = 0;
        bytesOut[bin] = DecibelsToByte(smoothed, options_);
    }
}

StereoSpectrum::StereoSpectrum(AnalyserOptions options) : left_(options), right_(options) {}

// Each call advances both channels' smoothing by one step, so call it once per picture, in time
// order.
void StereoSpectrum::Fill(const StereoSamples& samples, int64_t endFrame, uint32_t timestampMs,
                          AudioFrame& frame) {
    std::array<float, kAnalyserWindow> left{};
    std::array<float, kAnalyserWindow> right{};
    const int64_t available = static_cast<int64_t>(samples.interleaved.size() / 2);
    for (int i = 0; i < kAnalyserWindow; ++i) {
        // endFrame is exclusive: the last slot takes frame endFrame - 1. With endFrame 100 and
        // firstFrame 0, slots 0 to 411 stay silent and slot 412 takes frame 0.
        const int64_t index = endFrame - kAnalyserWindow + i - samples.firstFrame;
        if (index < 0 || index >= available) continue;
        left[i] = samples.interleaved[2 * index];
        right[i] = samples.interleaved[2 * index + 1];
    }
    frame.timestamp = timestampMs;
    left_.Analyse(left, frame.spectrum[0]);
    right_.Analyse(right, frame.spectrum[1]);
}
