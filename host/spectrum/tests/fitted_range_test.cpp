// --range auto: the range follows the music's level, so the same music
// 20 dB louder gets a range 20 dB higher, and a range stays within bounds.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <numbers>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "host/spectrum/fitted_range.h"

namespace {

// Stereo music held in memory, each frame's (left, right) a function of
// its time in seconds.
class Synthesised final : public StereoSource {
public:
    using Voice = std::function<std::array<double, 2>(double seconds)>;
    Synthesised(int rate, int64_t frames, Voice voice) : rate_(rate), frames_(frames), voice_(std::move(voice)) {}
    int SampleRate() const override { return rate_; }
    int64_t FrameCount() const override { return frames_; }
    int64_t Read(std::span<float> out) override {
        int64_t written = 0;
        for (; written < static_cast<int64_t>(out.size() / 2) && next_ < frames_; ++written, ++next_) {
            const auto [left, right] = voice_(static_cast<double>(next_) / rate_);
            out[2 * written] = static_cast<float>(left);
            out[2 * written + 1] = static_cast<float>(right);
        }
        return written;
    }

private:
    int rate_;
    int64_t frames_;
    Voice voice_;
    int64_t next_ = 0;
};

// A chord whose loudness swells and falls, the same on both channels.
Synthesised Chord(double gain, double seconds) {
    constexpr int kRate = 44100;
    return {kRate, static_cast<int64_t>(seconds * kRate), [gain](double t) {
                const double swell = 0.5 + 0.5 * std::sin(2 * std::numbers::pi * 0.5 * t);
                double value = 0;
                for (double hz : {110.0, 440.0, 1320.0, 5000.0}) value += std::sin(2 * std::numbers::pi * hz * t);
                const double sample = gain * swell * value / 4;
                return std::array{sample, sample};
            }};
}

// Music whose spectrum changes from frame to frame, so that the smoothing's
// order shows: a sweep and a pulse, the right channel its own on stereo.
Synthesised Sweep(int rate, int64_t frames, bool stereo) {
    return {rate, frames, [stereo](double t) {
                const double pulse = std::fmod(t, 0.7) < 0.1 ? 1.0 : 0.02;
                const double left = pulse * std::sin(2 * std::numbers::pi * (200 + 900 * t) * t);
                const double right =
                    stereo ? 0.3 * std::sin(2 * std::numbers::pi * 3000 * t) * (0.5 + 0.5 * std::cos(t)) : left;
                return std::array{left, right};
            }};
}

}  // namespace

// The pass measures frames in blocks on several workers: whatever the
// count, and wherever the music ends within a block or a batch, the range
// must be the one a single worker finds.
TEST(FittedRange, AnyWorkerCountFitsTheSameRange) {
    struct Case {
        const char* name;
        int rate;
        double seconds;
        bool stereo;
        double framesPerSecond;
    };
    constexpr Case kCases[] = {
        {"shorter than the window", 44100, 0.08, true, 60},
        {"a few frames", 44100, 0.4, false, 60},
        {"one block to the frame", 48000, 32.0 / 15 + 0.01, true, 60},
        {"not a multiple of the block", 44100, 7.3, false, 60},
        {"several batches, stereo", 48000, 21.1, true, 60},
        {"several batches at 10 fps", 44100, 40.2, true, 10},
    };
    for (const SpectrumScale scale : {SpectrumScale::kLinear, SpectrumScale::kLog}) {
        AnalyserOptions options;
        options.scale = scale;
        for (const Case& c : kCases) {
            const auto frames = static_cast<int64_t>(c.seconds * c.rate);
            Synthesised reference = Sweep(c.rate, frames, c.stereo);
            const AnalyserOptions one = FitDecibelRange(reference, c.framesPerSecond, options, 1);
            for (const int workers : {2, 3, 8}) {
                Synthesised music = Sweep(c.rate, frames, c.stereo);
                const AnalyserOptions fitted = FitDecibelRange(music, c.framesPerSecond, options, workers);
                const std::string what = std::string(c.name) + (scale == SpectrumScale::kLog ? ", log" : ", linear") +
                                         ", " + std::to_string(workers) + " workers";
                EXPECT_EQ(fitted.maxDb, one.maxDb) << what;
                EXPECT_EQ(fitted.minDb, one.minDb) << what;
            }
        }
    }
}

TEST(FittedRange, TheRangeFollowsTheMusicsLevelOnBothScales) {
    for (const SpectrumScale scale : {SpectrumScale::kLinear, SpectrumScale::kLog}) {
        AnalyserOptions options;
        options.scale = scale;
        Synthesised quiet = Chord(0.05, 6);
        Synthesised loud = Chord(0.5, 6);
        const AnalyserOptions fittedQuiet = FitDecibelRange(quiet, 60, options, 2);
        const AnalyserOptions fittedLoud = FitDecibelRange(loud, 60, options, 2);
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
    Synthesised silent = Chord(0, 2);
    const AnalyserOptions fitted = FitDecibelRange(silent, 30, AnalyserOptions{}, 2);
    EXPECT_EQ(fitted.maxDb, kFittedTopLowestDb);
    EXPECT_LT(fitted.minDb, fitted.maxDb);
}
