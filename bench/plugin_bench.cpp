// Whole frames of gridwhirl.svp against gridwhirl_reference.svp, the plain
// form of the same renderer: the same frame steps in the same order, with
// the straightforward kernels (a line walked step by step with a clip test
// and a channel-by-channel blend per plot, a fade pixel by pixel, every
// point projected on its own), built by this same build with the same flags
// and optimisation. Both modules are loaded into this process and driven
// through their descriptors as a player drives them, with the same settings
// and the same spectra, frame for frame.
//
// The machines these run on are shared and noisy, so the two modules take
// turns: each round times a few frames of one, then the same frames of the
// other (which goes first alternates), in thread CPU time. The tables give
// the medians over the rounds and the ratio of the medians; the targets are
// checked against those ratios in the same run.
//
// The same program is built for Windows, where it loads the two DLLs from
// its own folder. Under Wine the thread clock steps by a scheduler tick, so
// a turn there runs for as many frames as it takes to span many ticks.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "bench/bench_platform.h"
#include "interface/plugin_api.h"
#include "plugin_state/plugin_state.h"
#include "raster/raster.h"
#include "scene/scene.h"

namespace reference {
#include "reference/scene/fade_frame.cpp"
}  // namespace reference

namespace {

struct Settings {
    int resolution;
    int fadeout;
    const char* prefs;  // bg-equalizer, row, column, drop lines, colour drift, fps
    bool overlayOpen;
};

constexpr Settings kDefaults = {32, 32, "111010", false};
constexpr Settings kEverythingOn = {128, 32, "111110", false};

struct FrameKind {
    const char* name;
    int width, height;
    Settings settings;
};

constexpr FrameKind kFrameKinds[] = {
    {"640x480 n=32 defaults", 640, 480, kDefaults},
    {"1280x720 n=64 all on", 1280, 720, {64, 32, "111110", false}},
    {"1920x1080 n=128 all on", 1920, 1080, kEverythingOn},
    {"2560x1440 n=128 all on", 2560, 1440, kEverythingOn},
    {"3840x2160 n=128 all on", 3840, 2160, kEverythingOn},
    {"1920x1080 n=128 all on, overlay open", 1920, 1080, {128, 32, "111110", true}},
};

// What the spectra look like, frame after frame.
enum class Workload { kSilence, kFullScale, kPinkNoise, kSparsePeaks, kRandom };

struct WorkloadInfo {
    Workload workload;
    const char* name;
};

constexpr WorkloadInfo kWorkloads[] = {
    {Workload::kSilence, "silence"},
    {Workload::kFullScale, "full scale"},
    {Workload::kPinkNoise, "pink-noise-like"},
    {Workload::kSparsePeaks, "sparse peaks"},
    {Workload::kRandom, "random every frame"},
};

// The spectra of one workload, the same sequence for every module fed from
// a generator started with the same seed.
class Spectra {
public:
    explicit Spectra(Workload workload) : workload_(workload) {}

    void Next(AudioFrame& audio) {
        audio.timestamp = 1000 + 40 * ++frame_;
        for (int channel = 0; channel < 2; ++channel) {
            uint8_t* bins = audio.spectrum[channel];
            switch (workload_) {
                case Workload::kSilence: std::fill(bins, bins + 256, 0); break;
                case Workload::kFullScale: std::fill(bins, bins + 256, 255); break;
                case Workload::kPinkNoise:
                    // Analyser bytes span 70 dB; pink noise falls 3 dB an
                    // octave on linear bins, about 11 steps, with a jitter.
                    for (int bin = 0; bin < 256; ++bin) {
                        const double level = 235.0 - 11.0 * std::log2(bin + 1.0) + static_cast<int>(Draw() % 31) - 15;
                        bins[bin] = static_cast<uint8_t>(std::clamp(level, 0.0, 255.0));
                    }
                    break;
                case Workload::kSparsePeaks:
                    std::fill(bins, bins + 256, 0);
                    for (int peak = 0; peak < 4; ++peak) {
                        const int bin = static_cast<int>(Draw() % 256);
                        bins[bin] = 255;
                        if (bin > 0) bins[bin - 1] = 128;
                        if (bin < 255) bins[bin + 1] = 128;
                    }
                    break;
                case Workload::kRandom:
                    for (int bin = 0; bin < 256; ++bin) bins[bin] = static_cast<uint8_t>(Draw() % 256);
                    break;
            }
        }
    }

private:
    uint32_t Draw() {
        seed_ = seed_ * 1664525u + 1013904223u;
        return seed_ >> 8;
    }

