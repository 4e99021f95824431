// An arbitrary stream of entry point calls, as a careless player might make
// them: frames of any size from 0 to a few thousand pixels a side with
// pitches from width to width + 64, spectra, timestamps that jump, wrap and
// stand still, clicks anywhere, loads of odd settings files, saves, starts
// and stops, in any order (before any settings load too).
//
// Every frame lives in a buffer of exactly height x pitch pixels (see
// guarded_frame.h), so no read or write outside the frame goes unseen.
// After every call the state keeps its rules (state_invariants.h), and:
//   VisRender   returns 1 and keeps the frame's size and pitch
//   VisStop     and VisSaveSettings change no byte of the state
//   VisLoadSettings closes the overlay; save then load gives the same settings
//   VisStart    leaves the text colour white and the frame count at 0
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz/fuzz_support.h"
#include "fuzz/guarded_frame.h"
#include "fuzz/state_invariants.h"
#include "plugin/plugin.h"
#include "plugin_state/plugin_state.h"

namespace {

constexpr int32_t kMaxSide = 4096;
// Long thin frames keep their length; the pixel count is capped so that
// each input runs in milliseconds.
constexpr int64_t kMaxPixels = int64_t{1} << 16;
constexpr int32_t kMaxExtraPitch = 64;
constexpr int kMaxRenders = 8;
constexpr int kMaxCalls = 256;

// Sizes where the code changes its course: nothing, one pixel, the wide
// frame threshold of the grid, the largest side.
constexpr int32_t kEdgeSides[] = {0, 1, 2, 3, 13, 255, 256, 399, 400, 401, 4095, 4096};

constexpr uint32_t kEdgeTimestamps[] = {0, 999, 1000, 1001, 0x7FFFFFFFu, 0xFFFFFFF0u, 0xFFFFFFFFu};

constexpr const char* kSettingsKeys[] = {"resolution", "multiplier", "fadeout", "prefs"};

enum Call : uint8_t {
    kRender,
    kResize,
    kClickOnPanel,
    kClickAnywhere,
    kLoadWrittenFile,
    kLoadMissingFile,
    kSave,
    kSaveAndReload,
    kStart,
    kStop,
    kCallKinds
};

PluginState gBefore;  // a copy of the state, for the calls that must not change it

void RequireRules(const char* after) {
    std::string broken = BrokenStateRule();
    if (broken.empty()) broken = BrokenNodeRule();
    if (!broken.empty()) FuzzCheckFailed(std::string("after ") + after + ": " + broken);
}

void RequireUnchanged(const char* call) {
    Require(std::memcmp(&gBefore, &gState, sizeof gState) == 0, std::string(call) + " changed the state");
}

bool SettingsLoaded() { return gState.resolution != 0; }

class Session {
public:
    explicit Session(ByteReader& input)
        : input_(input), plugin_(QueryModule()),
          settingsPath_((ScratchFolder() / "session.ini").string()),
          missingPath_((ScratchFolder() / "never-written.ini").string()) {}

    void Play() {
        for (int call = 0; call < kMaxCalls && !input_.Empty() && renders_ < kMaxRenders; ++call) {
            switch (input_.Byte() % kCallKinds) {
                case kRender: Render(); break;
                case kResize: Resize(); break;
                case kClickOnPanel: ClickOnPanel(); break;
                case kClickAnywhere: Click(static_cast<int32_t>(input_.Uint32()), static_cast<int32_t>(input_.Uint32())); break;
                case kLoadWrittenFile: LoadWrittenFile(); break;
                case kLoadMissingFile: Load(missingPath_); break;
                case kSave: Save(); break;
                case kSaveAndReload: SaveAndReload(); break;
                case kStart: Start(); break;
                case kStop: Stop(); break;
            }
        }
    }

private:
    int32_t Side() {
        const uint8_t choice = input_.Byte();
        switch (choice % 4) {
            case 0: return choice / 4 % 4;
            case 1: return input_.Byte();
            case 2: return input_.Uint16() % (kMaxSide + 1);
            default: return kEdgeSides[choice / 4 % (sizeof kEdgeSides / sizeof kEdgeSides[0])];
        }
    }

    void Resize() {
        const int32_t width = Side();
        int32_t height = Side();
        if (width > 0 && static_cast<int64_t>(width) * height > kMaxPixels) {
            height = static_cast<int32_t>(kMaxPixels / width);
        }
        const int32_t pitch = width + input_.Byte() % (kMaxExtraPitch + 1);
        const uint32_t fill = input_.Byte() % 2 == 0 ? 0u : input_.Uint32();
        frame_ = std::make_unique<GuardedFrame>(width, height, pitch, fill);
        Render();
    }

    void NextTimestamp() {
        const uint8_t step = input_.Byte();
        if (step < 224) {
            timestamp_ += step;  // 0 ms (a paused player) to a slow frame
        } else if (step < 240) {
            timestamp_ -= static_cast<uint32_t>(step - 223) * 1000;  // a seek back
        } else {
            timestamp_ = kEdgeTimestamps[step % (sizeof kEdgeTimestamps / sizeof kEdgeTimestamps[0])];
        }
        audio_.timestamp = timestamp_;
    }

