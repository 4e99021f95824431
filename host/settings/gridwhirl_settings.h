// gridwhirl's own settings as the host shows and changes them, from the one
// table the plug-in loads by (plugin_state/settings_keys.h). In order:
//   IsGridwhirl       whether a loaded plug-in is gridwhirl (by its descriptor's name)
//   CheckedChanges    --set KEY=VALUE -> the keys and texts the file is to hold, in the
//                     plug-in's stored form; refuses what the plug-in would not take
//   DefaultChanges    the stored texts of the defaults, for `settings --reset`
//   DescribeSettings  each setting: its text in a file, the value a load gives, its
//                     meaning and range
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/settings/setting_override.h"
#include "interface/plugin_api.h"

bool IsGridwhirl(const PluginDescriptor& descriptor);

// A number key takes a whole number in its range, written with or without
// leading zeros ("64" is stored as "064"); "prefs" six characters 1 or 0;
// a flag's name (showFps) 1 or 0, or on or off, which changes its character
// of prefs and keeps the others as storedPrefs has them. Names are matched
// without regard to case, as the file's are. Throws UsageError naming the
// setting, its meaning and its range.
std::vector<SettingOverride> CheckedChanges(std::span<const SettingOverride> overrides,
                                            std::string_view storedPrefs);

std::vector<SettingOverride> DefaultChanges();

struct SettingRow {
    std::string name;     // the key, or the flag's name
    bool missing;         // the file has no such key (or no file at all)
    std::string stored;   // the text in the file (a flag: its character of prefs)
    std::string loaded;   // what the plug-in loads from it, as --set would write it
    std::string meaning;
    std::string range;    // what --set takes, and how it is stored
};

// Reads the file (a missing one gives the defaults) through the settings
// layer: the numbers, prefs, then one row per flag of prefs.
std::vector<SettingRow> DescribeSettings(const std::filesystem::path& file);
