// Whole frames of gridwhirl.svp against gridwhirl_reference.svp (the first,
// straightforward drawing and frame passes), both loaded into this process
// and driven through their descriptors as a player drives them, plus the
// fade pass alone against a memset of the same buffer. The machines these
// run on are shared and noisy, so what counts is the ratio of the two forms
// measured in the same run: the tables after the benchmarks give them.
#include <dlfcn.h>
#include <unistd.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "plugin/plugin_api.h"
#include "plugin/plugin_state.h"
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
constexpr Settings kEverythingOnWithOverlay = {128, 32, "111110", true};

struct Scenario {
    std::string name;
    int width, height;
    Settings settings;
};

// One loaded module with its own state, rendering into its own buffer.
class Module {
public:
    explicit Module(const char* path) : handle_(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {
        if (handle_ == nullptr) {
            std::fprintf(stderr, "%s\n", dlerror());
            std::exit(1);
        }
        plugin_ = reinterpret_cast<QueryModuleFn>(dlsym(handle_, kQueryModuleSymbol))();
    }
    ~Module() { dlclose(handle_); }
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    // Loads the settings from an INI file, starts, and renders enough frames
    // for the spectrum's history to fill the whole grid.
    void Begin(const Scenario& scenario) {
        const std::filesystem::path ini =
            std::filesystem::temp_directory_path() / ("gridwhirl-bench-" + std::to_string(getpid()) + ".ini");
        std::ofstream(ini) << "[gridwhirl]\nresolution=" << Padded(scenario.settings.resolution, 3)
                           << "\nmultiplier=10\nfadeout=" << Padded(scenario.settings.fadeout, 3)
                           << "\nprefs=" << scenario.settings.prefs << "\n";
        plugin_->loadSettingsFn(ini.c_str());
        std::filesystem::remove(ini);
        plugin_->startFn();
        if (scenario.settings.overlayOpen) plugin_->clickFn(300, 300);
        width_ = scenario.width;
        height_ = scenario.height;
        pixels_.assign(static_cast<size_t>(width_) * height_, 0);
        for (int frame = 0; frame < scenario.settings.resolution; ++frame) Render();
    }

    void Render() {
        NextAudio();
        plugin_->renderFn(pixels_.data(), width_, height_, width_, &audio_);
    }

private:
    static std::string Padded(int value, int digits) {
        std::string text = std::to_string(value);
        return std::string(static_cast<size_t>(std::max(0, digits - static_cast<int>(text.size()))), '0') + text;
    }

    // A spectrum that moves like music: a falling slope with a beat every
    // twelfth frame and a wandering peak, 40 ms a frame.
    void NextAudio() {
        ++frame_;
        audio_.timestamp = 1000 + 40 * static_cast<uint32_t>(frame_);
        const int beat = frame_ % 12 == 0 ? 80 : 0;
        const int peak = 20 + frame_ * 7 % 200;
        for (int bin = 0; bin < 256; ++bin) {
            const int slope = 200 - bin * 3 / 4;
            const int bump = std::max(0, 60 - 4 * std::abs(bin - peak));
            const int value = std::clamp(slope + beat + bump - (bin * 37 + frame_ * 11) % 23, 0, 255);
            audio_.spectrum[0][bin] = static_cast<uint8_t>(value);
            audio_.spectrum[1][bin] = static_cast<uint8_t>(std::clamp(value - 10, 0, 255));
        }
    }

    void* handle_;
    const PluginDescriptor* plugin_;
    int width_ = 0, height_ = 0;
    std::vector<uint32_t> pixels_;
    AudioFrame audio_{};
    int frame_ = 0;
};

// Each run loads the module afresh, so that both forms start from the
// load-time state (spin angle, colours, random source) and draw the same
// frames in the same order.
void RenderFrames(benchmark::State& state, const char* modulePath, const Scenario& scenario) {
    Module module(modulePath);
    module.Begin(scenario);
    for (auto _ : state) module.Render();
}

// The fade pass alone on a frame of random pixels, as the fast core, the
// reference core and a memset of the same buffer do it.
struct FadeBuffer {
    FadeBuffer(int width, int height) : pixels(static_cast<size_t>(width) * height) {
        uint32_t seed = 12345;
        for (uint32_t& pixel : pixels) pixel = seed = seed * 1664525u + 1013904223u;
        gState.pixels = pixels.data();
        gState.width = width;
        gState.height = height;
        gState.pitch = width;
        gState.fadeoutSpeed = 32;
    }
    std::vector<uint32_t> pixels;
};

void FadeFast(benchmark::State& state) {
    FadeBuffer buffer(1920, 1080);
    for (auto _ : state) {
        FadeFrame();
        benchmark::ClobberMemory();
    }
}

void FadeReference(benchmark::State& state) {
    FadeBuffer buffer(1920, 1080);
    for (auto _ : state) {
        reference::FadeFrame();
        benchmark::ClobberMemory();
    }
}

void FadeMemset(benchmark::State& state) {
    FadeBuffer buffer(1920, 1080);
    for (auto _ : state) {
        std::memset(buffer.pixels.data(), 0, buffer.pixels.size() * sizeof(uint32_t));
        benchmark::ClobberMemory();
    }
}

// The frames of the list, then the two sweeps of the closing note.
std::vector<Scenario> Scenarios() {
    std::vector<Scenario> list = {
        {"640x480/default", 640, 480, kDefaults},
        {"1280x720/resolution64", 1280, 720, {64, 32, "111010", false}},
        {"1920x1080/resolution128/everything", 1920, 1080, kEverythingOn},
        {"1920x1080/resolution128/everything/overlay", 1920, 1080, kEverythingOnWithOverlay},
    };
    for (const int resolution : {2, 4, 8, 16, 32, 64, 96, 128}) {
        Settings settings = kEverythingOn;
        settings.resolution = resolution;
        list.push_back({"sweep/resolution/" + std::to_string(resolution), 1920, 1080, settings});
    }
    const std::pair<int, int> sizes[] = {{320, 240}, {640, 480}, {1280, 720}, {1920, 1080}, {2560, 1440}, {3840, 2160}};
    for (const auto& [width, height] : sizes) {
        list.push_back({"sweep/size/" + std::to_string(width) + "x" + std::to_string(height), width, height,
                        kEverythingOn});
    }
    return list;
}

// Keeps the console output and remembers each benchmark's CPU time per
// iteration (the median when the runs are repeated).
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Colours only for a terminal, so that the tables can be piped to a file.
    RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Color : OO_None) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type == Run::RT_Aggregate && !median) continue;
            const std::string name = run.run_name.str();
            if (median || seconds_.count(name) == 0) seconds_[name] = run.GetAdjustedCPUTime() * Scale(run.time_unit);
        }
    }

    double Seconds(const std::string& name) const {
        const auto found = seconds_.find(name);
        return found == seconds_.end() ? 0.0 : found->second;
    }

