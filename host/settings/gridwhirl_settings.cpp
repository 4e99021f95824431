/*
 * Checks the settings typed with --set against the plug-in's key tables, and shows what a settings
 * file holds beside what the plug-in would load from it. Number settings have a key each, while
 * the flags share one text under kPrefsKey, one character per flag, so changing a flag means
 * rewriting the whole text. CheckedChanges and DefaultChanges return key and text pairs in the
 * stored form, and DescribeSettings returns rows for display. None of them writes the file.
 */
#include "host/settings/gridwhirl_settings.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "host/system/host_error.h"
#include "interface/module_name.h"
#include "settings_file/profile_string.h"
#include "plugin_state/settings_keys.h"

namespace {

// Ignores case. Sizes are compared first so that equal never reads past b, and the casts are
// needed because tolower is undefined for negative char values.
bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string StoredNumber(const NumberKey& setting, int value) {
    char text[32];
    std::snprintf(text, sizeof text, setting.writeFormat, value);
    return text;
}

std::string NumberRange(const NumberKey& setting) {
    return std::to_string(setting.minimum) + " to " + std::to_string(setting.maximum) + ", stored as " +
           std::to_string(setting.width) + " digits";
}

// The last flag is recognised by its address, to leave no comma after it, so the loop must go by
// reference and not by copy.
std::string AllNames() {
    std::string names;
    for (const NumberKey& setting : kNumberKeys) names += std::string(setting.key) + ", ";
    names += std::string(kPrefsKey) + ", ";
    for (const FlagKey& flag : kPrefsFlags) names += std::string(flag.name) + (&flag == &kPrefsFlags[kPrefsLength - 1] ? "" : ", ");
    return names;
}

// Names stand in the order of their characters in the flags text, so the message that uses them
// also explains the positions.
std::string FlagNames() {
    std::string names;
    for (const FlagKey& flag : kPrefsFlags) names += std::string(names.empty() ? "" : " ") + flag.name;
    return names;
}

// Being noreturn lets CheckedFlag end in a call to it without a return value.
[[noreturn]] void Refuse(const SettingOverride& given, const std::string& what) {
    throw UsageError("--set " + given.key + "=" + given.value + ": " + what);
}

// The first character must be a digit because from_chars alone would take a minus sign. "007" is
// accepted as 7; an empty text, "7x" or a number beyond int is refused like one out of range.
int CheckedNumber(const NumberKey& setting, const SettingOverride& given) {
    int value = 0;
    const std::string& text = given.value;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    const bool whole = !text.empty() && std::isdigit(static_cast<unsigned char>(text[0])) &&
                       error == std::errc() && end == text.data() + text.size();
    if (!whole || value < setting.minimum || value > setting.maximum) {
        Refuse(given, std::string(setting.key) + " (" + setting.meaning + ") takes a whole number from " +
                          std::to_string(setting.minimum) + " to " + std::to_string(setting.maximum));
    }
    return value;
}

char CheckedFlag(const FlagKey& flag, const SettingOverride& given) {
    const std::string& text = given.value;
    if (text == "1" || SameName(text, "on")) return '1';
    if (text == "0" || SameName(text, "off")) return '0';
    Refuse(given, std::string(flag.name) + " (" + flag.meaning + ") is a flag: 1 or 0 (on or off)");
}

}  // namespace

// A descriptor without a module name is simply not a match; strcmp must not be given null.
bool IsGridwhirl(const PluginDescriptor& descriptor) {
    return descriptor.moduleName != nullptr && std::strcmp(descriptor.moduleName, kModuleName) == 0;
}

