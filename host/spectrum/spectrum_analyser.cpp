// Byte frequency data as the Web Audio AnalyserNode defines it, so that the
// planned browser build, fed the same audio, draws the same pictures.
#include "host/spectrum/spectrum_analyser.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "host/system/host_error.h"

namespace {

constexpr double kBlackmanAlpha = 0.16;

}  // namespace

std::vector<float> BlackmanWindow(int size) {
    constexpr double a0 = 0.5 * (1 - kBlackmanAlpha);
    constexpr double a1 = 0.5;
    constexpr double a2 = 0.5 * kBlackmanAlpha;
    std::vector<float> window(static_cast<size_t>(size));
    for (int i = 0; i < size; ++i) {
        const double x = static_cast<double>(i) / size;
        window[static_cast<size_t>(i)] = static_cast<float>(a0 - a1 * std::cos(2 * std::numbers::pi * x) +
                                                            a2 * std::cos(4 * std::numbers::pi * x));
    }
    return window;
}

void CheckAnalyserOptions(const AnalyserOptions& options) {
    char text[128];
    // Written as a negated comparison so that a NaN limit is refused too, as is a NaN smoothing
    // below.
    if (!(options.minDb < options.maxDb)) {
        std::snprintf(text, sizeof text, "spectrum range: --min-db %g must be below --max-db %g", options.minDb,
                      options.maxDb);
        throw UsageError(text);
    }
    if (!(options.smoothing >= 0 && options.smoothing <= 1)) {
        std::snprintf(text, sizeof text, "spectrum smoothing %g lies outside 0..1", options.smoothing);
        throw UsageError(text);
    }
}

// With the default range, a magnitude of 0.0021 is -53.6 dB, and 255 * 46.4 / 70 = 169.2 gives
// byte 169: the fraction is cut off, not rounded.
uint8_t DecibelsToByte(double magnitude, const AnalyserOptions& options) {
    if (!(magnitude > 0)) return 0;  // silence is minus infinity decibels
    const double decibels = 20 * std::log10(magnitude);
    const double scaled = 255 * (decibels - options.minDb) / (options.maxDb - options.minDb);
    // The clamp must come before the cast, since converting a double outside the byte's range is
    // undefined.
    return static_cast<uint8_t>(std::clamp(scaled, 0.0, 255.0));
}

int AnalyserWindowOf(SpectrumScale scale) {
    return scale == SpectrumScale::kLog ? kLogAnalyserWindow : kAnalyserWindow;
}

SpectrumAnalyser::SpectrumAnalyser(AnalyserOptions options)
    : options_(options), fft_(kAnalyserWindow), window_(BlackmanWindow(kAnalyserWindow)) {
    CheckAnalyserOptions(options);
}

SpectrumAnalyser::SpectrumAnalyser(SpectrumAnalyser&&) noexcept = default;
SpectrumAnalyser& SpectrumAnalyser::operator=(SpectrumAnalyser&&) noexcept = default;
SpectrumAnalyser::~SpectrumAnalyser() = default;

void SpectrumAnalyser::Analyse(std::span<const float, kAnalyserWindow> lastSamples,
                               std::span<uint8_t, kAnalyserBins> bytesOut) {
    Measure(lastSamples, measured_);
    Smooth(measured_, bytesOut);
}

// Leaves smoothed_ alone, which is what lets frames be measured in any order, but it writes input_
// and magnitudes_, so threads measuring at the same time each need their own analyser.
void SpectrumAnalyser::Measure(std::span<const float, kAnalyserWindow> lastSamples, BinMagnitudes& magnitudesOut) {
    for (int i = 0; i < kAnalyserWindow; ++i) input_[i] = lastSamples[i] * window_[static_cast<size_t>(i)];
    // The span asks for kAnalyserBins values, so the transform's last bin, at half the sample
    // rate, is not read.
    fft_.Magnitudes(input_, magnitudes_);
    for (int bin = 0; bin < kAnalyserBins; ++bin) magnitudesOut[bin] = magnitudes_[bin] / kAnalyserWindow;
}

