// A long session, as a player runs one for hours: frame after frame through
// the descriptor, with clicks on the overlay and elsewhere, settings files
// that other programs wrote, saves into the file that the player shares with
// other plug-ins, frame size changes, stops and starts, and timestamps that
// pause, seek back and wrap around.
//
// After every frame the state keeps its rules (tilt -110, every flag 0 or 1,
// every setting in range); every few frames the nodes and the frame padding
// are checked too. At regular checkpoints the process must hold exactly the
// heap and the descriptors it held at the first one, and no more resident
// memory than a little slack, however long the run. At the end the shared
// settings file still holds every line of the player and the other plug-in,
// and the folder holds no leftover file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <set>
#include <string>

#include "fuzz/fuzz_support.h"
#include "fuzz/guarded_frame.h"
#include "fuzz/state_invariants.h"
#include "plugin/plugin.h"
#include "plugin_state/plugin_state.h"
#include "process_usage.h"
#include "soak_options.h"

namespace {

constexpr int64_t kCheckpointFrames = 1024;
constexpr int64_t kDeepCheckFrames = 64;
constexpr size_t kResidentSlackBytes = size_t{8} << 20;

struct FrameSize {
    int32_t width;
    int32_t height;
};

// Player windows from none at all to a typical size, the wide-frame
// threshold of the grid on both sides, and long thin strips. (Large frames
// are the fuzzer's business; here they would only slow the many frames.)
constexpr FrameSize kFrameSizes[] = {
    {0, 0},     {1, 1},     {2, 3},     {13, 7},    {64, 48},   {160, 120}, {320, 200},
    {320, 240}, {399, 300}, {400, 300}, {512, 384}, {640, 480}, {1024, 16}, {16, 1024}, {4096, 2},
};
constexpr FrameSize kLargestRandomSize = {480, 360};

// The player's and another plug-in's lines in the shared file: every save
// must keep each of them as it is.
constexpr const char* kForeignLines[] = {
    "; written by the player", "[player]", "volume=80", "skin=default", "[other.plugin]", "colour=blue",
    "resolution=7",
};

std::string SharedFileText() {
    return "; written by the player\r\n[player]\r\nvolume=80\r\nskin=default\r\n\r\n"
           "[gridwhirl]\r\nresolution=032\r\nmultiplier=10\r\nfadeout=032\r\nprefs=111010\r\n\r\n"
           "[other.plugin]\r\ncolour=blue\r\nresolution=7\r\n";
}

enum class Event {
    kFrameOnly,
    kClickOnPanel,
    kClickAnywhere,
    kResize,
    kLoadForeignFile,
    kSaveAndReload,
    kStopAndStart,
    kLoadSharedFile,
};

// Per 10000 frames, cumulative; the rest of the frames are plain frames.
struct EventOdds {
    Event event;
    int perTenThousand;
};
constexpr EventOdds kEventOdds[] = {
    {Event::kClickOnPanel, 300}, {Event::kClickAnywhere, 100}, {Event::kResize, 20},
    {Event::kLoadForeignFile, 10}, {Event::kSaveAndReload, 10}, {Event::kStopAndStart, 5},
    {Event::kLoadSharedFile, 3},
};
constexpr Event kWarmUpEvents[] = {
    Event::kClickOnPanel, Event::kClickAnywhere, Event::kResize,        Event::kLoadForeignFile,
    Event::kSaveAndReload, Event::kStopAndStart, Event::kLoadSharedFile,
};

struct Counts {
    int64_t frames = 0;
    int64_t clicks = 0;
    int64_t resizes = 0;
    int64_t loads = 0;
    int64_t saves = 0;
    int64_t restarts = 0;
    int64_t checkpoints = 0;
};

class Soak {
public:
    Soak(uint32_t seed, std::filesystem::path folder)
        : random_(seed), plugin_(QueryModule()), folder_(std::move(folder)),
          sharedFile_((folder_ / "player.ini").string()), foreignFile_((folder_ / "incoming.ini").string()) {}

