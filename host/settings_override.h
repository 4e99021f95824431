// --set KEY=VALUE: a change to the plug-in's settings for one run only. The
// plug-in reads settings solely through VisLoadSettings and a file path, so
// the change goes into a temporary copy of the settings file, never into the
// user's own. Data flows:
//   ParseSettingOverride  "KEY=VALUE" -> a checked key and value
//   ApplyOverrides        INI text -> the same text with those keys set
//   TemporarySettings     the copy on disk, removed when the run ends
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "host/interrupt.h"

// The INI section the gridwhirl plug-in keeps its settings in.
inline constexpr std::string_view kPluginSettingsSection = "gridwhirl";

struct SettingOverride {
    std::string key;
    std::string value;
};

// Throws HostError when the text has no '=', an empty key, or a character
// that would break the INI layout (line breaks, brackets or ';' in the key).
SettingOverride ParseSettingOverride(const std::string& text);

// Sets each key in `section` (names compared without regard to case, as
// the profile-string functions do), adding the key or the section as needed;
// every other line stays as it was.
std::string ApplyOverrides(std::string_view ini, std::string_view section,
                           std::span<const SettingOverride> overrides);

class TemporarySettings {
public:
    // Copies `source` (an absent file counts as empty) with the overrides
    // applied into a new temporary file.
    TemporarySettings(const std::filesystem::path& source, std::span<const SettingOverride> overrides);
    TemporarySettings(const TemporarySettings&) = delete;
    TemporarySettings& operator=(const TemporarySettings&) = delete;
    ~TemporarySettings();

    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
    std::optional<AbortCleanup> removeOnAbort_;
};
