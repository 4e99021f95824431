// A loaded visualisation plug-in: the module, its descriptor and its six
// entry points, reached only through the descriptor. In the order a player
// uses them:
//   Load          dlopen the module, look up QueryModule, check the descriptor
//   Descriptor    the checked descriptor (version, name, flags)
//   LendWorkers   give the plug-in a pool of worker threads, if it takes one
//   LoadSettings  hand the plug-in an INI file to read (before the first frame)
//   Start         lay out a fresh picture
//   Click         pass on a click, in frame pixels
//   Render        draw one frame into a 32-bit ARGB buffer
//   SaveSettings  let the plug-in write its settings into an INI file
//   Stop          end the session
// and, before Load, ChoosePluginPath: the one place that says which module a
// command loads when it is given none.
// The plug-in keeps its state in one static record and takes no locks, so
// one thread at a time calls into it; the module is unloaded with the object
// (after its pool is taken back and ended).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

#include "host/system/worker_pool.h"
#include "interface/plugin_api.h"

class PluginHost {
public:
    // Throws HostError naming the file and the reason when the module is
    // missing, will not load, exports no QueryModule or has a faulty descriptor.
    static PluginHost Load(const std::filesystem::path& svp);

    PluginHost(PluginHost&& other) noexcept;
    PluginHost& operator=(PluginHost&& other) noexcept;
    PluginHost(const PluginHost&) = delete;
    PluginHost& operator=(const PluginHost&) = delete;
    ~PluginHost();

    const PluginDescriptor& Descriptor() const { return *descriptor_; }
    const std::filesystem::path& Path() const { return path_; }

    // Lends the plug-in a pool of this many workers (the calling thread
    // counts as one) through its optional VisSetParallelFor. A plug-in
    // without it, or a count below 2, keeps one thread. Replaces an earlier
    // pool. At most kMaxFrameWorkers: past that a frame's parts are too
    // small to share. Frames smaller than kMinPixelsForWorkers keep one
    // thread all the same: such a frame takes under half a millisecond
    // alone (640x480 with the default grid), far inside a display's
    // refresh and quicker than an encoder takes it, so workers would only
    // spend CPU on it. Returns the
    // workers a large frame gets. The workers watch for a frame's next run
    // for `watch` before they sleep (kFrameRunWatch where frames come one
    // after another); a host that waits between frames sends them to sleep
    // first (RestWorkers).
    int LendWorkers(int workers, std::chrono::microseconds watch = std::chrono::microseconds{0});
    // The frame is done and the host waits for the next: the workers sleep now.
    void RestWorkers() {
        if (workers_) workers_->Rest();
    }
    // The pool lent to the plug-in (none: one thread), for the host's own
    // passes over the frame between the plug-in's frames, on the same thread.
    WorkerPool* Workers() const { return workers_.get(); }
    static constexpr int kMaxFrameWorkers = 16;
    static constexpr int64_t kMinPixelsForWorkers = 1280 * 720;

    void LoadSettings(const std::filesystem::path& ini);
    void Start();
    void Click(int x, int y);
    void Render(uint32_t* pixels, int width, int height, int pitch, const AudioFrame& frame);
    void SaveSettings(const std::filesystem::path& ini);
    void Stop();

private:
    PluginHost(void* module, const PluginDescriptor* descriptor, std::filesystem::path path);

    // Takes the pool back from the plug-in, then ends it.
    void EndWorkers();
    // Lends the pool for a frame of this size, or takes it back.
    void LendFor(int width, int height);
    void Unload();

    void* module_ = nullptr;
    const PluginDescriptor* descriptor_ = nullptr;
    std::filesystem::path path_;
    VisSetParallelForFn setParallelFor_ = nullptr;  // null when the plug-in has none
    std::unique_ptr<WorkerPool> workers_;           // lent to the plug-in for large frames
    bool lent_ = false;                             // whether the plug-in holds workers_ now
};

// The module to load: the given path, else gridwhirl.svp in the folder of the
// running executable, where the build puts it, else the installed one:
// <libdir>/gridwhirl/gridwhirl.svp, found from the executable's folder. The
// installed path is returned when neither exists.
std::filesystem::path ChoosePluginPath(const std::filesystem::path& plugin);
