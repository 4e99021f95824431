#include "host/spectrum/fitted_range.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "host/spectrum/sample_window.h"

namespace {

// The first pass reads the spectrum over 160 dB, 0.63 dB a byte: finer than
// any range a listener would tell apart.
constexpr double kWideMinDb = -160;
constexpr double kWideMaxDb = 0;
// The pass looks at the music this many times a second, however fast the
// render runs, with the smoothing compounded to match: the same share of
// bins reaches the top at a quarter of a 60 fps render's cost.
constexpr int kFitFramesPerSecond = 15;

// The byte that no more than `share` of the counted values lie above.
template <typename Count>
int LevelOfTopShare(const std::array<Count, 256>& histogram, double share) {
    int64_t total = 0;
    for (Count count : histogram) total += count;
    const auto allowed = static_cast<int64_t>(static_cast<double>(total) * share);
    int level = 255;
    for (int64_t above = 0; level > 0 && above + histogram[static_cast<size_t>(level)] <= allowed; --level) {
        above += histogram[static_cast<size_t>(level)];
    }
    return level;
}

}  // namespace

AnalyserOptions FitDecibelRange(StereoSource& music, double framesPerSecond, const AnalyserOptions& options) {
    AnalyserOptions wide = options;
    wide.minDb = kWideMinDb;
    wide.maxDb = kWideMaxDb;
    const double passRate = std::min<double>(kFitFramesPerSecond, framesPerSecond);
    wide.smoothing = std::pow(options.smoothing, framesPerSecond / passRate);
    StereoSpectrum spectrum(wide);
    SampleWindow window(music, spectrum.WindowFrames());
    const auto frameCount = static_cast<int64_t>(static_cast<double>(music.FrameCount()) / music.SampleRate() * passRate);

    // Per frame the level its loudest kFittedBinShare of bins reach; over
    // the music, the level only kFittedFrameShare of frames pass.
    std::array<int64_t, 256> frames{};
    std::array<int64_t, 256> quiet{};
    AudioFrame frame{};
    for (int64_t index = 1; index <= frameCount; ++index) {
        const auto end = static_cast<int64_t>(static_cast<double>(index) * music.SampleRate() / passRate);
        spectrum.Fill(window.Through(end), end, 0, frame);
        std::array<int, 256> bins{};
        for (const auto& channel : frame.spectrum) {
            for (uint8_t byte : channel) ++bins[byte];
        }
        ++frames[static_cast<size_t>(LevelOfTopShare(bins, kFittedBinShare))];
        ++quiet[static_cast<size_t>(LevelOfTopShare(bins, kFloorBinShare))];
    }
    const int top = LevelOfTopShare(frames, kFittedFrameShare);
    const int floor = LevelOfTopShare(quiet, 1 - kFloorFrameShare);
    auto decibels = [](int level) { return kWideMinDb + (level + 1) * (kWideMaxDb - kWideMinDb) / 255; };
    AnalyserOptions fitted = options;
    fitted.maxDb = std::clamp(decibels(top), kFittedTopLowestDb, kFittedTopHighestDb);
    fitted.minDb = std::clamp(decibels(floor), fitted.maxDb - kWidestSpanDb, fitted.maxDb - kNarrowestSpanDb);
    return fitted;
}
