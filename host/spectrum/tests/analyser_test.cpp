// The analyser against signals whose byte values follow from the definition:
// a sine centred on bin k with amplitude A has |X[k]|/512 = A * 0.42 / 2
// under the Blackman window (its mean is 0.42), so in steady state the byte
// is floor(255 * (20 log10(0.21 A) - minDb) / (maxDb - minDb)).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "host/system/host_error.h"
#include "host/spectrum/spectrum_analyser.h"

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

namespace {

// The musical scale's band for a frequency, from the layout's own rule.
int LogBandOf(double hz, int sampleRate) {
    const double top = std::min(kLogHighestHz, sampleRate / 2.0);
    return static_cast<int>(std::floor(kAnalyserBins * std::log(hz / kLogLowestHz) / std::log(top / kLogLowestHz)));
}

std::array<uint8_t, kAnalyserBins> LogOfSine(double hz, double amplitude, int sampleRate, AnalyserOptions options = {}) {
    std::array<float, kLogAnalyserWindow> samples{};
    for (int i = 0; i < kLogAnalyserWindow; ++i) {
        samples[i] = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * hz * i / sampleRate));
    }
    LogSpectrumAnalyser analyser(options);
    std::array<uint8_t, kAnalyserBins> bytes{};
    for (int i = 0; i < kSteadyFrames; ++i) analyser.Analyse(samples, sampleRate, bytes);
    return bytes;
}

// The middle of the highest run of bands: near its peak a tone's bytes
// round to the same value over a few bands.
int PeakOf(const std::array<uint8_t, kAnalyserBins>& bytes) {
    const auto first = std::max_element(bytes.begin(), bytes.end());
    const auto last = std::find_if(first, bytes.end(), [&](uint8_t b) { return b != *first; });
    return static_cast<int>((first - bytes.begin()) + (last - first - 1) / 2);
}

}  // namespace

TEST(LogSpectrumAnalyser, ATonePeaksInTheBandOfItsPitch) {
    struct Case {
        double hz;
        int sampleRate;
    };
    // Bass where a band is a fraction of a bin, the middle, the treble where
    // a band spans many bins, and a rate whose top is below 16 kHz.
    const Case cases[] = {{41.2, 44100}, {55, 48000}, {110, 44100}, {440, 44100}, {1000, 48000},
                          {5000, 44100}, {12000, 48000}, {3000, 22050}, {10000, 22050}};
    for (const Case& c : cases) {
        const auto bytes = LogOfSine(c.hz, 0.05, c.sampleRate);
        // The peak of the spectrum's main lobe is at the tone; where the
        // band is narrower than a bin, neighbours read nearly the same value,
        // so a band either side is allowed.
        EXPECT_NEAR(PeakOf(bytes), LogBandOf(c.hz, c.sampleRate), 1) << c.hz << " Hz at " << c.sampleRate;
        // Two octaves away the tone is gone.
        const int far = LogBandOf(c.hz > 200 ? c.hz / 4 : c.hz * 4, c.sampleRate);
        EXPECT_LT(bytes[static_cast<size_t>(far)], bytes[static_cast<size_t>(PeakOf(bytes))] / 2) << c.hz << " Hz";
    }
}

// The layout worked out by hand for a few tones, so that a change of its
// constants shows: band b spans 30 Hz * r^b to 30 Hz * r^(b+1), with
// r = (16 kHz / 30 Hz)^(1/256) (or the rate's half over 30 Hz when that is
// lower), so f Hz is in band floor(256 ln(f/30) / ln(top/30)). Each tone
// sits on a bin of the 16384-point transform, where its magnitude peaks,
// and well inside its band (the fraction of a band in brackets); a narrow
// decibel range around the peak keeps its neighbours' bytes apart.
TEST(LogSpectrumAnalyser, TonesPeakInTheBandsWorkedOutByHand) {
    struct Case {
        int bin;
        int sampleRate;
        int band;
    };
    const Case cases[] = {
        {62, 8000, 0},        //    30.27 Hz, top 4 kHz: band 0 (0.47)
        {14, 44100, 9},       //    37.68 Hz: 9.30
        {18, 44100, 19},      //    48.45 Hz: 19.54
        {17, 48000, 20},      //    49.80 Hz: 20.67
        {41, 44100, 53},      //   110.36 Hz: 53.10
        {72, 48000, 79},      //   210.94 Hz: 79.52
        {160, 44100, 108},    //   430.66 Hz: 108.62
        {150, 48000, 109},    //   439.45 Hz: 109.44
        {1311, 44100, 194},   //  3528.75 Hz: 194.37
        {2401, 48000, 222},   //  7034.18 Hz: 222.50
        {5576, 44100, 253},   // 15008.64 Hz: 253.39
        {29, 22050, 11},      //    39.03 Hz, top 11025 Hz: 11.40
        {328, 22050, 116},    //   441.43 Hz: 116.54
        {2614, 22050, 206},   //  3517.99 Hz: 206.49
    };
    AnalyserOptions nearThePeak;  // a tone of amplitude 0.05 reads 20 log10(0.0105) = -39.6 dB
    nearThePeak.minDb = -42;
    nearThePeak.maxDb = -39;
    for (const Case& c : cases) {
        const double hz = static_cast<double>(c.bin) * c.sampleRate / 16384;
        EXPECT_EQ(PeakOf(LogOfSine(hz, 0.05, c.sampleRate, nearThePeak)), c.band) << hz << " Hz at " << c.sampleRate;
    }
}