    Workload workload_;
    uint32_t seed_ = 12345;
    uint32_t frame_ = 0;
};

// The largest step of the thread clock over a few steps: about the cost of
// reading it on Linux, a scheduler tick under Wine.
double ThreadClockStep() {
    double largest = 0;
    for (int step = 0; step < 4; ++step) {
        const double start = ThreadSeconds();
        double now = start;
        while (now == start) now = ThreadSeconds();
        largest = std::max(largest, now - start);
    }
    return largest;
}

// The clock steps that one turn spans at least, so that a step cut off at
// either end moves a turn's time by a few percent at most.
constexpr int kClockStepsPerTurn = 20;
// And at least this long: a turn of a few small frames is mostly its first
// frame, drawn from caches the other module has just filled, and one
// preemption in it moves its time by half.
constexpr double kMinTurnSeconds = 0.005;

// How many times to repeat something so that a turn of it lasts at least
// `turnSeconds`, and never fewer than `least` times: repeats it until half
// of that has passed on one reading of the clock and scales up.
struct Repeats {
    int done;     // while measuring
    int perTurn;
};

Repeats RepeatsPerTurn(const std::function<void()>& once, double turnSeconds, int least) {
    const double start = ThreadSeconds();
    int done = 0;
    double elapsed = 0;
    do {
        once();
        ++done;
        elapsed = ThreadSeconds() - start;
    } while (elapsed < turnSeconds / 2);
    const double each = std::max(elapsed, 1e-9) / done;
    return {done, std::max(least, static_cast<int>(std::ceil(turnSeconds / each)))};
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

std::string Padded(int value, int digits) {
    std::string text = std::to_string(value);
    return std::string(static_cast<size_t>(std::max(0, digits - static_cast<int>(text.size()))), '0') + text;
}

// One loaded module, kept loaded for the whole run: it gets the same calls
// as the other, so both stay in the same state.
class Module {
public:
    explicit Module(const std::string& path) : plugin_(LoadModuleOrExit(path)()) {}
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    // Loads the settings, starts, and fills the grid's whole history on a
    // small frame (heights are kept across a resize, and a frame of width
    // 400 doubles them as a wide one does), then settles the picture at the
    // real size so the fade has something to darken.
    void Begin(const FrameKind& kind, Workload workload) {
        const std::filesystem::path ini = std::filesystem::temp_directory_path() / "gridwhirl-plugin-bench.ini";
        std::ofstream(ini) << "[gridwhirl]\nresolution=" << Padded(kind.settings.resolution, 3)
                           << "\nmultiplier=10\nfadeout=" << Padded(kind.settings.fadeout, 3)
                           << "\nprefs=" << kind.settings.prefs << "\n";
        plugin_->loadSettingsFn(ini.string().c_str());
        std::filesystem::remove(ini);
        plugin_->startFn();
        if (kind.settings.overlayOpen) plugin_->clickFn(300, 300);
        spectra_ = Spectra(workload);
        Resize(400, 2);
        for (int frame = 0; frame < kind.settings.resolution; ++frame) Render();
        Resize(kind.width, kind.height);
        for (int frame = 0; frame < 8; ++frame) Render();
    }

    void Render() {
        spectra_.Next(audio_);
        plugin_->renderFn(pixels_.data(), width_, height_, width_, &audio_);
    }

    // Seconds per frame over the next frames, on the given clock. The
    // frames follow one another as a render draws them, the lent workers
    // watching for each next run; with restEachFrame they sleep after each
    // frame, as in a window whose frames come a display refresh apart.
    double TimeFrames(int frames, double (*clock)(), bool restEachFrame) {
        const double start = clock();
        for (int frame = 0; frame < frames; ++frame) {
            Render();
            if (restEachFrame) RestWorkers();
        }
        RestWorkers();
        return (clock() - start) / frames;
    }

    const std::vector<uint32_t>& Pixels() const { return pixels_; }

private:
    void Resize(int width, int height) {
        width_ = width;
        height_ = height;
        pixels_.assign(static_cast<size_t>(width) * height, 0);
    }

    const PluginDescriptor* plugin_;
    int width_ = 0, height_ = 0;
    std::vector<uint32_t> pixels_;
    AudioFrame audio_{};
    Spectra spectra_{Workload::kSilence};
};

struct Options {
    int rounds = 9;
    int framesPerTurn = 3;
    std::string only;      // run only the frame kinds whose name contains this
    std::string workload;  // and only the workloads whose name contains this
    double turnSeconds = 0;  // the least a turn lasts, from the clock's step and minTurnSeconds
    double minTurnSeconds = kMinTurnSeconds;
    int workers = 1;         // lent to the fast module; above 1 both are timed on the wall clock
    bool restEachFrame = false;  // the workers sleep after every frame, not only after a turn
    double (*clock)() = ThreadSeconds;
    int countFrames = 0;        // above 0: no timing, only these frames drawn for an instruction count
    bool countPlain = false;    // count the plain module rather than the fast one
    std::string fastModule;     // other builds of the two modules, to compare builds
    std::string plainModule;
};

// Seconds on a steady clock: what a frame drawn by several threads takes.
double WallSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct Timing {
    double fast;   // median seconds per frame
    double plain;
    double fastLeast;  // the quickest turn's seconds per frame
    double plainLeast;
    int framesPerTurn;
};

// Alternating turns of the two modules over the same frames.
Timing TimeBoth(Module& fast, Module& plain, const FrameKind& kind, Workload workload, const Options& options) {
    fast.Begin(kind, workload);
    plain.Begin(kind, workload);
    // The fast module sets the length of a turn; the plain one then draws
    // the same frames, so both go on from the same state.
    const Repeats repeats = RepeatsPerTurn([&] { fast.Render(); }, options.turnSeconds, options.framesPerTurn);
    for (int frame = 0; frame < repeats.done; ++frame) plain.Render();
    const int frames = repeats.perTurn;
    std::vector<double> fastTimes, plainTimes;
    for (int round = 0; round < options.rounds; ++round) {
        if (round % 2 == 0) {
            fastTimes.push_back(fast.TimeFrames(frames, options.clock, options.restEachFrame));
            plainTimes.push_back(plain.TimeFrames(frames, options.clock, options.restEachFrame));
        } else {
            plainTimes.push_back(plain.TimeFrames(frames, options.clock, options.restEachFrame));
            fastTimes.push_back(fast.TimeFrames(frames, options.clock, options.restEachFrame));
        }
    }
    if (fast.Pixels() != plain.Pixels()) {
        std::fprintf(stderr, "the two modules drew different frames: %s, %s\n", kind.name,
                     kWorkloads[static_cast<int>(workload)].name);
        std::exit(1);
    }
    return {Median(fastTimes), Median(plainTimes), *std::min_element(fastTimes.begin(), fastTimes.end()),
            *std::min_element(plainTimes.begin(), plainTimes.end()), frames};
}

// The fade pass alone on a 1920x1080 frame of random pixels: the fast core's,
// the plain one, a memset of the same buffer, and the least any pass that
// reads every pixel and writes it back can take (one addition per word, as
// the compiler vectorises it), in alternating turns.
struct FadeTiming {
    double fast, plain, memset, readWrite;
};

FadeTiming TimeFade(const Options& options) {
    std::vector<uint32_t> pixels(1920 * 1080);
    uint32_t seed = 12345;
    for (uint32_t& pixel : pixels) pixel = seed = seed * 1664525u + 1013904223u;
    gState.pixels = pixels.data();
    gState.width = 1920;
    gState.height = 1080;
    gState.pitch = 1920;
    gState.fadeoutSpeed = 32;
    const auto clear = [&] {
        std::memset(pixels.data(), 0, pixels.size() * sizeof(uint32_t));
        asm volatile("" : : "r"(pixels.data()) : "memory");
    };
    // The memset is the shortest pass, so every turn spans the clock steps.
    const int passes = RepeatsPerTurn(clear, options.turnSeconds, 20).perTurn;
    const auto turn = [&](const std::function<void()>& pass) {
        const double start = ThreadSeconds();
        for (int i = 0; i < passes; ++i) pass();
        return (ThreadSeconds() - start) / passes;
    };
    std::vector<double> fast, plain, memset, readWrite;
    for (int round = 0; round < 3 * options.rounds; ++round) {
        fast.push_back(turn([] { FadeFrame(); }));
        plain.push_back(turn([] { reference::FadeFrame(); }));
        memset.push_back(turn(clear));
        readWrite.push_back(turn([&] {
            for (uint32_t& pixel : pixels) pixel += 1;
            asm volatile("" : : "r"(pixels.data()) : "memory");
        }));
        std::fill(pixels.begin(), pixels.end(), 0x80808080u);  // something left to fade
    }
    return {Median(fast), Median(plain), Median(memset), Median(readWrite)};
}

// The load average as a sentence, or "" where it cannot be read (Wine: the
// script that runs the benchmark there prints it).
std::string LoadAverageLine(const char* when) {
    const std::string load = LoadAverage();
    return load.empty() ? "" : std::string("Load average ") + when + ": " + load + "\n";
}

struct Target {
    const char* frameKind;
    double atLeast;
    double aim;
};

constexpr Target kTargets[] = {
    {"1920x1080 n=128 all on", 5.0, 8.0},
    {"640x480 n=32 defaults", 6.0, 6.0},
    {"2560x1440 n=128 all on", 5.0, 5.0},
    {"3840x2160 n=128 all on", 5.0, 5.0},
};
// With workers lent to the fast module (the plain one keeps one thread).
constexpr Target kTargetsWithWorkers[] = {
    {"1920x1080 n=128 all on", 8.0, 8.0},
    {"640x480 n=32 defaults", 7.0, 7.0},
    {"3840x2160 n=128 all on", 12.0, 12.0},
};
constexpr double kFadeAtMostTimesMemset = 2.0;

Options ParseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--rounds" && i + 1 < argc) {
            options.rounds = std::max(1, std::atoi(argv[++i]));
        } else if (argument == "--frames" && i + 1 < argc) {
            options.framesPerTurn = std::max(1, std::atoi(argv[++i]));
        } else if (argument == "--only" && i + 1 < argc) {
            options.only = argv[++i];
        } else if (argument == "--turn-ms" && i + 1 < argc) {
            options.minTurnSeconds = std::max(0.0, std::atof(argv[++i]) / 1e3);
        } else if (argument == "--workload" && i + 1 < argc) {
            options.workload = argv[++i];
        } else if (argument == "--rest-each-frame") {
            options.restEachFrame = true;
        } else if (argument == "--workers" && i + 1 < argc) {
            options.workers = std::max(1, std::atoi(argv[++i]));
        } else if (argument == "--count" && i + 1 < argc) {
            options.countFrames = std::max(1, std::atoi(argv[++i]));
        } else if (argument == "--plain") {
            options.countPlain = true;
        } else if (argument == "--fast-module" && i + 1 < argc) {
            options.fastModule = argv[++i];
        } else if (argument == "--plain-module" && i + 1 < argc) {
            options.plainModule = argv[++i];
        } else {
            std::fprintf(stderr,
                         "usage: %s [--rounds N] [--frames N] [--only TEXT] [--workload TEXT] [--workers N] [--rest-each-frame]\n"
                         "          [--turn-ms MS] [--fast-module PATH] [--plain-module PATH] [--count N [--plain]]\n"
                         "  --rounds N      turns of each module per frame kind and workload (9)\n"
                         "  --frames N      frames per turn, at least (3; more where a frame is short or the\n"
                         "                  clock steps coarsely)\n"
                         "  --turn-ms MS    a turn lasts at least MS milliseconds (5; and at least 20 steps\n"
                         "                  of the clock)\n"
                         "  --only TEXT     only the frame kinds whose name contains TEXT\n"
                         "  --workload TEXT only the workloads whose name contains TEXT\n"
                         "  --workers N     lend the fast module a pool of N workers (1: its one thread)\n"
                         "  --rest-each-frame  the workers sleep after every frame (as in a window), not\n"
                         "                  only after each turn of frames drawn one after another\n"
                         "  --fast-module PATH, --plain-module PATH  another build of either module\n"
                         "  --count N       no timing: set up each frame kind and workload, then draw N frames\n"
                         "                  of the fast module (of the plain one with --plain) in\n"
                         "                  DrawCountedFrames, for an instruction count of only those\n"
                         "                  (bench/count-instructions.sh); with --workers N above 1, the\n"
                         "                  frames take the workers' path with every task run in turn\n",
                         argv[0]);
            std::exit(2);
        }
    }
    return options;
}

