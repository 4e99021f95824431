// --range auto: the range follows the music's level, so the same music
// 20 dB louder gets a range 20 dB higher, and a range stays within bounds.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <span>
#include <vector>

#include "host/spectrum/fitted_range.h"

namespace {

// Stereo music held in memory: a chord whose loudness swells and falls.
class Chord final : public StereoSource {
public:
    Chord(double gain, double seconds) : gain_(gain), frames_(static_cast<int64_t>(seconds * kRate)) {}
    int SampleRate() const override { return kRate; }
    int64_t FrameCount() const override { return frames_; }
    int64_t Read(std::span<float> out) override {
        int64_t written = 0;
        for (; written < static_cast<int64_t>(out.size() / 2) && next_ < frames_; ++written, ++next_) {
            const double t = static_cast<double>(next_) / kRate;
            const double swell = 0.5 + 0.5 * std::sin(2 * std::numbers::pi * 0.5 * t);
            double value = 0;
            for (double hz : {110.0, 440.0, 1320.0, 5000.0}) value += std::sin(2 * std::numbers::pi * hz * t);
            out[2 * written] = out[2 * written + 1] = static_cast<float>(gain_ * swell * value / 4);
        }
        return written;
    }

private:
    static constexpr int kRate = 44100;
    double gain_;
    int64_t frames_;
    int64_t next_ = 0;
};

}  // namespace

TEST(FittedRange, TheRangeFollowsTheMusicsLevelOnBothScales) {
    for (const SpectrumScale scale : {SpectrumScale::kLinear, SpectrumScale::kLog}) {
        AnalyserOptions options;
        options.scale = scale;
        Chord quiet(0.05, 6);
        Chord loud(0.5, 6);
        const AnalyserOptions fittedQuiet = FitDecibelRange(quiet, 60, options);
        const AnalyserOptions fittedLoud = FitDecibelRange(loud, 60, options);
        EXPECT_NEAR(fittedLoud.maxDb - fittedQuiet.maxDb, 20, 1.5) << "the top moves with the level";
        for (const AnalyserOptions& fitted : {fittedQuiet, fittedLoud}) {
            EXPECT_LE(fitted.maxDb, kFittedTopHighestDb);
            EXPECT_GE(fitted.maxDb, kFittedTopLowestDb);
            EXPECT_GE(fitted.maxDb - fitted.minDb, kNarrowestSpanDb - 1e-9);
            EXPECT_LE(fitted.maxDb - fitted.minDb, kWidestSpanDb + 1e-9);
            EXPECT_EQ(fitted.scale, scale);
            EXPECT_EQ(fitted.smoothing, options.smoothing) << "the render keeps its own smoothing";
        }
    }
}

TEST(FittedRange, SilenceKeepsTheLowestTopAndTheRenderStillWorks) {
    Chord silent(0, 2);
    const AnalyserOptions fitted = FitDecibelRange(silent, 30, AnalyserOptions{});
    EXPECT_EQ(fitted.maxDb, kFittedTopLowestDb);
    EXPECT_LT(fitted.minDb, fitted.maxDb);
}