TEST(LogSpectrumAnalyser, BassNotesAnOctaveApartAreFarApart) {
    // On the linear scale at 44.1 kHz both fall in bin 0 or 1.
    const int low = PeakOf(LogOfSine(55, 0.1, 44100));
    const int high = PeakOf(LogOfSine(110, 0.1, 44100));
    EXPECT_GE(high - low, 25) << "an octave is about 28 of the 256 bands";
    // A sweep through the bass moves the peak up step by step, never back.
    int previous = -1;
    for (double hz = 35; hz < 400; hz *= 1.05) {
        const int peak = PeakOf(LogOfSine(hz, 0.01, 44100));
        EXPECT_GE(peak, previous) << hz << " Hz";
        previous = peak;
    }
}

TEST(LogSpectrumAnalyser, AToneHasTheLevelTheLinearAnalyserGivesIt) {
    // A tone centred on a bin of both transforms: bin 32 of 512 at 48 kHz
    // is 3 kHz, bin 256 of 4096. Both read |X| / N = 0.21 A.
    for (double amplitude : {0.001, 0.01, 0.05}) {
        const auto linear = AnalyseRepeatedly(BinSine(32, amplitude), {}, kSteadyFrames);
        const auto log = LogOfSine(3000, amplitude, 48000);
        EXPECT_EQ(log[static_cast<size_t>(PeakOf(log))], linear[32]) << "amplitude " << amplitude;
    }
    const auto silence = LogOfSine(440, 0, 48000);
    EXPECT_TRUE(std::all_of(silence.begin(), silence.end(), [](uint8_t b) { return b == 0; }));
    EXPECT_THROW(LogSpectrumAnalyser(AnalyserOptions{0.8, -30, -100}), HostError);
}

TEST(StereoSpectrum, TheMusicalScaleReadsItsLongerWindow) {
    // 4096 frames of a 100 Hz tone on the left: the musical scale sees it in
    // the bass bands; the linear one, reading only the last 512, in bin 1.
    const int kRate = 48000;
    std::vector<float> interleaved(2 * kLogAnalyserWindow, 0.0f);
    for (int i = 0; i < kLogAnalyserWindow; ++i) {
        interleaved[2 * i] = static_cast<float>(0.1 * std::sin(2 * std::numbers::pi * 100 * i / kRate));
    }
    const StereoSamples samples{interleaved, 0, kRate};
    AnalyserOptions musical;
    musical.scale = SpectrumScale::kLog;
    StereoSpectrum log(musical);
    StereoSpectrum linear;
    EXPECT_EQ(log.WindowFrames(), kLogAnalyserWindow);
    EXPECT_EQ(linear.WindowFrames(), kAnalyserWindow);
    AudioFrame frame{};
    log.Fill(samples, kLogAnalyserWindow, 0, frame);
    std::array<uint8_t, kAnalyserBins> left{};
    std::copy(std::begin(frame.spectrum[0]), std::end(frame.spectrum[0]), left.begin());
    EXPECT_NEAR(PeakOf(left), LogBandOf(100, kRate), 1);
    EXPECT_TRUE(std::all_of(std::begin(frame.spectrum[1]), std::end(frame.spectrum[1]), [](uint8_t b) { return b == 0; }));
}

// A pass may measure frames on other threads and in any order, then smooth
// them in order: the bytes must be Fill's, frame for frame, on both scales.
TEST(StereoSpectrum, MeasuringOutOfOrderThenSmoothingInOrderGivesFillsBytes) {
    constexpr int kRate = 44100;
    constexpr int kFrames = 12;
    constexpr int64_t kStep = 1500;  // sample frames between analyses, under either window
    std::vector<float> interleaved(2 * (kFrames * kStep + 1));
    for (size_t i = 0; i < interleaved.size() / 2; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double burst = (i / 4000) % 2 == 0 ? 1.0 : 0.05;
        interleaved[2 * i] = static_cast<float>(burst * std::sin(2 * std::numbers::pi * (300 + 2000 * t) * t));
        interleaved[2 * i + 1] = static_cast<float>(0.2 * std::sin(2 * std::numbers::pi * 5000 * t));
    }
    const StereoSamples samples{interleaved, 0, kRate};
    for (const SpectrumScale scale : {SpectrumScale::kLinear, SpectrumScale::kLog}) {
        AnalyserOptions options;
        options.scale = scale;
        options.smoothing = 0.6;
        StereoSpectrum whole(options);
        StereoSpectrum measurer(options);
        StereoSpectrum smoother(options);
        std::vector<StereoMagnitudes> measured(kFrames);
        for (int frame = kFrames - 1; frame >= 0; --frame) measurer.Measure(samples, (frame + 1) * kStep, measured[frame]);
        for (int frame = 0; frame < kFrames; ++frame) {
            AudioFrame filled{};
            AudioFrame split{};
            whole.Fill(samples, (frame + 1) * kStep, 7, filled);
            smoother.Smooth(measured[frame], 7, split);
            EXPECT_EQ(split.timestamp, filled.timestamp);
            for (int channel = 0; channel < 2; ++channel) {
                EXPECT_TRUE(std::equal(std::begin(split.spectrum[channel]), std::end(split.spectrum[channel]),
                                       std::begin(filled.spectrum[channel])))
                    << (scale == SpectrumScale::kLog ? "log" : "linear") << " frame " << frame << " channel " << channel;
            }
        }
    }
}
