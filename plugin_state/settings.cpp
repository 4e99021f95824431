// The nine settings in the player's INI file, as plugin_state/settings_keys.h
// stores and loads them: three zero-padded numbers and one string of six
// on/off characters. Whatever the file holds, a load leaves the settings valid.
#include <cstdio>
#include <cstring>

#include "plugin_state/plugin_state.h"
#include "settings_file/profile_string.h"
#include "plugin_state/settings.h"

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

void ReadKey(const char* key, const char* defaultText, char (&buffer)[kTextBufferSize],
             const char* iniPath) {
    buffer[0] = '\0';
    GetPrivateProfileStringA(kSettingsSection, key, defaultText, buffer, sizeof buffer, iniPath);
    buffer[sizeof buffer - 1] = '\0';
}

void LoadPrefs(const char* text) {
    const size_t length = std::strlen(text);
    for (size_t i = 0; i < kPrefsLength; ++i) gState.*kFlagFields[i] = LoadedFlag(text, length, i);
}

}  // namespace

void SaveSettings(const char* iniPath) {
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
}

void LoadSettings(const char* iniPath) {
    // Each key is read and its field set before the next key is read.
    char buffer[kTextBufferSize];
    for (size_t i = 0; i < kNumberKeyCount; ++i) {
        ReadKey(kNumberKeys[i].key, kNumberKeys[i].defaultText, buffer, iniPath);
        gState.*kNumberFields[i] = LoadedNumber(kNumberKeys[i], buffer, std::strlen(buffer));
    }
    ReadKey(kPrefsKey, kPrefsDefaultText, buffer, iniPath);
    LoadPrefs(buffer);
    gState.menuVisible = 0;
}

void EnsureSettingsLoaded() {
    // resolution is 0 only before the first load: every load leaves it in 2..128.
    if (gState.resolution != 0) return;
    for (size_t i = 0; i < kNumberKeyCount; ++i) gState.*kNumberFields[i] = kNumberKeys[i].fallback;
    LoadPrefs(kPrefsDefaultText);
    gState.menuVisible = 0;
}