private:
    static double Scale(benchmark::TimeUnit unit) {
        switch (unit) {
            case benchmark::kNanosecond: return 1e-9;
            case benchmark::kMicrosecond: return 1e-6;
            case benchmark::kMillisecond: return 1e-3;
            case benchmark::kSecond: return 1.0;
        }
        return 1.0;
    }
    std::map<std::string, double> seconds_;
};

std::string Ratio(double numerator, double denominator) {
    if (numerator <= 0 || denominator <= 0) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", numerator / denominator);
    return text;
}

std::string Milliseconds(double seconds) {
    if (seconds <= 0) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", seconds * 1e3);
    return text;
}

void PrintTables(const RatioReporter& reporter, const std::vector<Scenario>& scenarios) {
    const auto fast = [&](const std::string& name) { return reporter.Seconds("frame/" + name + "/fast"); };
    const auto ref = [&](const std::string& name) { return reporter.Seconds("frame/" + name + "/reference"); };

    std::printf("\n| frame | reference / fast |\n|---|---|\n");
    for (const Scenario& s : scenarios) {
        if (s.name.rfind("sweep/", 0) == 0) continue;
        std::printf("| %s | %s |\n", s.name.c_str(), Ratio(ref(s.name), fast(s.name)).c_str());
    }

    const double fadeFast = reporter.Seconds("fade/1920x1080/fast");
    const double fadeRef = reporter.Seconds("fade/1920x1080/reference");
    const double fadeMemset = reporter.Seconds("fade/1920x1080/memset");
    std::printf("\n| fade pass alone, 1920x1080 | ratio |\n|---|---|\n");
    std::printf("| fast / memset of the same buffer | %s |\n", Ratio(fadeFast, fadeMemset).c_str());
    std::printf("| reference / fast | %s |\n", Ratio(fadeRef, fadeFast).c_str());

    for (const char* sweep : {"resolution", "size"}) {
        std::printf("\n| %s (everything on%s) | fast ms/frame | reference ms/frame | reference / fast |\n"
                    "|---|---|---|---|\n",
                    sweep, std::string(sweep) == "resolution" ? ", 1920x1080" : ", resolution 128");
        const std::string prefix = std::string("sweep/") + sweep + "/";
        for (const Scenario& s : scenarios) {
            if (s.name.rfind(prefix, 0) != 0) continue;
            std::printf("| %s | %s | %s | %s |\n", s.name.substr(prefix.size()).c_str(),
                        Milliseconds(fast(s.name)).c_str(), Milliseconds(ref(s.name)).c_str(),
                        Ratio(ref(s.name), fast(s.name)).c_str());
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<Scenario> scenarios = Scenarios();
    for (const Scenario& scenario : scenarios) {
        benchmark::RegisterBenchmark(("frame/" + scenario.name + "/fast").c_str(),
                                     [scenario](benchmark::State& state) { RenderFrames(state, GRIDWHIRL_SVP_PATH, scenario); })
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("frame/" + scenario.name + "/reference").c_str(),
                                     [scenario](benchmark::State& state) { RenderFrames(state, GRIDWHIRL_REFERENCE_SVP_PATH, scenario); })
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("fade/1920x1080/fast", FadeFast)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("fade/1920x1080/reference", FadeReference)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("fade/1920x1080/memset", FadeMemset)->Unit(benchmark::kMicrosecond);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintTables(reporter, scenarios);
    benchmark::Shutdown();
    return 0;
}
