// Arbitrary bytes as the player's INI file: load, save, load again.
//
// Whatever the file holds, the load leaves every setting in its range and
// every flag 0 or 1 with the overlay closed; the save that follows writes
// values that load back unchanged (whatever the state held before that
// second load); a second save of the same values changes no byte; and keys
// that belong to other plug-ins, or to no setting of ours, read back as they
// did before our saves. A file in UTF-16 or UTF-32 is never written at all.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "fuzz/state_invariants.h"
#include "settings_file/ini_text.h"
#include "plugin/plugin.h"
#include "plugin_state/plugin_state.h"
#include "settings_file/profile_string.h"

namespace {

struct ProbeKey {
    const char* section;
    const char* key;
};

// Keys that our saves must leave alone: another plug-in's section (with a
// key named like one of ours), a foreign key in our own section, and the
// nameless section.
constexpr ProbeKey kProbeKeys[] = {
    {"other", "key"},
    {"other", "resolution"},
    {"gridwhirl", "extra"},
    {"", "key"},
};
constexpr size_t kProbeCount = sizeof kProbeKeys / sizeof kProbeKeys[0];

struct ProbeValues {
    char text[kProbeCount][kTextBufferSize];
};

ProbeValues ReadProbes(const char* path) {
    ProbeValues values{};
    for (size_t i = 0; i < kProbeCount; ++i) {
        GetPrivateProfileStringA(kProbeKeys[i].section, kProbeKeys[i].key, "(missing)", values.text[i],
                                 kTextBufferSize, path);
    }
    return values;
}

bool SameProbes(const ProbeValues& a, const ProbeValues& b) {
    for (size_t i = 0; i < kProbeCount; ++i) {
        if (std::strcmp(a.text[i], b.text[i]) != 0) return false;
    }
    return true;
}

void RequireValidState(const char* after) {
    const std::string broken = BrokenStateRule();
    if (!broken.empty()) FuzzCheckFailed(std::string("after ") + after + ": " + broken);
    Require(gState.resolution != 0, "a load left the settings unloaded");
    Require(gState.menuVisible == 0, "a load left the overlay open");
}

// In range, and unlike anything a load of most files gives, so that a
// setting the load forgot to set shows.
void DirtySettings() {
    gState.resolution = 77;
    gState.rotationMultiplier = 55;
    gState.fadeoutSpeed = 201;
    gState.bgEqualizer = 0;
    gState.horLines = 0;
    gState.vertLines = 1;
    gState.bottomLines = 1;
    gState.colorChange = 0;
    gState.showFps = 1;
    gState.menuVisible = 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const PluginDescriptor* plugin = QueryModule();
    const std::string path = (ScratchFolder() / "player.ini").string();
    WriteFile(path, std::string_view(reinterpret_cast<const char*>(data), size));
    const ProbeValues probesBefore = ReadProbes(path.c_str());

    ResetPluginState();
    Require(plugin->loadSettingsFn(path.c_str()) == 1, "VisLoadSettings did not return 1");
    RequireValidState("the first load");
    const SettingsValues loaded = CurrentSettings();

    Require(plugin->saveSettingsFn(path.c_str()) == 1, "VisSaveSettings did not return 1");
    Require(CurrentSettings() == loaded, "VisSaveSettings changed the settings");
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    if (UnsupportedEncoding(input) != nullptr) {
        Require(ReadFile(path) == input, "a save wrote 8-bit text into a UTF-16 or UTF-32 file");
        return 0;
    }
    Require(SameProbes(ReadProbes(path.c_str()), probesBefore), "the save changed a key that is not ours");
    const std::string savedOnce = ReadFile(path);

    DirtySettings();
    plugin->loadSettingsFn(path.c_str());
    RequireValidState("the second load");
    const SettingsValues reloaded = CurrentSettings();
    if (!(reloaded == loaded)) {
        FuzzCheckFailed("the save/load round trip changed the settings: loaded " + DescribeSettings(loaded) +
                        ", after save and load " + DescribeSettings(reloaded));
    }

    plugin->saveSettingsFn(path.c_str());
    Require(ReadFile(path) == savedOnce, "saving the same settings again changed the file");
    return 0;
}
