// Loading: the real plug-in, and each kind of file that is not one.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>

#include "host/system/host_error.h"
#include "host/system/plugin_host.h"
#include "host/system/tests/test_support.h"

namespace {

// The message of the HostError that loading `path` throws.
std::string LoadError(const std::filesystem::path& path) {
    try {
        PluginHost::Load(path);
    } catch (const HostError& error) {
        return error.what();
    }
    return "(loaded without error)";
}

}  // namespace

TEST(PluginHost, LoadsTheRealPluginAndRendersAFrame) {
    PluginHost plugin = PluginHost::Load(GRIDWHIRL_SVP_PATH);
    EXPECT_EQ(plugin.Descriptor().version, 1u);
    EXPECT_STREQ(plugin.Descriptor().moduleName, "morvex::gridwhirl");
    ScratchFolder folder;
    plugin.LoadSettings(folder / "absent.ini");
    plugin.Start();
    std::vector<uint32_t> pixels(64 * 48, 0);
    AudioFrame frame{};
    for (int i = 0; i < 256; ++i) frame.spectrum[0][i] = frame.spectrum[1][i] = 200;
    for (uint32_t t = 0; t < 10; ++t) {
        frame.timestamp = t * 16;
        plugin.Render(pixels.data(), 64, 48, 64, frame);
    }
    plugin.Stop();
    EXPECT_TRUE(std::any_of(pixels.begin(), pixels.end(), [](uint32_t p) { return (p & 0xFFFFFF) != 0; }))
        << "a loud spectrum draws something";
}

TEST(PluginHost, RefusesWhatIsNotAPluginWithAReason) {
    ScratchFolder folder;
    const std::filesystem::path text = folder / "notes.svp";
    std::ofstream(text) << "not a module\n";
    struct Case {
        std::filesystem::path path;
        std::string reason;
    };
    const Case cases[] = {
        {folder / "missing.svp", "no such file"},
        {folder.Path(), "not a regular file"},
        {text, "not a loadable module"},
        {MODULE_WITHOUT_QUERY, "exports no QueryModule"},
        {MODULE_NULL_DESCRIPTOR, "returned no descriptor"},
        {MODULE_NULL_ENTRY, "null VisClick entry point"},
        {MODULE_WRONG_VERSION, "descriptor version 2, expected 1"},
    };
    for (const Case& c : cases) {
        const std::string message = LoadError(c.path);
        EXPECT_NE(message.find(c.path.string()), std::string::npos) << message;
        EXPECT_NE(message.find(c.reason), std::string::npos) << message;
    }
}

// The same frames with and without a pool, large ones (drawn on the
// workers) and small ones (on one thread) in turn: each load starts from
// the module's load-time state, since the last host unloaded it. The last
// pool watches for each next run, as a window's does, and is sent to sleep
// after every other frame.
TEST(PluginHost, FramesOnLentWorkersEqualFramesOnOneThread) {
    ScratchFolder folder;
    std::vector<uint32_t> pictures[4];
    const int workers[] = {1, 4, 64, 4};
    const int expectedWorkers[] = {1, 4, PluginHost::kMaxFrameWorkers, 4};
    const std::chrono::microseconds watches[] = {{}, {}, {}, kFrameRunWatch};
    struct Size {
        int width, height, pitch;
    };
    const Size sizes[] = {{1283, 721, 1290}, {300, 207, 301}, {1283, 721, 1290}};
    for (int run = 0; run < 4; ++run) {
        PluginHost plugin = PluginHost::Load(GRIDWHIRL_SVP_PATH);
        EXPECT_EQ(plugin.LendWorkers(workers[run], watches[run]), expectedWorkers[run]);
        plugin.LoadSettings(folder / "absent.ini");
        plugin.Start();
        std::vector<uint32_t>& pixels = pictures[run];
        AudioFrame frame{};
        for (const Size& size : sizes) {
            pixels.assign(static_cast<size_t>(size.pitch) * size.height, 0);
            for (uint32_t t = 0; t < 12; ++t) {
                for (int i = 0; i < 256; ++i) frame.spectrum[0][i] = frame.spectrum[1][i] = static_cast<uint8_t>(i * t);
                frame.timestamp += 16;
                plugin.Render(pixels.data(), size.width, size.height, size.pitch, frame);
                if (t % 2 == 1) plugin.RestWorkers();
            }
        }
        plugin.Stop();
    }
    EXPECT_EQ(pictures[1], pictures[0]) << "four workers";
    EXPECT_EQ(pictures[2], pictures[0]) << "sixteen workers";
    EXPECT_EQ(pictures[3], pictures[0]) << "four workers watching for the next run";
}

TEST(PluginHost, APluginWithoutTheParallelForKeepsOneThread) {
    PluginHost plugin = PluginHost::Load(MODULE_WITHOUT_PARALLEL_FOR);
    EXPECT_EQ(plugin.LendWorkers(8), 1);
    std::vector<uint32_t> pixels(16 * 16, 0);
    plugin.Render(pixels.data(), 16, 16, 16, AudioFrame{});
    PluginHost moved = std::move(plugin);
    EXPECT_EQ(moved.LendWorkers(3), 1);
}