    // Runs the session; stops at the first fault, which it records.
    void Run(int64_t frames) {
        ResetPluginState();
        WriteFile(sharedFile_, SharedFileText());
        plugin_->loadSettingsFn(sharedFile_.c_str());
        plugin_->startFn();
        size_ = kFrameSizes[7];
        NewFrame();
        for (int64_t index = 0; index < frames; ++index) {
            if (!Frame(index)) return;
            if ((index + 1) % kCheckpointFrames == 0 && !Checkpoint()) return;
        }
        if (!Checkpoint()) return;
        CheckSharedFileAndFolder();
    }

    const Counts& Totals() const { return counts_; }
    const ProcessUsage& Baseline() const { return baseline_; }

private:
    uint32_t Below(uint32_t bound) { return static_cast<uint32_t>(random_() % bound); }

    Event NextEvent(int64_t index) {
        // The first frames take every kind of event once, so that whatever
        // is set up on first use is in place before the first checkpoint.
        if (index < static_cast<int64_t>(std::size(kWarmUpEvents))) return kWarmUpEvents[index];
        const int roll = static_cast<int>(Below(10000));
        int threshold = 0;
        for (const EventOdds& odds : kEventOdds) {
            threshold += odds.perTenThousand;
            if (roll < threshold) return odds.event;
        }
        return Event::kFrameOnly;
    }

    bool Frame(int64_t index) {
        switch (NextEvent(index)) {
            case Event::kFrameOnly: break;
            case Event::kClickOnPanel: ClickOnPanel(); break;
            case Event::kClickAnywhere: Click(static_cast<int32_t>(random_()), static_cast<int32_t>(random_())); break;
            case Event::kResize: Resize(); break;
            case Event::kLoadForeignFile: LoadForeignFile(); break;
            case Event::kSaveAndReload:
                if (!SaveAndReload()) return false;
                break;
            case Event::kStopAndStart: StopAndStart(); break;
            case Event::kLoadSharedFile: Load(sharedFile_); break;
        }
        if (!CheckRule(BrokenStateRule(), "an event")) return false;
        AdvanceTime();
        AdvanceSpectrum();
        const int32_t result =
            plugin_->renderFn(frame_->Pixels(), frame_->Width(), frame_->Height(), frame_->Pitch(), &audio_);
        ++counts_.frames;
        if (result != 1) return Fail("VisRender returned " + std::to_string(result));
        if (!CheckRule(BrokenStateRule(), "VisRender")) return false;
        if (index % kDeepCheckFrames == 0) {
            if (!CheckRule(BrokenNodeRule(), "VisRender")) return false;
            if (!frame_->PaddingIntact()) return Fail("VisRender wrote into the padding between width and pitch");
        }
        return true;
    }

    void ClickOnPanel() {
        // The spin boxes' column, the check boxes, and now and then the
        // space between (which closes the overlay).
        const uint32_t where = Below(10);
        int32_t x = 0;
        int32_t y = 0;
        if (where < 4) {
            x = 175 + static_cast<int32_t>(Below(8));
            y = 19 + static_cast<int32_t>(Below(47));
        } else if (where < 8) {
            x = (Below(2) == 0 ? 5 : 95) + static_cast<int32_t>(Below(11));
            y = 64 + static_cast<int32_t>(Below(35));
        } else {
            x = static_cast<int32_t>(Below(200));
            y = static_cast<int32_t>(Below(120));
        }
        Click(x, y);
    }

    void Click(int32_t x, int32_t y) {
        ++counts_.clicks;
        plugin_->clickFn(x, y);
    }

    void Resize() {
        ++counts_.resizes;
        if (Below(2) == 0) {
            size_ = kFrameSizes[Below(std::size(kFrameSizes))];
        } else {
            size_ = {static_cast<int32_t>(Below(kLargestRandomSize.width + 1)),
                     static_cast<int32_t>(Below(kLargestRandomSize.height + 1))};
        }
        NewFrame();
    }

