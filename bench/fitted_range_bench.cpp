// The --range auto first pass over one music file: the spectra measured on
// one worker (the plain pass) against the usable cores, interleaved A B A B,
// with the wall and CPU seconds of each run and the range each fits (which
// must be the same); and the file's decoding alone, which the pass does on
// its calling thread, as a share of the pass on every core. Run by
// bench/fit-range.sh.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <exception>
#include <filesystem>
#include <vector>

#include "host/music/music_file.h"
#include "host/spectrum/fitted_range.h"
#include "host/system/usable_cores.h"

namespace {

constexpr double kRenderFramesPerSecond = 60;
constexpr int kRounds = 2;

struct Timing {
    double wallSeconds = 0;
    double cpuSeconds = 0;
    AnalyserOptions fitted;
};

Timing TimeFit(const std::filesystem::path& path, int workers) {
    auto music = OpenMusic(path);
    const auto wallStart = std::chrono::steady_clock::now();
    const std::clock_t cpuStart = std::clock();  // the whole process: every worker's time
    AnalyserOptions options;
    options.scale = SpectrumScale::kLog;  // the publish look's, and the costlier
    Timing timing;
    timing.fitted = FitDecibelRange(*music, kRenderFramesPerSecond, options, workers);
    timing.cpuSeconds = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    timing.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    return timing;
}

// Reads the whole file as the pass reads it, doing nothing else.
Timing TimeDecode(const std::filesystem::path& path) {
    auto music = OpenMusic(path);
    const auto wallStart = std::chrono::steady_clock::now();
    const std::clock_t cpuStart = std::clock();
    std::vector<float> block(2 * 65536);
    while (music->Read(block) > 0) {
    }
    Timing timing;
    timing.cpuSeconds = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    timing.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    return timing;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fitted_range_bench MUSIC-FILE\n");
        return 2;
    }
    try {
        const int cores = UsableCores();
        std::printf("--range auto first pass (musical scale) of %s at %g fps: 1 worker against %d (usable cores)\n", argv[1],
                    kRenderFramesPerSecond, cores);
        std::printf("%-8s %8s %8s  %s\n", "workers", "wall s", "CPU s", "fitted range dB");
        bool same = true;
        double fastestMany = 0;
        double fastestDecode = 0;
        for (int round = 0; round < kRounds; ++round) {
            const Timing one = TimeFit(argv[1], 1);
            const Timing many = TimeFit(argv[1], cores);
            const Timing decode = TimeDecode(argv[1]);
            for (const auto& [workers, t] : {std::pair{1, one}, std::pair{cores, many}}) {
                std::printf("%-8d %8.2f %8.2f  %.1f to %.1f\n", workers, t.wallSeconds, t.cpuSeconds, t.fitted.minDb,
                            t.fitted.maxDb);
            }
            std::printf("%-8s %8.2f %8.2f  (decoding alone, one thread)\n", "decode", decode.wallSeconds,
                        decode.cpuSeconds);
            same = same && one.fitted.minDb == many.fitted.minDb && one.fitted.maxDb == many.fitted.maxDb;
            fastestMany = round == 0 ? many.wallSeconds : std::min(fastestMany, many.wallSeconds);
            fastestDecode = round == 0 ? decode.wallSeconds : std::min(fastestDecode, decode.wallSeconds);
        }
        std::printf("decoding is %.0f%% of the pass on %d workers (fastest runs: %.2f s of %.2f s)\n",
                    100 * fastestDecode / fastestMany, cores, fastestDecode, fastestMany);
        std::printf("%s\n", same ? "ranges identical" : "RANGES DIFFER");
        return same ? 0 : 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "fitted_range_bench: %s\n", error.what());
        return 1;
    }
}
