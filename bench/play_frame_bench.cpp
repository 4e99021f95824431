// The frame of `gridwhirl play` in a window: the same WindowSession loop
// that play runs (events, the plug-in's frame on the worker pool play lends
// it, the upload and present of the picture), fed spectra of real music at
// 60 frames a second, without the pacer's wait (--fps 1000), so each frame's
// time is what the frame costs. A frame's time is the interval between two
// successive frames' spectrum requests, which spans everything the loop does
// for one frame. The session's own stage times (--frame-times) follow, on
// standard error as play prints them: where the frame's time goes. Then the
// plug-in alone draws the same frames on the same pool, to show how much of
// a frame it is.
//
// play_frame_bench MUSIC [--size WxH] [--frames N] [--workers N] [--path P] [--in-turn] [--task-times]
//   --size     the window's drawable size (3840x2160)
//   --frames   frames timed after 30 to settle (600)
//   --workers  the pool lent to the plug-in (default: the usable cores, as play)
//   --path     how the picture reaches the screen: best (play's choice, the
//              default), surface (the window's surface) or texture (a
//              streaming texture on SDL's renderer, the way play went before)
//   --in-turn  each frame drawn, then shown (on the surface, drawn into it in
//              place), the way play went before, rather than shown while
//              the next is drawn
//   --task-times   the plug-in's run alone also times each of its tasks on
//              the thread's CPU clock, pass by pass (bench/task_timer.h)
#include <SDL.h>
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "bench/task_timer.h"
#include "host/live/audio/sdl_session.h"
#include "host/live/window_session.h"
#include "host/music/music_file.h"
#include "host/output/frame_size.h"
#include "host/spectrum/spectrum_analyser.h"
#include "host/system/host_error.h"
#include "host/system/plugin_host.h"
#include "host/system/usable_cores.h"

namespace {

constexpr int kSettleFrames = 30;
constexpr double kFramesPerSecond = 60;
// Every option on but the frame-rate readout, on the largest grid.
constexpr const char* kEverythingOn = "[gridwhirl]\nresolution=128\nmultiplier=10\nfadeout=032\nprefs=111110\n";

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The whole track in memory, its spectrum at frame i taken as play would
// take it i / 60 s into the track (looping past the end).
class MusicSpectra {
public:
    explicit MusicSpectra(const std::filesystem::path& path) {
        std::unique_ptr<SeekableSource> music = OpenMusic(path);
        rate_ = music->SampleRate();
        std::vector<float> block(2 * 65536);
        for (int64_t got; (got = music->Read(block)) > 0;) {
            samples_.insert(samples_.end(), block.begin(), block.begin() + 2 * got);
        }
        if (static_cast<int64_t>(samples_.size() / 2) < 2 * kMaxAnalyserWindow) {
            throw HostError(path.string() + " is too short to take spectra from");
        }
    }

    void Fill(int64_t frame, AudioFrame& out) {
        const int64_t total = static_cast<int64_t>(samples_.size() / 2);
        const int64_t span = total - kMaxAnalyserWindow;
        const int64_t end = kMaxAnalyserWindow + static_cast<int64_t>(frame * rate_ / kFramesPerSecond) % span;
        spectrum_.Fill(StereoSamples{samples_, 0, rate_}, end, static_cast<uint32_t>(1000 * frame / 60), out);
    }

private:
    std::vector<float> samples_;
    int rate_ = 0;
    StereoSpectrum spectrum_;
};

// Feeds the session and times it: each request for a spectrum starts a frame.
class TimedFeed final : public FrameFeed {
public:
    TimedFeed(MusicSpectra& spectra, int frames) : spectra_(spectra), wanted_(kSettleFrames + frames) {}

