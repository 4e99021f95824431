#include "host/spectrum/fitted_range.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "host/spectrum/sample_window.h"
#include "host/system/worker_pool.h"

namespace {

// The first pass reads the spectrum over 160 dB, 0.63 dB a byte: finer than
// any range a listener would tell apart.
constexpr double kWideMinDb = -160;
constexpr double kWideMaxDb = 0;
// The pass looks at the music this many times a second, however fast the
// render runs, with the smoothing compounded to match: the same share of
// bins reaches the top at a quarter of a 60 fps render's cost.
constexpr int kFitFramesPerSecond = 15;
// The frames a worker measures at a time: about two seconds of music, so a
// run hands out work enough to be worth waking a thread for, while a batch
// of one block a worker holds only a few megabytes however long the music.
constexpr int kFramesPerBlock = 32;

// One worker's share of a batch: the samples each frame's analysis reads,
// copied out of the stream, and the magnitudes measured from them.
struct Block {
    explicit Block(const AnalyserOptions& wide) : spectrum(wide) {}
    StereoSpectrum spectrum;                  // this block's own, for its FFT state
    std::vector<float> samples;               // per frame WindowFrames() interleaved frames
    std::vector<StereoMagnitudes> measured;   // per frame
    int frames = 0;
};

struct Batch {
    std::vector<Block> blocks;
    int sampleRate = 0;
};

void MeasureBlock(void* job, int32_t index) {
    auto& batch = *static_cast<Batch*>(job);
    Block& block = batch.blocks[static_cast<size_t>(index)];
    const int window = block.spectrum.WindowFrames();
    const auto frameSamples = static_cast<size_t>(2 * window);
    for (int frame = 0; frame < block.frames; ++frame) {
        const StereoSamples samples{std::span<const float>(block.samples).subspan(frame * frameSamples, frameSamples),
                                    0, batch.sampleRate};
        block.spectrum.Measure(samples, window, block.measured[static_cast<size_t>(frame)]);
    }
}

// The `window` interleaved frames before endFrame, silence where the stream
// has none, as the analysis reads them.
void CopyWindow(const StereoSamples& from, int64_t endFrame, int window, float* to) {
    const int64_t available = static_cast<int64_t>(from.interleaved.size() / 2);
    for (int i = 0; i < window; ++i) {
        const int64_t index = endFrame - window + i - from.firstFrame;
        const bool inside = index >= 0 && index < available;
        to[2 * i] = inside ? from.interleaved[static_cast<size_t>(2 * index)] : 0.0f;
        to[2 * i + 1] = inside ? from.interleaved[static_cast<size_t>(2 * index + 1)] : 0.0f;
    }
}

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

AnalyserOptions FitDecibelRange(StereoSource& music, double framesPerSecond, const AnalyserOptions& options,
                                int workers) {
    AnalyserOptions wide = options;
    wide.minDb = kWideMinDb;
    wide.maxDb = kWideMaxDb;
    const double passRate = std::min<double>(kFitFramesPerSecond, framesPerSecond);
    wide.smoothing = std::pow(options.smoothing, framesPerSecond / passRate);
    StereoSpectrum smoother(wide);
    const int window = smoother.WindowFrames();
    SampleWindow stream(music, window);
    const auto frameCount = static_cast<int64_t>(static_cast<double>(music.FrameCount()) / music.SampleRate() * passRate);

    // The FFTs, the bulk of the pass, depend on each frame's samples alone:
    // workers measure a batch of consecutive blocks while the smoothing,
    // which carries from frame to frame, then runs over them in order.
    WorkerPool pool(std::max(1, workers));
    Batch batch;
    batch.sampleRate = music.SampleRate();
    for (int i = 0; i < pool.Workers(); ++i) {
        Block& block = batch.blocks.emplace_back(wide);
        block.samples.resize(static_cast<size_t>(kFramesPerBlock) * 2 * static_cast<size_t>(window));
        block.measured.resize(kFramesPerBlock);
    }

    // Per frame the level its loudest kFittedBinShare of bins reach; over
    // the music, the level only kFittedFrameShare of frames pass.
    std::array<int64_t, 256> frames{};
    std::array<int64_t, 256> quiet{};
    AudioFrame frame{};
    for (int64_t index = 1; index <= frameCount;) {
        int32_t filled = 0;
        for (Block& block : batch.blocks) {
            block.frames = 0;
            for (; block.frames < kFramesPerBlock && index <= frameCount; ++block.frames, ++index) {
                const auto end = static_cast<int64_t>(static_cast<double>(index) * music.SampleRate() / passRate);
                CopyWindow(stream.Through(end), end, window,
                           block.samples.data() + static_cast<size_t>(block.frames) * 2 * static_cast<size_t>(window));
            }
            if (block.frames > 0) ++filled;
        }
        WorkerPool::Run(&pool, filled, MeasureBlock, &batch);
        for (int32_t b = 0; b < filled; ++b) {
            const Block& block = batch.blocks[static_cast<size_t>(b)];
            for (int f = 0; f < block.frames; ++f) {
                smoother.Smooth(block.measured[static_cast<size_t>(f)], 0, frame);
                std::array<int, 256> bins{};
                for (const auto& channel : frame.spectrum) {
                    for (uint8_t byte : channel) ++bins[byte];
                }
                ++frames[static_cast<size_t>(LevelOfTopShare(bins, kFittedBinShare))];
                ++quiet[static_cast<size_t>(LevelOfTopShare(bins, kFloorBinShare))];
            }
        }
    }
    const int top = LevelOfTopShare(frames, kFittedFrameShare);
    const int floor = LevelOfTopShare(quiet, 1 - kFloorFrameShare);
    auto decibels = [](int level) { return kWideMinDb + (level + 1) * (kWideMaxDb - kWideMinDb) / 255; };
    AnalyserOptions fitted = options;
    fitted.maxDb = std::clamp(decibels(top), kFittedTopLowestDb, kFittedTopHighestDb);
    fitted.minDb = std::clamp(decibels(floor), fitted.maxDb - kWidestSpanDb, fitted.maxDb - kNarrowestSpanDb);
    return fitted;
}
