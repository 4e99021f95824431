// The nine settings in the player's INI file, section "gridwhirl": three
// zero-padded numbers and one string of six on/off characters. A value is
// taken only when its text has exactly the writer's length; its characters
// are not checked for digits but turned into a number anyway and then forced
// into range, so whatever the file holds, the settings end up valid.
#include <cstdio>
#include <cstring>

#include "plugin/plugin_state.h"
#include "plugin/profile_string.h"
#include "plugin/settings.h"

namespace {

struct NumberSetting {
    const char* key;
    int32_t PluginState::*field;
    const char* writeFormat;
    const char* defaultText;  // asked for when the key is missing
    size_t acceptedLength;
    int32_t fallback;         // when the text has any other length
    int32_t minimum;
    int32_t maximum;
};

// "resolution"'s default text is two characters on purpose: a missing key
// fails the length test and takes the fallback, which is 32 as well.
constexpr NumberSetting kNumberSettings[] = {
    {"resolution", &PluginState::resolution, "%03d", "32", 3, 32, 2, 128},
    {"multiplier", &PluginState::rotationMultiplier, "%02d", "10", 2, 10, 0, 99},
    {"fadeout", &PluginState::fadeoutSpeed, "%03d", "032", 3, 32, 0, 255},
};

constexpr const char* kPrefsKey = "prefs";
constexpr const char* kPrefsDefaultText = "111010";
constexpr size_t kPrefsLength = 6;

// "prefs" holds one character per flag, in this order.
constexpr int32_t PluginState::*kPrefsFlags[kPrefsLength] = {
    &PluginState::bgEqualizer, &PluginState::horLines,    &PluginState::vertLines,
    &PluginState::bottomLines, &PluginState::colorChange, &PluginState::showFps,
};

// Each character counts as a signed 8-bit number, as the file's bytes did
// for the program that first wrote this format: 0xFF is -1, not 255.
int32_t SignedDigit(char c) { return static_cast<int32_t>(static_cast<signed char>(c)) - '0'; }

int32_t TextToNumber(const char* text, size_t length) {
    int32_t number = 0;
    for (size_t i = 0; i < length; ++i) number = number * 10 + SignedDigit(text[i]);
    return number;
}

int32_t Clamp(int32_t value, int32_t minimum, int32_t maximum) {
    if (value < minimum) return minimum;
    if (value > maximum) return maximum;
    return value;
}

void ReadKey(const char* key, const char* defaultText, char (&buffer)[kTextBufferSize],
             const char* iniPath) {
    buffer[0] = '\0';
    GetPrivateProfileStringA(kSettingsSection, key, defaultText, buffer, sizeof buffer, iniPath);
    buffer[sizeof buffer - 1] = '\0';
}

void LoadPrefs(const char* text) {
    const bool accepted = std::strlen(text) == kPrefsLength;
    const char* flags = accepted ? text : kPrefsDefaultText;
    for (size_t i = 0; i < kPrefsLength; ++i) gState.*kPrefsFlags[i] = flags[i] == '1' ? 1 : 0;
}

}  // namespace

void SaveSettings(const char* iniPath) {
    char buffer[kTextBufferSize];
    for (const NumberSetting& setting : kNumberSettings) {
        std::snprintf(buffer, sizeof buffer, setting.writeFormat, gState.*setting.field);
        WritePrivateProfileStringA(kSettingsSection, setting.key, buffer, iniPath);
    }
    for (size_t i = 0; i < kPrefsLength; ++i) buffer[i] = gState.*kPrefsFlags[i] != 0 ? '1' : '0';
    buffer[kPrefsLength] = '\0';
    WritePrivateProfileStringA(kSettingsSection, kPrefsKey, buffer, iniPath);
}

void LoadSettings(const char* iniPath) {
    char buffer[kTextBufferSize];
    for (const NumberSetting& setting : kNumberSettings) {
        ReadKey(setting.key, setting.defaultText, buffer, iniPath);
        const size_t length = std::strlen(buffer);
        gState.*setting.field =
            length == setting.acceptedLength ? TextToNumber(buffer, length) : setting.fallback;
    }
    ReadKey(kPrefsKey, kPrefsDefaultText, buffer, iniPath);
    LoadPrefs(buffer);
    for (const NumberSetting& setting : kNumberSettings) {
        gState.*setting.field = Clamp(gState.*setting.field, setting.minimum, setting.maximum);
    }
    gState.menuVisible = 0;
}

void EnsureSettingsLoaded() {
    // resolution is 0 only before the first load: every load leaves it in 2..128.
    if (gState.resolution != 0) return;
    for (const NumberSetting& setting : kNumberSettings) gState.*setting.field = setting.fallback;
    LoadPrefs(kPrefsDefaultText);
    gState.menuVisible = 0;
}