void SpectrumAnalyser::Smooth(const BinMagnitudes& magnitudes, std::span<uint8_t, kAnalyserBins> bytesOut) {
    const double keep = options_.smoothing;
    for (int bin = 0; bin < kAnalyserBins; ++bin) {
        double& smoothed = smoothed_[bin];
        // The average is over linear magnitudes, not decibels. It starts from zero, so at 0.8 the
        // first frame shows 0.2 of its magnitude, 14 dB below the steady level.
        smoothed = keep * smoothed + (1 - keep) * magnitudes[bin];
        // A non-finite sample would otherwise poison the bin for good.
        if (!std::isfinite(smoothed)) smoothed = 0;
        bytesOut[bin] = DecibelsToByte(smoothed, options_);
    }
}

StereoSpectrum::StereoSpectrum(AnalyserOptions options)
    : scale_(options.scale), channel_(static_cast<size_t>(AnalyserWindowOf(options.scale))) {
    // Fills just the vector of the chosen scale, left before right, so a channel number indexes it
    // directly. Measure and Smooth branch on the same scale_ and never touch the empty one.
    for (int channel = 0; channel < 2; ++channel) {
        if (scale_ == SpectrumScale::kLog) {
            log_.emplace_back(options);
        } else {
            linear_.emplace_back(options);
        }
    }
}

void StereoSpectrum::Fill(const StereoSamples& samples, int64_t endFrame, uint32_t timestampMs,
                          AudioFrame& frame) {
    Measure(samples, endFrame, measured_);
    Smooth(measured_, timestampMs, frame);
}

void StereoSpectrum::Measure(const StereoSamples& samples, int64_t endFrame, StereoMagnitudes& out) {
    const int window = WindowFrames();
    const int64_t available = static_cast<int64_t>(samples.interleaved.size() / 2);
    for (int channel = 0; channel < 2; ++channel) {
        for (int i = 0; i < window; ++i) {
            // The window ends just before endFrame: for endFrame 1000, a window of 512 and
            // firstFrame 0, index runs from 488 to 999. For endFrame 100 it starts at -412, and
            // the negative part is read as silence.
            const int64_t index = endFrame - window + i - samples.firstFrame;
            channel_[static_cast<size_t>(i)] =
                index < 0 || index >= available ? 0.0f : samples.interleaved[static_cast<size_t>(2 * index + channel)];
        }
        if (scale_ == SpectrumScale::kLog) {
            // The span's fixed length must equal channel_'s size, which holds because the
            // constructor sized channel_ from the same scale.
            log_[static_cast<size_t>(channel)].Measure(std::span<const float, kLogAnalyserWindow>(channel_),
                                                       samples.sampleRate, out[static_cast<size_t>(channel)]);
        } else {
            linear_[static_cast<size_t>(channel)].Measure(std::span<const float, kAnalyserWindow>(channel_),
                                                          out[static_cast<size_t>(channel)]);
        }
    }
}

// The magnitudes may come from another StereoSpectrum, provided it has the same scale. Each call
// moves the smoothing on by one frame, so a frame passed twice or skipped changes the bytes of
// those after it.
void StereoSpectrum::Smooth(const StereoMagnitudes& magnitudes, uint32_t timestampMs, AudioFrame& frame) {
    frame.timestamp = timestampMs;
    for (int channel = 0; channel < 2; ++channel) {
        const BinMagnitudes& own = magnitudes[static_cast<size_t>(channel)];
        if (scale_ == SpectrumScale::kLog) {
            log_[static_cast<size_t>(channel)].Smooth(own, frame.spectrum[channel]);
        } else {
            linear_[static_cast<size_t>(channel)].Smooth(own, frame.spectrum[channel]);
        }
    }
}