bool Selected(const FrameKind& kind, const WorkloadInfo& workload, const Options& options) {
    return std::string(kind.name).find(options.only) != std::string::npos &&
           std::string(workload.name).find(options.workload) != std::string::npos;
}

// The frames an instruction count measures: a counter collects inside this
// function only (callgrind's --toggle-collect), so it is never inlined.
[[gnu::noinline]] void DrawCountedFrames(Module& module, int frames) {
    for (int frame = 0; frame < frames; ++frame) module.Render();
}

int CountFrames(const std::string& path, const Options& options) {
    Module module(path);
    if (!options.countPlain) LendWorkers(path, options.workers, true);
    for (const FrameKind& kind : kFrameKinds) {
        for (const WorkloadInfo& workload : kWorkloads) {
            if (!Selected(kind, workload, options)) continue;
            module.Begin(kind, workload.workload);
            DrawCountedFrames(module, options.countFrames);
            std::printf("drew %d frames of %s, %s: %s\n", options.countFrames, kind.name, workload.name, path.c_str());
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options = ParseOptions(argc, argv);
    const std::string fastPath =
        options.fastModule.empty() ? ModulePath(GRIDWHIRL_SVP_PATH, "gridwhirl.svp") : options.fastModule;
    const std::string plainPath = options.plainModule.empty()
                                      ? ModulePath(GRIDWHIRL_REFERENCE_SVP_PATH, "gridwhirl_reference.svp")
                                      : options.plainModule;
    if (options.countFrames > 0) return CountFrames(options.countPlain ? plainPath : fastPath, options);
    const double clockStep = ThreadClockStep();
    options.turnSeconds = std::max(options.minTurnSeconds, kClockStepsPerTurn * clockStep);
    std::printf("on:    %s\nfast:  %s\nplain: %s\n", PlatformDescription().c_str(), fastPath.c_str(),
                plainPath.c_str());
    std::printf("The plain module runs the same frame steps in the same order with the straightforward\n"
                "kernels: each line walked step by step with a clip test and a channel-by-channel blend\n"
                "per plot, the fade pixel by pixel, the angles' sines and cosines once a frame and every\n"
                "point projected on its own. Both are built by this build with the same flags:\n"
                "  %s\n",
                GRIDWHIRL_BUILD_FLAGS);
    std::printf("Thread CPU time (its clock steps by %.3g ms here), %d rounds per module of at least %d frames\n"
                "and at least %.3g ms, taking turns over the same frames; the medians of the turns, then the\n"
                "quickest turn of each.\n%s\n",
                clockStep * 1e3, options.rounds, options.framesPerTurn, options.turnSeconds * 1e3,
                LoadAverageLine("before").c_str());

    Module fast(fastPath);
    Module plain(plainPath);
    options.workers = LendWorkers(fastPath, options.workers);
    if (options.workers > 1) options.clock = WallSeconds;
    std::printf("Workers: the fast module %d, the plain one 1; %s.\n", options.workers,
                options.workers > 1 ? "times are wall-clock time" : "times are thread CPU time");
    if (options.workers > 1) {
        std::printf("The workers watch for a frame's next run for %lld us, then sleep; they are sent to sleep\n"
                    "after %s.\n",
                    static_cast<long long>(WorkerWatchMicroseconds()),
                    options.restEachFrame ? "every frame, as in a window" : "each turn of frames drawn one after another");
    }
    std::printf("\n");
    struct Row {
        const FrameKind* kind;
        const WorkloadInfo* workload;
        Timing timing;
    };
    std::vector<Row> rows;
    std::printf("| frame | workload | frames a turn | fast ms/frame | plain ms/frame | plain / fast "
                "| fast, quickest turn | plain, quickest turn | plain / fast, quickest |\n"
                "|---|---|---|---|---|---|---|---|---|\n");
    for (const FrameKind& kind : kFrameKinds) {
        for (const WorkloadInfo& workload : kWorkloads) {
            if (!Selected(kind, workload, options)) continue;
            const Timing timing = TimeBoth(fast, plain, kind, workload.workload, options);
            rows.push_back({&kind, &workload, timing});
            std::printf("| %s | %s | %d | %.3f | %.3f | %.2f | %.3f | %.3f | %.2f |\n", kind.name, workload.name,
                        timing.framesPerTurn, timing.fast * 1e3, timing.plain * 1e3, timing.plain / timing.fast,
                        timing.fastLeast * 1e3, timing.plainLeast * 1e3, timing.plainLeast / timing.fastLeast);
            std::fflush(stdout);
        }
    }

    const FadeTiming fade = TimeFade(options);
    std::printf("\n| fade pass alone, 1920x1080 | us | fast / this |\n|---|---|---|\n");
    std::printf("| fast | %.1f | 1.00 |\n", fade.fast * 1e6);
    std::printf("| plain | %.1f | %.2f |\n", fade.plain * 1e6, fade.fast / fade.plain);
    std::printf("| memset of the same buffer | %.1f | %.2f |\n", fade.memset * 1e6, fade.fast / fade.memset);
    std::printf("| every pixel read and written back (+1) | %.1f | %.2f |\n", fade.readWrite * 1e6,
                fade.fast / fade.readWrite);

    std::printf("\n| target | worst workload | plain / fast there | met |\n|---|---|---|---|\n");
    const auto targets = options.workers > 1 ? std::vector<Target>(std::begin(kTargetsWithWorkers), std::end(kTargetsWithWorkers))
                                             : std::vector<Target>(std::begin(kTargets), std::end(kTargets));
    for (const Target& target : targets) {
        const Row* worst = nullptr;
        for (const Row& row : rows) {
            if (std::string(row.kind->name) != target.frameKind) continue;
            if (worst == nullptr || row.timing.plain / row.timing.fast < worst->timing.plain / worst->timing.fast) {
                worst = &row;
            }
        }
        if (worst == nullptr) continue;
        const double ratio = worst->timing.plain / worst->timing.fast;
        std::printf("| %s >= %.0fx%s | %s | %.2f | %s |\n", target.frameKind, target.atLeast,
                    target.aim > target.atLeast ? (" (aim " + std::to_string(static_cast<int>(target.aim)) + "x)").c_str() : "",
                    worst->workload->name, ratio, ratio >= target.atLeast ? "yes" : "NO");
    }
    const double fadeRatio = fade.fast / fade.memset;
    std::printf("| fade <= %.0fx memset | - | %.2f | %s |\n", kFadeAtMostTimesMemset, fadeRatio,
                fadeRatio <= kFadeAtMostTimesMemset ? "yes" : "NO");
    std::printf("\n%s", LoadAverageLine("after").c_str());
    return 0;
}
