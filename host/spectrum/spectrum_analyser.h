// The spectrum of every frame, one analyser per channel. By default it is
// computed the way the Web Audio AnalyserNode computes its byte frequency
// data; the musical scale spreads the same 256 bytes over octaves instead.
// Data flows:
//   AnalyserOptions      smoothing, the decibel range mapped to 0..255, the scale
//   SpectrumAnalyser     512 samples -> Blackman window -> FFT -> |X|/512
//                        -> smoothed over time -> dB -> bytes
//   LogSpectrumAnalyser  4096 samples -> Blackman window -> zero-padded FFT -> |X|/4096
//                        -> bands of equal pitch ratio, 30 Hz to 16 kHz
//                        -> smoothed over time -> dB -> bytes
//   StereoSamples        a window onto interleaved stereo samples of a stream
//   StereoSpectrum       two analysers filling an AudioFrame at a media time, at
//                        once or as Measure (the frame's own magnitudes) then
//                        Smooth (in frame order: the smoothing carries over)
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "host/spectrum/real_fft.h"
#include "interface/plugin_api.h"

enum class SpectrumScale {
    kLinear,  // bin k is k * rate / 512 Hz: bass falls on the first few bins
    kLog,     // bin k is 30 Hz * (16 kHz / 30 Hz)^(k / 256): each octave as wide
};

struct AnalyserOptions {
    double smoothing = 0.8;  // weight of the previous frame's magnitude, 0..1
    double minDb = -100;     // maps to byte 0
    double maxDb = -30;      // maps to byte 255
    SpectrumScale scale = SpectrumScale::kLinear;
};

inline constexpr int kAnalyserWindow = 512;      // samples per linear analysis
inline constexpr int kLogAnalyserWindow = 4096;  // samples per musical analysis: 10.8 Hz resolution at 44.1 kHz
inline constexpr int kLogFftSize = 4 * kLogAnalyserWindow;  // zero-padded: bins 2.7 Hz apart at 44.1 kHz
inline constexpr int kMaxAnalyserWindow = kLogAnalyserWindow;
inline constexpr int kAnalyserBins = kSpectrumBins;  // bytes per channel, as the plug-in reads them
inline constexpr double kLogLowestHz = 30;       // below: felt more than heard
inline constexpr double kLogHighestHz = 16000;   // above: little music, and lost to lossy codecs

// One channel's magnitudes before the smoothing, bin by bin.
using BinMagnitudes = std::array<double, kAnalyserBins>;

// The samples one analysis of this scale reads.
int AnalyserWindowOf(SpectrumScale scale);

class SpectrumAnalyser {
public:
    // Throws UsageError when minDb is not below maxDb or smoothing is outside 0..1.
    explicit SpectrumAnalyser(AnalyserOptions options = {});
    SpectrumAnalyser(SpectrumAnalyser&&) noexcept;
    SpectrumAnalyser& operator=(SpectrumAnalyser&&) noexcept;
    ~SpectrumAnalyser();

    // One analysis of the 512 samples ending at the frame's time, oldest
    // first; the smoothing carries over from the previous call.
    void Analyse(std::span<const float, kAnalyserWindow> lastSamples,
                 std::span<uint8_t, kAnalyserBins> bytesOut);
    // Analyse in its two halves: the frame's magnitudes depend on its own
    // samples alone, so frames can be measured on any thread in any order;
    // Smooth takes them in frame order, as Analyse would have.
    void Measure(std::span<const float, kAnalyserWindow> lastSamples, BinMagnitudes& magnitudesOut);
    void Smooth(const BinMagnitudes& magnitudes, std::span<uint8_t, kAnalyserBins> bytesOut);

private:
    AnalyserOptions options_;
    RealFft fft_;
    std::vector<float> window_;
    std::array<float, kAnalyserWindow> input_{};
    std::array<double, kAnalyserBins> magnitudes_{};  // the FFT's, unscaled
    BinMagnitudes measured_{};                        // Analyse's, between its halves
    std::array<double, kAnalyserBins> smoothed_{};
};

