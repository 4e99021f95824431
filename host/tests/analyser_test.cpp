// The analyser against signals whose byte values follow from the definition:
// a sine centred on bin k with amplitude A has |X[k]|/512 = A * 0.42 / 2
// under the Blackman window (its mean is 0.42), so in steady state the byte
// is floor(255 * (20 log10(0.21 A) - minDb) / (maxDb - minDb)).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "host/host_error.h"
#include "host/spectrum_analyser.h"

namespace {

std::array<float, kAnalyserWindow> BinSine(int bin, double amplitude) {
    std::array<float, kAnalyserWindow> samples{};
    for (int i = 0; i < kAnalyserWindow; ++i) {
        samples[i] = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * bin * i / kAnalyserWindow));
    }
    return samples;
}

std::array<uint8_t, kAnalyserBins> AnalyseRepeatedly(const std::array<float, kAnalyserWindow>& samples,
                                                     AnalyserOptions options, int frames) {
    SpectrumAnalyser analyser(options);
    std::array<uint8_t, kAnalyserBins> bytes{};
    for (int i = 0; i < frames; ++i) analyser.Analyse(samples, bytes);
    return bytes;
}

constexpr int kSteadyFrames = 100;  // 0.8^100 of the start is long forgotten

}  // namespace

TEST(SpectrumAnalyser, SilenceGivesZeros) {
    const auto bytes = AnalyseRepeatedly({}, {}, 3);
    EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; }));
}

TEST(SpectrumAnalyser, SineLandsInItsBinWithTheExpectedByte) {
    struct Case {
        int bin;
        double amplitude;
        AnalyserOptions options;
        int frames;
        int expected;
    };
    const Case cases[] = {
        {32, 0.01, {}, kSteadyFrames, 169},            // -53.6 dB
        {100, 0.001, {}, kSteadyFrames, 96},           // -73.6 dB
        {8, 0.1, {}, kSteadyFrames, 242},              // -33.6 dB
        {200, 1.0, {}, kSteadyFrames, 255},            // -13.6 dB: clamped
        {50, 0.1, {}, 1, 191},                         // first frame: 0.2 of the magnitude
        {50, 0.1, {0.0, -100, -30}, 1, 242},           // no smoothing: full magnitude at once
        {64, 0.1, {0.8, -60, 0}, kSteadyFrames, 112},  // another decibel range
    };
    for (const Case& c : cases) {
        const auto bytes = AnalyseRepeatedly(BinSine(c.bin, c.amplitude), c.options, c.frames);
        EXPECT_EQ(bytes[c.bin], c.expected) << "bin " << c.bin << " amplitude " << c.amplitude;
        const auto peak = std::max_element(bytes.begin(), bytes.end()) - bytes.begin();
        if (c.expected < 255) {
            EXPECT_EQ(peak, c.bin) << "the peak should be the sine's own bin";
        }
        // Far from the sine the Blackman window's side lobes are below -58 dB.
        EXPECT_LT(bytes[(c.bin + 40) % kAnalyserBins], c.expected / 2) << "bin " << c.bin;
    }
}

TEST(SpectrumAnalyser, SmoothingFadesOutAfterTheSoundStops) {
    SpectrumAnalyser analyser;
    std::array<uint8_t, kAnalyserBins> bytes{};
    for (int i = 0; i < kSteadyFrames; ++i) analyser.Analyse(BinSine(20, 0.05), bytes);
    EXPECT_EQ(bytes[20], 220);  // -39.6 dB
    const std::array<float, kAnalyserWindow> silence{};
    analyser.Analyse(silence, bytes);
    EXPECT_EQ(bytes[20], 213);  // 0.8 of the magnitude: 1.9 dB less
    for (int i = 0; i < 60; ++i) analyser.Analyse(silence, bytes);
    EXPECT_EQ(bytes[20], 0);
}

TEST(SpectrumAnalyser, RejectsRangesTheWrongWayRound) {
    EXPECT_THROW(SpectrumAnalyser(AnalyserOptions{0.8, -30, -100}), HostError);
    EXPECT_THROW(SpectrumAnalyser(AnalyserOptions{0.8, -50, -50}), HostError);
    EXPECT_THROW(SpectrumAnalyser(AnalyserOptions{1.5, -100, -30}), HostError);
}

TEST(StereoSpectrum, FillsEachChannelFromItsOwnSamplesAndTheTime) {
    // Left: a sine in bin 16; right: silence. Frames before the stream's
    // first sample count as silence too.
    const int kFrames = 2048;
    std::vector<float> interleaved(2 * kFrames, 0.0f);
    for (int i = 0; i < kFrames; ++i) {
        interleaved[2 * i] = static_cast<float>(0.1 * std::sin(2 * std::numbers::pi * 16 * i / kAnalyserWindow));
    }
    StereoSpectrum spectrum;
    AudioFrame frame{};
    const StereoSamples samples{interleaved, 1000, 48000};
    spectrum.Fill(samples, 1000, 1234, frame);  // entirely before the samples
    EXPECT_EQ(frame.timestamp, 1234u);
    EXPECT_TRUE(std::all_of(std::begin(frame.spectrum[0]), std::end(frame.spectrum[0]), [](uint8_t b) { return b == 0; }));

    spectrum.Fill(samples, 1000 + kFrames, 2000, frame);
    EXPECT_EQ(frame.timestamp, 2000u);
    EXPECT_GT(frame.spectrum[0][16], 150);
    EXPECT_TRUE(std::all_of(std::begin(frame.spectrum[1]), std::end(frame.spectrum[1]), [](uint8_t b) { return b == 0; }));
}
