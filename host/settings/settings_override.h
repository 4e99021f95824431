// Changes to a plug-in's settings file made by the host, all through the one
// settings-file layer that the plug-in reads with (settings_file/profile_string.h).
// In order:
//   ParseSettingOverride   "KEY=VALUE" -> a key and value as typed
//   PluginSettingsSection  the INI section a plug-in keeps its settings in
//   OverridesFor           what --set puts in the file: for gridwhirl checked and in
//                          its stored form, for another plug-in unchanged
//   WriteSettings          keys set in a settings file as one save
//   EditSettings           keys worked out from what the file holds, read and saved
//                          under its lock
//   TemporarySettings      a copy of the user's file (or an empty one) with changes,
//                          for one load of the plug-in
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/settings/setting_override.h"
#include "host/system/interrupt.h"
#include "interface/plugin_api.h"

// Throws UsageError when the text has no '=', an empty key, or a character
// that would break the INI layout (line breaks, brackets or ';' in the key).
SettingOverride ParseSettingOverride(const std::string& text);

// A plug-in's section is named after it: its module name after the last
// "::" ("morvex::gridwhirl" keeps its settings in [gridwhirl]).
std::string PluginSettingsSection(const PluginDescriptor& descriptor);

// gridwhirl's keys are checked and formatted (host/settings/gridwhirl_settings.h),
// with the flags of prefs as settingsFile holds them (none: the defaults);
// the keys of another plug-in, which the host does not know, go into its
// section as typed.
std::vector<SettingOverride> OverridesFor(const PluginDescriptor& descriptor,
                                          std::span<const SettingOverride> overrides,
                                          const std::optional<std::filesystem::path>& settingsFile);

// Sets every key in section of file, creating what is missing, in one save;
// every other byte stays. Throws HostError naming the file and the reason.
void WriteSettings(const std::filesystem::path& file, std::string_view section,
                   std::span<const SettingOverride> changes);

// As WriteSettings, with the changes worked out by edit from the file's
// text as it is read under the file's lock (empty when there is no file),
// so that no save by another program between a read and this save is lost.
// edit must not throw.
void EditSettings(const std::filesystem::path& file, std::string_view section,
                  const std::function<std::vector<SettingOverride>(const std::string& text)>& edit);

class TemporarySettings {
public:
    // Copies source (none, or a missing file: an empty one) into a new file
    // in TemporaryFolder() and sets the changes in it.
    TemporarySettings(const std::optional<std::filesystem::path>& source, std::string_view section,
                      std::span<const SettingOverride> changes);
    TemporarySettings(const TemporarySettings&) = delete;
    TemporarySettings& operator=(const TemporarySettings&) = delete;
    ~TemporarySettings();

    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
    // A second Ctrl-C while the copy exists removes it, and its lock file.
    std::optional<AbortCleanup> removeOnAbort_;
    std::optional<AbortCleanup> removeLockOnAbort_;
};