    void NextSpectrum() {
        const uint8_t kind = input_.Byte();
        switch (kind % 4) {
            case 0: std::memset(audio_.spectrum, 0, sizeof audio_.spectrum); break;
            case 1: std::memset(audio_.spectrum, 0xFF, sizeof audio_.spectrum); break;
            case 2: {
                // A cheap stand-in for music, from one byte of the input.
                uint32_t state = input_.Byte() + 1u;
                for (auto& channel : audio_.spectrum) {
                    for (uint8_t& bin : channel) {
                        state = state * 1103515245u + 12345u;
                        bin = static_cast<uint8_t>(state >> 24);
                    }
                }
                break;
            }
            default: {
                const std::string bytes = input_.Text(sizeof audio_.spectrum);
                std::memcpy(audio_.spectrum, bytes.data(), bytes.size());
            }
        }
    }

    void Render() {
        if (frame_ == nullptr) {
            Resize();  // renders too
            return;
        }
        ++renders_;
        NextTimestamp();
        NextSpectrum();
        const double spinBefore = gState.spinAngle;
        const int32_t result =
            plugin_->renderFn(frame_->Pixels(), frame_->Width(), frame_->Height(), frame_->Pitch(), &audio_);
        Require(result == 1, "VisRender did not return 1");
        Require(frame_->PaddingIntact(), "VisRender wrote into the padding between width and pitch");
        Require(gState.width == frame_->Width() && gState.height == frame_->Height() &&
                    gState.pitch == frame_->Pitch(),
                "VisRender did not keep the frame's size and pitch");
        Require(gState.spinAngle >= spinBefore, "the spin angle went backwards");
        RequireStartedColour();
        RequireRules("VisRender");
    }

    void ClickOnPanel() {
        // Mostly on the spin boxes' column and the check boxes' rows, where
        // the hot rectangles lie, and their borders.
        const uint8_t where = input_.Byte();
        const int32_t x = where % 2 == 0 ? 170 + input_.Byte() % 16 : input_.Byte() % 112;
        const int32_t y = 14 + input_.Byte() % 90;
        Click(x, y);
    }

    void Click(int32_t x, int32_t y) {
        Require(plugin_->clickFn(x, y) == 1, "VisClick did not return 1");
        Require(gState.clickX == x && gState.clickY == y, "VisClick did not store the click");
        Require(SettingsLoaded(), "VisClick left the settings unloaded");
        RequireStartedColour();
        RequireRules("VisClick");
    }

    void LoadWrittenFile() {
        // Each key missing, or with a value of 0 to 6 bytes of the input.
        std::string text = input_.Byte() % 4 == 0 ? "" : "[gridwhirl]\n";
        for (const char* key : kSettingsKeys) {
            const uint8_t length = input_.Byte() % 8;
            if (length == 0) continue;
            text += key;
            text += '=';
            text += input_.Text(length - 1u);
            text += '\n';
        }
        WriteFile(settingsPath_, text);
        Load(settingsPath_);
    }

    void Load(const std::string& path) {
        Require(plugin_->loadSettingsFn(path.c_str()) == 1, "VisLoadSettings did not return 1");
        Require(SettingsLoaded(), "VisLoadSettings left the settings unloaded");
        Require(gState.menuVisible == 0, "VisLoadSettings left the overlay open");
        RequireRules("VisLoadSettings");
    }

    void Save() {
        std::memcpy(&gBefore, &gState, sizeof gState);
        Require(plugin_->saveSettingsFn(settingsPath_.c_str()) == 1, "VisSaveSettings did not return 1");
        RequireUnchanged("VisSaveSettings");
    }

    void SaveAndReload() {
        const bool loaded = SettingsLoaded();
        const SettingsValues saved = CurrentSettings();
        Save();
        Load(settingsPath_);
        // Before the first load the settings are zeros, which are out of
        // range and so come back forced into it.
        if (loaded && !(CurrentSettings() == saved)) {
            FuzzCheckFailed("save and load changed the settings from " + DescribeSettings(saved) + " to " +
                            DescribeSettings(CurrentSettings()));
        }
    }

    void Start() {
        plugin_->startFn();
        started_ = true;
        Require(gState.framesCounted == 0, "VisStart did not zero the frame count");
        RequireStartedColour();
        RequireRules("VisStart");
    }

    void Stop() {
        std::memcpy(&gBefore, &gState, sizeof gState);
        Require(plugin_->stopFn() == 1, "VisStop did not return 1");
        RequireUnchanged("VisStop");
    }

    void RequireStartedColour() {
        // A click on the resolution restarts too, so white may come early;
        // once white it stays white.
        if (gState.lineColor == 0xFFFFFFFFu) started_ = true;
        Require(!started_ || gState.lineColor == 0xFFFFFFFFu, "the text colour is no longer white after a start");
    }

    ByteReader& input_;
    const PluginDescriptor* plugin_;
    const std::string settingsPath_;
    const std::string missingPath_;
    std::unique_ptr<GuardedFrame> frame_;
    AudioFrame audio_{};
    uint32_t timestamp_ = 0;
    int renders_ = 0;
    bool started_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ResetPluginState();
    ByteReader input(data, size);
    Session(input).Play();
    return 0;
}