    void NewFrame() {
        frame_.reset();
        const int32_t pitch = size_.width + static_cast<int32_t>(Below(65));
        frame_ = std::make_unique<GuardedFrame>(size_.width, size_.height, pitch, random_());
    }

    // Values of every kind another program might leave: in range, out of
    // range, wrong length, not digits.
    std::string OddValue(int32_t low, int32_t high, const char* format) {
        char text[32];
        switch (Below(4)) {
            case 0: std::snprintf(text, sizeof text, format, low + static_cast<int32_t>(Below(high - low + 1))); break;
            case 1: std::snprintf(text, sizeof text, "%d", static_cast<int32_t>(Below(2000)) - 1000); break;
            case 2: std::snprintf(text, sizeof text, "%c%c%c", 'a' + Below(26), '0' + Below(10), '-'); break;
            default: text[0] = '\0';
        }
        return text;
    }

    std::string OddPrefs() {
        std::string prefs;
        const uint32_t length = Below(8) == 0 ? Below(9) : 6;
        for (uint32_t i = 0; i < length; ++i) prefs += "01x"[Below(3)];
        return prefs;
    }

    void LoadForeignFile() {
        const std::string text = "[gridwhirl]\nresolution=" + OddValue(2, 128, "%03d") +
                                 "\nmultiplier=" + OddValue(0, 99, "%02d") + "\nfadeout=" +
                                 OddValue(0, 255, "%03d") + "\nprefs=" + OddPrefs() + "\n";
        WriteFile(foreignFile_, text);
        Load(foreignFile_);
    }

    void Load(const std::string& path) {
        ++counts_.loads;
        plugin_->loadSettingsFn(path.c_str());
    }

    bool SaveAndReload() {
        ++counts_.saves;
        const SettingsValues before = CurrentSettings();
        plugin_->saveSettingsFn(sharedFile_.c_str());
        Load(sharedFile_);
        if (!(CurrentSettings() == before)) {
            return Fail("a save and load changed the settings from " + DescribeSettings(before) + " to " +
                        DescribeSettings(CurrentSettings()));
        }
        return true;
    }

    void StopAndStart() {
        ++counts_.restarts;
        plugin_->stopFn();
        plugin_->startFn();
    }

    void AdvanceTime() {
        if (pausedFrames_ > 0) {
            --pausedFrames_;  // a paused player hands over the same time
        } else if (Below(3000) == 0) {
            pausedFrames_ = 50 + Below(200);
        } else if (Below(5000) == 0) {
            audio_.timestamp -= Below(10000);  // a seek back
        } else if (Below(20000) == 0) {
            audio_.timestamp = UINT32_MAX - Below(2000);  // about to wrap around
        } else {
            audio_.timestamp += 16 + Below(25);
        }
    }

    void AdvanceSpectrum() {
        // A slowly changing spectrum: each frame renews a quarter of the bins.
        const uint32_t offset = Below(4);
        for (uint32_t bin = offset; bin < 256; bin += 4) {
            audio_.spectrum[0][bin] = static_cast<uint8_t>(random_() >> 24);
            audio_.spectrum[1][bin] = static_cast<uint8_t>(random_() >> 24);
        }
    }

    bool Checkpoint() {
        ++counts_.checkpoints;
        frame_.reset();  // the one thing this test holds that varies
        const ProcessUsage now = MeasureProcessUsage();
        NewFrame();
        if (counts_.checkpoints == 1) {
            baseline_ = now;
            return true;
        }
        const bool flat = now.heapBytes == baseline_.heapBytes &&
                          now.openDescriptors == baseline_.openDescriptors &&
                          now.residentBytes <= baseline_.residentBytes + kResidentSlackBytes;
        if (!flat) {
            return Fail("memory grew after " + std::to_string(counts_.frames) + " frames: first checkpoint " +
                        DescribeUsage(baseline_) + ", now " + DescribeUsage(now));
        }
        return true;
    }