    void FillFrame(uint32_t, double, AudioFrame& frame) override {
        const double now = Now();
        if (frame_ > kSettleFrames) times_.push_back(now - last_);
        last_ = now;
        spectra_.Fill(frame_++, frame);
    }
    void HandleKey(int32_t, bool) override {}
    bool Finished() const override { return frame_ > wanted_; }
    uint32_t AudioDevice() const override { return 0; }
    std::string Title() const override { return "gridwhirl play_frame_bench"; }
    const std::vector<double>& Times() const { return times_; }

private:
    MusicSpectra& spectra_;
    int64_t wanted_;
    int64_t frame_ = 0;
    double last_ = 0;
    std::vector<double> times_;
};

struct Summary {
    double median, p95, worst;
    double overBudget;  // the share of frames over one 60 Hz period
};

Summary Summarise(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    const auto at = [&](double q) { return times[std::min(times.size() - 1, static_cast<size_t>(q * times.size()))]; };
    const double budget = 1.0 / kFramesPerSecond;
    const auto over = std::count_if(times.begin(), times.end(), [&](double t) { return t > budget; });
    return {at(0.5), at(0.95), times.back(), static_cast<double>(over) / static_cast<double>(times.size())};
}

void Print(const char* what, const Summary& s) {
    std::printf("| %s | %.2f | %.2f | %.2f | %.1f%% |\n", what, s.median * 1e3, s.p95 * 1e3, s.worst * 1e3,
                100 * s.overBudget);
}

int Usage(const char* program) {
    std::fprintf(stderr, "usage: %s MUSIC [--size WxH] [--frames N] [--workers N] [--path best|surface|texture] [--in-turn] [--task-times]\n",
                 program);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage(argv[0]);
    const std::filesystem::path music = argv[1];
    std::string sizeText = "3840x2160";
    int frames = 600;
    int workers = UsableCores();
    FramePath path = FramePath::kBest;
    bool inTurn = false;
    bool taskTimes = false;
    for (int i = 2; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--in-turn" || argument == "--task-times") {
            (argument == "--in-turn" ? inTurn : taskTimes) = true;
            continue;
        }
        if (i + 1 >= argc) return Usage(argv[0]);
        if (argument == "--size") {
            sizeText = argv[++i];
        } else if (argument == "--frames") {
            frames = std::max(20, std::atoi(argv[++i]));
        } else if (argument == "--workers") {
            workers = std::max(1, std::atoi(argv[++i]));
        } else if (argument == "--path") {
            const std::string name = argv[++i];
            if (name == "best") {
                path = FramePath::kBest;
            } else if (name == "surface") {
                path = FramePath::kSurface;
            } else if (name == "texture") {
                path = FramePath::kTexture;
            } else {
                return Usage(argv[0]);
            }
        } else {
            return Usage(argv[0]);
        }
    }
    try {
        const FrameSize size = ParseFrameSize(sizeText);
        MusicSpectra spectra(music);
        PluginHost plugin = PluginHost::Load(ChoosePluginPath({}));
        const int lent = plugin.LendWorkers(workers, kFrameRunWatch);  // as play lends them
        const std::filesystem::path settings =
            std::filesystem::temp_directory_path() / ("gridwhirl-play-bench-" + std::to_string(getpid()) + ".ini");
        std::ofstream(settings) << kEverythingOn;

        SdlSession sdl(SDL_INIT_VIDEO);
        WindowOptions options;
        options.settings = settings;
        options.startSize = size;
        options.fps = 1000;  // no vsync and no pacing wait: each frame's own cost
        options.frameTimes = true;
        options.path = path;
        options.showWhileDrawing = !inTurn;
        std::atomic<bool> interrupted{false};
        TimedFeed feed(spectra, frames);
        double openSeconds = 0;
        {
            const double opening = Now();
            WindowSession session(plugin, options, "gridwhirl", interrupted);
            openSeconds = Now() - opening;
            session.Run(feed);
            session.Close();
        }
        // The plug-in alone, on the same pool and the same spectra.
        plugin.LoadSettings(settings);
        plugin.Start();
        std::filesystem::remove(settings);
        std::vector<uint32_t> pixels(static_cast<size_t>(size.width) * size.height);
        std::vector<double> alone;
        AudioFrame audio{};
        // The timer goes in place of the pool the host lent (the module is
        // already loaded, so dlopen only finds it), and the pool goes back
        // after: the host still takes it as lent.
        const bool timed = taskTimes && plugin.Workers() != nullptr &&
                           static_cast<int64_t>(size.width) * size.height >= PluginHost::kMinPixelsForWorkers;
        void* module = timed ? dlopen(plugin.Path().c_str(), RTLD_NOW | RTLD_NOLOAD) : nullptr;
        const auto lend = module != nullptr ? reinterpret_cast<VisSetParallelForFn>(dlsym(module, kSetParallelForSymbol))
                                            : nullptr;
        std::optional<TaskTimer> timer;
        if (lend != nullptr) {
            timer.emplace(*plugin.Workers());
            lend(&TaskTimer::Run, &*timer);
        }
        for (int64_t frame = 0; frame < kSettleFrames + frames; ++frame) {
            spectra.Fill(frame, audio);
            const double start = Now();
            plugin.Render(pixels.data(), size.width, size.height, size.width, audio);
            if (frame >= kSettleFrames) alone.push_back(Now() - start);
            if (timer && frame >= kSettleFrames) timer->EndFrame();
            if (timer && frame < kSettleFrames) timer->DropFrame();
        }
        if (lend != nullptr) lend(&WorkerPool::Run, plugin.Workers());
        if (module != nullptr) dlclose(module);

        std::printf("play's frame at %dx%d, every option on, n=128, real music (%s)\n", size.width, size.height,
                    music.filename().string().c_str());
        std::printf("workers lent to the plug-in: %d (usable cores: %d); SDL video driver: %s\n", lent,
                    UsableCores(), SDL_GetCurrentVideoDriver() != nullptr ? SDL_GetCurrentVideoDriver() : "none");
        std::printf("the window opened (the choice of path included) in %.1f ms\n", openSeconds * 1e3);
        std::printf("%d frames timed after %d, unpaced, %s; wall-clock ms\n\n", frames, kSettleFrames,
                    inTurn ? "each frame drawn, then shown" : "each frame shown while the next is drawn");
        std::printf("| what | median | p95 | worst | over 16.7 ms |\n|---|---|---|---|---|\n");
        const Summary whole = Summarise(feed.Times());
        Print("play's loop: events, plug-in frame, upload and present", whole);
        Print("the plug-in's frame alone, same pool", Summarise(alone));
        if (timer) std::printf("\n%s", timer->Report().c_str());
        if (taskTimes && !timer) std::printf("\nno task times: the plug-in had no pool at this size\n");
        std::printf("\ntarget: play's frame p95 < 16.7 ms (60 fps held): %.2f ms, %s\n", whole.p95 * 1e3,
                    whole.p95 < 1.0 / kFramesPerSecond ? "met" : "NOT met");
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "play_frame_bench: %s\n", error.what());
        return 1;
    }
}
