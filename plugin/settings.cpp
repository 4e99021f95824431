// The nine settings in the player's INI file, as plugin/settings_keys.h
// stores them: three zero-padded numbers and one string of six on/off
// characters. Whatever the file holds, a load leaves the settings valid.
#include <cstdio>
#include <cstring>

#include "plugin/plugin.h"
#include "plugin/plugin_state.h"
#include "plugin/profile_string.h"

namespace {

// The field each row of kNumberKeys and kPrefsFlags loads into.
constexpr int32_t PluginState::*kNumberFields[] = {
    &PluginState::resolution,
    &PluginState::rotationMultiplier,
    &PluginState::fadeoutSpeed,
};
constexpr int32_t PluginState::*kFlagFields[] = {
    &PluginState::bgEqualizer, &PluginState::horLines,    &PluginState::vertLines,
    &PluginState::bottomLines, &PluginState::colorChange, &PluginState::showFps,
};
static_assert(sizeof kNumberFields / sizeof kNumberFields[0] == kNumberKeyCount);
static_assert(sizeof kFlagFields / sizeof kFlagFields[0] == kPrefsLength);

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
    for (size_t i = 0; i < kPrefsLength; ++i) gState.*kFlagFields[i] = flags[i] == '1' ? 1 : 0;
}

}  // namespace

extern "C" int32_t VisSaveSettings(const char* iniPath) {
    // One save, so that the four keys land together: a reader, a crash or
    // another writer never sees half of them changed.
    char texts[kNumberKeyCount + 1][kTextBufferSize];
    ProfileString strings[kNumberKeyCount + 1];
    for (size_t i = 0; i < kNumberKeyCount; ++i) {
        std::snprintf(texts[i], sizeof texts[i], kNumberKeys[i].writeFormat, gState.*kNumberFields[i]);
        strings[i] = {kNumberKeys[i].key, texts[i]};
    }
    char* prefs = texts[kNumberKeyCount];
    for (size_t i = 0; i < kPrefsLength; ++i) prefs[i] = gState.*kFlagFields[i] != 0 ? '1' : '0';
    prefs[kPrefsLength] = '\0';
    strings[kNumberKeyCount] = {kPrefsKey, prefs};
    WriteProfileStrings(kSettingsSection, strings, kNumberKeyCount + 1, iniPath);
    return 1;
}

extern "C" int32_t VisLoadSettings(const char* iniPath) {
    char buffer[kTextBufferSize];
    for (size_t i = 0; i < kNumberKeyCount; ++i) {
        const NumberKey& setting = kNumberKeys[i];
        ReadKey(setting.key, setting.defaultText, buffer, iniPath);
        const size_t length = std::strlen(buffer);
        gState.*kNumberFields[i] = length == setting.width ? TextToNumber(buffer, length) : setting.fallback;
    }
    ReadKey(kPrefsKey, kPrefsDefaultText, buffer, iniPath);
    LoadPrefs(buffer);
    for (size_t i = 0; i < kNumberKeyCount; ++i) {
        gState.*kNumberFields[i] = Clamp(gState.*kNumberFields[i], kNumberKeys[i].minimum, kNumberKeys[i].maximum);
    }
    gState.menuVisible = 0;
    return 1;
}

void EnsureSettingsLoaded() {
    // resolution is 0 only before the first load: every load leaves it in 2..128.
    if (gState.resolution != 0) return;
    for (size_t i = 0; i < kNumberKeyCount; ++i) gState.*kNumberFields[i] = kNumberKeys[i].fallback;
    LoadPrefs(kPrefsDefaultText);
    gState.menuVisible = 0;
}