// Each number override becomes a change of its own, in the order given, repeats included. Flag
// overrides gather in prefs and leave as a single change at the end. The first bad override
// throws, so a caller gets all the changes or none.
std::vector<SettingOverride> CheckedChanges(std::span<const SettingOverride> overrides,
                                            std::string_view storedPrefs) {
    // The flags as a load would take them, so that changing one keeps the others.
    std::string prefs(kPrefsLength, '0');
    for (size_t i = 0; i < kPrefsLength; ++i) {
        prefs[i] = LoadedFlag(storedPrefs.data(), storedPrefs.size(), i) != 0 ? '1' : '0';
    }
    bool prefsChanged = false;
    std::vector<SettingOverride> changes;
    for (const SettingOverride& given : overrides) {
        const auto number = std::find_if(std::begin(kNumberKeys), std::end(kNumberKeys),
                                         [&](const NumberKey& setting) { return SameName(given.key, setting.key); });
        if (number != std::end(kNumberKeys)) {
            // The key is stored in the table's spelling, not as typed, since names match in any
            // case.
            changes.push_back({number->key, StoredNumber(*number, CheckedNumber(*number, given))});
            continue;
        }
        if (SameName(given.key, kPrefsKey)) {
            const bool valid = given.value.size() == kPrefsLength &&
                               given.value.find_first_not_of("01") == std::string::npos;
            if (!valid) {
                Refuse(given, std::string(kPrefsKey) + " takes " + std::to_string(kPrefsLength) +
                                  " characters, each 1 or 0, for " + FlagNames() +
                                  " (or set one by name, as --set showFps=1)");
            }
            // Replaces all flags at once, so order counts: a flag set by name before this is lost,
            // one set after it is kept.
            prefs = given.value;
            prefsChanged = true;
            continue;
        }
        const auto flag = std::find_if(std::begin(kPrefsFlags), std::end(kPrefsFlags),
                                       [&](const FlagKey& candidate) { return SameName(given.key, candidate.name); });
        if (flag != std::end(kPrefsFlags)) {
            // A flag's place in the table is also its character's place in the text.
            prefs[static_cast<size_t>(flag - std::begin(kPrefsFlags))] = CheckedFlag(*flag, given);
            prefsChanged = true;
            continue;
        }
        Refuse(given, "gridwhirl has no setting " + given.key + "; its settings are " + AllNames() +
                          " (gridwhirl settings lists them)");
    }
    // Without a flag override the flags text isn't among the changes at all.
    if (prefsChanged) changes.push_back({kPrefsKey, prefs});
    return changes;
}

std::vector<SettingOverride> DefaultChanges() {
    std::vector<SettingOverride> changes;
    for (const NumberKey& setting : kNumberKeys) changes.push_back({setting.key, StoredNumber(setting, setting.fallback)});
    changes.push_back({kPrefsKey, kPrefsDefaultText});
    return changes;
}

// Rows come as the numbers, then the whole flags text, then one row per flag taken from that text.
std::vector<SettingRow> DescribeSettings(const std::filesystem::path& file) {
    // Read as the plug-in reads: through the layer, with its default texts.
    constexpr char kMissing[] = "\x01missing";
    // The marker is passed as the default text, so getting it back means the key is absent, while
    // a key stored with an empty value still counts as present.
    const auto read = [&](const char* key, bool& missing) {
        char buffer[128];
        GetPrivateProfileStringA(kSettingsSection, key, kMissing, buffer, sizeof buffer, file.c_str());
        missing = std::strcmp(buffer, kMissing) == 0;
        return missing ? std::string() : std::string(buffer);
    };
    std::vector<SettingRow> rows;
    for (const NumberKey& setting : kNumberKeys) {
        bool missing = false;
        const std::string stored = read(setting.key, missing);
        // A missing key goes through the same loading function with its default text. The row
        // keeps the stored text as it is beside the loaded value, so the two can differ.
        const std::string loadedFrom = missing ? std::string(setting.defaultText) : stored;
        const int value = LoadedNumber(setting, loadedFrom.c_str(), loadedFrom.size());
        rows.push_back({setting.key, missing, stored, StoredNumber(setting, value), setting.meaning,
                        NumberRange(setting)});
    }
    bool missing = false;
    const std::string prefs = read(kPrefsKey, missing);
    const std::string loadedFrom = missing ? std::string(kPrefsDefaultText) : prefs;
    std::string loaded;
    for (size_t i = 0; i < kPrefsLength; ++i) loaded += LoadedFlag(loadedFrom.data(), loadedFrom.size(), i) ? '1' : '0';
    rows.push_back({kPrefsKey, missing, prefs, loaded, kPrefsMeaning,
                    std::to_string(kPrefsLength) + " characters, each 1 or 0"});
    for (size_t i = 0; i < kPrefsLength; ++i) {
        // Single characters are shown as stored only when the text has the full length, which also
        // keeps prefs[i] in bounds. Otherwise each flag row is marked missing, even if the row for
        // the whole text is not, and still shows its loaded value.
        const bool stored = !missing && prefs.size() == kPrefsLength;
        rows.push_back({kPrefsFlags[i].name, !stored, stored ? std::string(1, prefs[i]) : std::string(),
                        std::string(1, loaded[i]), kPrefsFlags[i].meaning,
                        "1 or 0 (on or off), character " + std::to_string(i + 1) + " of " + kPrefsKey});
    }
    return rows;
}
