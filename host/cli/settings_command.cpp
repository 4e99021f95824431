// gridwhirl settings: where the user's settings file is and what it holds,
// key by key with meaning and range; --set changes keys in it and --reset
// puts back the defaults, both through the settings-file layer the plug-in
// uses, so that every other section and line of the file stays.
#include <cstdio>
#include <memory>
#include <system_error>
#include <vector>

#include "host/cli/commands.h"
#include "host/settings/gridwhirl_settings.h"
#include "host/system/host_error.h"
#include "host/settings/settings_location.h"
#include "host/settings/settings_override.h"
#include "plugin_state/settings_keys.h"
#include "settings_file/ini_text.h"

namespace {

struct SettingsCommandLine {
    std::filesystem::path settings;
    std::vector<std::string> overrides;
    bool reset = false;
};

void PrintSettings(const std::filesystem::path& file) {
    std::error_code error;
    const bool exists = std::filesystem::exists(file, error);
    std::printf("settings file: %s%s\n", file.c_str(), exists ? "" : " (not there yet: the defaults apply)");
    std::printf("section [%s]:\n", kSettingsSection);
    for (const SettingRow& row : DescribeSettings(file)) {
        std::string note;
        if (row.missing) {
            note = "  (default)";
        } else if (row.stored != row.loaded) {
            note = "  (the file holds \"" + row.stored + "\", which loads as this)";
        }
        std::printf("  %-12s %-7s %s; %s%s\n", row.name.c_str(), row.loaded.c_str(), row.meaning.c_str(),
                    row.range.c_str(), note.c_str());
    }
}

void RunSettings(const SettingsCommandLine& line) {
    const std::filesystem::path file = line.settings.empty() ? DefaultSettingsPath() : line.settings;
    std::vector<SettingOverride> overrides;
    for (const std::string& text : line.overrides) overrides.push_back(ParseSettingOverride(text));
    if (line.reset || !overrides.empty()) {
        // A mistake in a value is refused before the file is touched; the
        // flags are then set in the prefs the file holds under its lock, so
        // that a save made meanwhile by another program keeps its flags.
        static_cast<void>(CheckedChanges(overrides, kPrefsDefaultText));
        if (file.has_parent_path()) {
            std::error_code error;
            std::filesystem::create_directories(file.parent_path(), error);
            if (error) throw HostError("cannot create the folder " + file.parent_path().string() + ": " + error.message());
        }
        EditSettings(file, kSettingsSection, [&](const std::string& text) {
            std::vector<SettingOverride> changes = line.reset ? DefaultChanges() : std::vector<SettingOverride>{};
            // With --reset the flags named by --set change the default prefs.
            std::string prefs = kPrefsDefaultText;
            if (!line.reset && !ReadIniValue(text, kSettingsSection, kPrefsKey, prefs)) prefs.clear();
            for (SettingOverride& change : CheckedChanges(overrides, prefs)) changes.push_back(std::move(change));
            return changes;
        });
    }
    PrintSettings(file);
}

}  // namespace

void AddSettingsCommand(CLI::App& app) {
    auto* command = app.add_subcommand("settings", "show gridwhirl's settings file and change it");
    auto line = std::make_shared<SettingsCommandLine>();
    command->add_option("--settings", line->settings,
                        "the settings file (default: $XDG_CONFIG_HOME/gridwhirl/settings.ini)");
    command->add_option("--set", line->overrides, "set a setting in the file, as KEY=VALUE (repeatable)")
        ->allow_extra_args(false);
    command->add_flag("--reset", line->reset, "put back the default settings; other programs' settings stay");
    command->callback([line] { RunSettings(*line); });
}
