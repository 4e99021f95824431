// The musical scale of the analyser. With 512-sample frames the linear bins
// are 86-94 Hz wide, so a kick and a bass line fall on the first three; a
// longer transform and bands of equal pitch ratio give every octave from
// 30 Hz up about 28 of the 256 bytes.
#include <algorithm>
#include <cmath>

#include "host/spectrum/spectrum_analyser.h"

LogSpectrumAnalyser::LogSpectrumAnalyser(AnalyserOptions options)
    : options_(options),
      fft_(kLogFftSize),
      window_(BlackmanWindow(kLogAnalyserWindow)),
      input_(kLogFftSize, 0.0f),
      magnitudes_(kLogFftSize / 2 + 1) {
    CheckAnalyserOptions(options);
}

void LogSpectrumAnalyser::LayOutBands(int sampleRate) {
    const double binHz = static_cast<double>(sampleRate) / kLogFftSize;
    const double top = std::min(kLogHighestHz, sampleRate / 2.0);
    const double ratio = top / kLogLowestHz;
    const int lastBin = kLogFftSize / 2;
    auto edge = [&](int band) { return kLogLowestHz * std::pow(ratio, static_cast<double>(band) / kAnalyserBins); };
    for (int b = 0; b < kAnalyserBins; ++b) {
        const double low = edge(b);
        const double high = edge(b + 1);
        Band& band = bands_[static_cast<size_t>(b)];
        // The bins whose centre lies in [low, high).
        band.first = static_cast<int>(std::ceil(low / binHz));
        band.last = std::min(lastBin, static_cast<int>(std::ceil(high / binHz)) - 1);
        band.at = std::min<double>(lastBin - 1, std::sqrt(low * high) / binHz);
    }
    bandsRate_ = sampleRate;
}

void LogSpectrumAnalyser::Analyse(std::span<const float, kLogAnalyserWindow> lastSamples, int sampleRate,
                                  std::span<uint8_t, kAnalyserBins> bytesOut) {
    Measure(lastSamples, sampleRate, measured_);
    Smooth(measured_, bytesOut);
}

void LogSpectrumAnalyser::Measure(std::span<const float, kLogAnalyserWindow> lastSamples, int sampleRate,
                                  BinMagnitudes& magnitudesOut) {
    if (sampleRate != bandsRate_) LayOutBands(sampleRate);
    for (int i = 0; i < kLogAnalyserWindow; ++i) input_[static_cast<size_t>(i)] = lastSamples[i] * window_[static_cast<size_t>(i)];
    // Only the bins up to the top band: above 16 kHz there is nothing to read.
    const int used = std::max(bands_.back().last, static_cast<int>(bands_.back().at) + 1) + 1;
    fft_.Magnitudes(input_, std::span<double>(magnitudes_).first(static_cast<size_t>(used)));

    for (int b = 0; b < kAnalyserBins; ++b) {
        const Band& band = bands_[static_cast<size_t>(b)];
        double magnitude = 0;
        if (band.first <= band.last) {
            magnitude = *std::max_element(magnitudes_.begin() + band.first, magnitudes_.begin() + band.last + 1);
        } else {
            const auto below = static_cast<size_t>(band.at);
            const double above = band.at - static_cast<double>(below);
            magnitude = (1 - above) * magnitudes_[below] + above * magnitudes_[below + 1];
        }
        magnitude /= kLogAnalyserWindow;  // the samples, not the padding, carry the energy
        magnitudesOut[static_cast<size_t>(b)] = magnitude;
    }
}

void LogSpectrumAnalyser::Smooth(const BinMagnitudes& magnitudes, std::span<uint8_t, kAnalyserBins> bytesOut) {
    const double keep = options_.smoothing;
    for (int b = 0; b < kAnalyserBins; ++b) {
        double& smoothed = smoothed_[static_cast<size_t>(b)];
        smoothed = keep * smoothed + (1 - keep) * magnitudes[static_cast<size_t>(b)];
        // A non-finite sample would otherwise poison the band for good.
        if (!std::isfinite(smoothed)) smoothed = 0;
        bytesOut[b] = DecibelsToByte(smoothed, options_);
    }
}