// The musical scale. A band wider than the FFT's bins takes the strongest
// bin in it, so a tone keeps the level the linear analyser gives it; a band
// narrower than a bin (below about 110 Hz at 44.1 kHz) reads the magnitude
// between the two nearest bins at its centre. The transform is zero-padded
// to four times the window so that those bins lie close enough for a bass
// note to peak in its own band.
class LogSpectrumAnalyser {
public:
    // Throws HostError as SpectrumAnalyser does.
    explicit LogSpectrumAnalyser(AnalyserOptions options = {});

    // One analysis of the samples ending at the frame's time, oldest first,
    // at sampleRate (the bands are laid out again when it changes); the
    // smoothing carries over from the previous call.
    void Analyse(std::span<const float, kLogAnalyserWindow> lastSamples, int sampleRate,
                 std::span<uint8_t, kAnalyserBins> bytesOut);
    // Its halves, as SpectrumAnalyser's.
    void Measure(std::span<const float, kLogAnalyserWindow> lastSamples, int sampleRate,
                 BinMagnitudes& magnitudesOut);
    void Smooth(const BinMagnitudes& magnitudes, std::span<uint8_t, kAnalyserBins> bytesOut);

private:
    // Where band b reads the spectrum: the strongest of bins first..last, or
    // when first > last the value at `at` (in bins) between its neighbours.
    struct Band {
        int first = 0;
        int last = -1;
        double at = 0;
    };
    void LayOutBands(int sampleRate);

    AnalyserOptions options_;
    RealFft fft_;
    std::vector<float> window_;
    std::vector<float> input_;
    std::vector<double> magnitudes_;
    int bandsRate_ = 0;  // the sample rate bands_ are laid out for
    std::array<Band, kAnalyserBins> bands_{};
    BinMagnitudes measured_{};  // Analyse's, between its halves
    std::array<double, kAnalyserBins> smoothed_{};
};

// Shared by both analysers: the Blackman window of `size` samples, the
// options' own check, and a magnitude as the byte of the decibel range.
std::vector<float> BlackmanWindow(int size);
void CheckAnalyserOptions(const AnalyserOptions& options);
uint8_t DecibelsToByte(double magnitude, const AnalyserOptions& options);

// Interleaved left/right samples; interleaved[0] is sample frame firstFrame
// of the stream. Frames outside the span count as silence.
struct StereoSamples {
    std::span<const float> interleaved;
    int64_t firstFrame = 0;
    int sampleRate = 0;
};

// Left and right magnitudes of one frame before the smoothing.
using StereoMagnitudes = std::array<BinMagnitudes, 2>;

// The left and right analysers of one stream, of the options' scale.
class StereoSpectrum {
public:
    explicit StereoSpectrum(AnalyserOptions options = {});

    // The sample frames each Fill reads: 512, or 4096 on the musical scale.
    int WindowFrames() const { return AnalyserWindowOf(scale_); }

    // Sets frame.timestamp to the time in milliseconds and fills both spectra
    // from the WindowFrames() sample frames that end at that time.
    void Fill(const StereoSamples& samples, int64_t endFrame, uint32_t timestampMs,
              AudioFrame& frame);
    // Fill in its halves: Measure on any thread, in any order; then Smooth
    // in frame order, on the one StereoSpectrum that carries the smoothing.
    void Measure(const StereoSamples& samples, int64_t endFrame, StereoMagnitudes& out);
    void Smooth(const StereoMagnitudes& magnitudes, uint32_t timestampMs, AudioFrame& frame);

private:
    SpectrumScale scale_;
    std::vector<SpectrumAnalyser> linear_;   // left, right on the linear scale, else empty
    std::vector<LogSpectrumAnalyser> log_;   // left, right on the musical scale, else empty
    std::vector<float> channel_;             // one channel's samples, reused
    StereoMagnitudes measured_{};            // Fill's, between its halves
};
