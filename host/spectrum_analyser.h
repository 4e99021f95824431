// The spectrum of every frame, computed the way the Web Audio AnalyserNode
// computes its byte frequency data, one analyser per channel. Data flows:
//   AnalyserOptions   smoothing constant and the decibel range mapped to 0..255
//   SpectrumAnalyser  512 samples -> Blackman window -> FFT -> |X|/512
//                     -> smoothed over time -> dB -> bytes
//   StereoSamples     a window onto interleaved stereo samples of a stream
//   StereoSpectrum    two analysers filling an AudioFrame at a media time
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "plugin/plugin_api.h"

struct AnalyserOptions {
    double smoothing = 0.8;  // weight of the previous frame's magnitude, 0..1
    double minDb = -100;     // maps to byte 0
    double maxDb = -30;      // maps to byte 255
};

inline constexpr int kAnalyserWindow = 512;  // samples per analysis
inline constexpr int kAnalyserBins = kSpectrumBins;  // bytes per channel, as the plug-in reads them

class SpectrumAnalyser {
public:
    // Throws HostError when minDb is not below maxDb or smoothing is outside 0..1.
    explicit SpectrumAnalyser(AnalyserOptions options = {});
    SpectrumAnalyser(SpectrumAnalyser&&) noexcept;
    SpectrumAnalyser& operator=(SpectrumAnalyser&&) noexcept;
    ~SpectrumAnalyser();

    // One analysis of the 512 samples ending at the frame's time, oldest
    // first; the smoothing carries over from the previous call.
    void Analyse(std::span<const float, kAnalyserWindow> lastSamples,
                 std::span<uint8_t, kAnalyserBins> bytesOut);

private:
    struct Fft;
    AnalyserOptions options_;
    std::unique_ptr<Fft> fft_;
    std::array<float, kAnalyserWindow> window_{};
    std::array<double, kAnalyserBins> smoothed_{};
};

// Interleaved left/right samples; interleaved[0] is sample frame firstFrame
// of the stream. Frames outside the span count as silence.
struct StereoSamples {
    std::span<const float> interleaved;
    int64_t firstFrame = 0;
    int sampleRate = 0;
};

// The left and right analysers of one stream.
class StereoSpectrum {
public:
    explicit StereoSpectrum(AnalyserOptions options = {});

    // Sets frame.timestamp to the time in milliseconds and fills both spectra
    // from the 512 sample frames that end at that time.
    void Fill(const StereoSamples& samples, int64_t endFrame, uint32_t timestampMs,
              AudioFrame& frame);

private:
    SpectrumAnalyser left_;
    SpectrumAnalyser right_;
};