    void CheckSharedFileAndFolder() {
        const std::string text = ReadFile(sharedFile_);
        for (const char* line : kForeignLines) {
            EXPECT_NE(text.find(std::string(line) + "\r\n"), std::string::npos)
                << "the shared settings file lost the line '" << line << "':\n" << text;
        }
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
            names.insert(entry.path().filename().string());
        }
        EXPECT_EQ(names, (std::set<std::string>{"incoming.ini", "player.ini", "player.ini.lock"}))
            << "files left in the folder";
    }

    bool CheckRule(const std::string& broken, const char* after) {
        if (broken.empty()) return true;
        return Fail("after " + std::string(after) + " at frame " + std::to_string(counts_.frames) + ": " + broken);
    }

    bool Fail(const std::string& what) {
        ADD_FAILURE() << what;
        return false;
    }

    std::mt19937 random_;
    const PluginDescriptor* plugin_;
    const std::filesystem::path folder_;
    const std::string sharedFile_;
    const std::string foreignFile_;
    FrameSize size_{};
    std::unique_ptr<GuardedFrame> frame_;
    AudioFrame audio_{};
    uint32_t pausedFrames_ = 0;
    Counts counts_;
    ProcessUsage baseline_{};
};

class SoakTest : public testing::Test {
protected:
    void SetUp() override {
        folder = std::filesystem::path(testing::TempDir()) / ("gridwhirl-soak-" + std::to_string(getpid()));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    std::filesystem::path folder;
};

TEST_F(SoakTest, LongSessionKeepsTheStateValidAndTheMemoryFlat) {
    const SoakOptions& options = SoakSettings();
    Soak soak(options.seed, folder);
    soak.Run(options.frames);
    const Counts& totals = soak.Totals();
    std::printf("soak: %lld frames (seed %u), %lld clicks, %lld resizes, %lld loads, %lld saves, %lld restarts, "
                "%lld checkpoints; first checkpoint %s\n",
                static_cast<long long>(totals.frames), options.seed, static_cast<long long>(totals.clicks),
                static_cast<long long>(totals.resizes), static_cast<long long>(totals.loads),
                static_cast<long long>(totals.saves), static_cast<long long>(totals.restarts),
                static_cast<long long>(totals.checkpoints), DescribeUsage(soak.Baseline()).c_str());
    EXPECT_EQ(totals.frames, options.frames) << "the session stopped early";
}

// A paused player hands over the same timestamp for every frame, so the
// frame-rate readout never renews and its count only grows. After 2^31
// frames (a year at 60 frames a second) the count must stop at its largest
// value rather than overflow.
TEST_F(SoakTest, FrameCountOfAPausedPlayerStopsAtItsLargestValue) {
    ResetPluginState();
    const PluginDescriptor* plugin = QueryModule();
    plugin->loadSettingsFn((folder / "none.ini").c_str());
    plugin->startFn();
    GuardedFrame frame(64, 48, 64, 0);
    AudioFrame audio{};
    audio.timestamp = 5000;
    const auto render = [&] {
        EXPECT_EQ(plugin->renderFn(frame.Pixels(), frame.Width(), frame.Height(), frame.Pitch(), &audio), 1);
    };
    render();  // renews the readout and starts a new stretch
    gState.framesCounted = INT32_MAX - 1;  // as after 2^31 - 2 paused frames
    for (int i = 0; i < 3; ++i) render();
    EXPECT_EQ(gState.framesCounted, INT32_MAX);
    EXPECT_EQ(BrokenStateRule(), "");

    audio.timestamp += 1000;  // playing again: the readout renews
    render();
    EXPECT_STREQ(gState.fpsText, "2147483647 fps");
    EXPECT_EQ(gState.framesCounted, 1);
}

}  // namespace
