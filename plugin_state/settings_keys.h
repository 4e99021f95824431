// The keys gridwhirl keeps in its section of the player's INI file, written
// once: what each means, its range, and how it is stored. The plug-in's
// load and save (plugin_state/settings.cpp) and the host's `settings` command and
// `--set` (host/settings/gridwhirl_settings.cpp) all read these tables.
//
// Three numbers, zero-padded to a fixed width, and "prefs": one character
// per on/off flag, "1" on and anything else off. A value is taken only when
// its text has exactly the stored width; its characters are then turned
// into a number without a check for digits and forced into the range.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr const char* kSettingsSection = "gridwhirl";

struct NumberKey {
    const char* key;
    const char* meaning;
    const char* writeFormat;  // "%03d": the stored width, zero-padded
    size_t width;             // the text length a load accepts
    const char* defaultText;  // asked for when the key is missing
    int32_t fallback;         // when the text has any other length
    int32_t minimum;
    int32_t maximum;
};

// "resolution"'s default text is two characters on purpose: a missing key
// fails the width test and takes the fallback, which is 32 as well.
inline constexpr NumberKey kNumberKeys[] = {
    {"resolution", "grid nodes along each side", "%03d", 3, "32", 32, 2, 128},
    {"multiplier", "rotation speed, in 0.05-degree steps per frame", "%02d", 2, "10", 10, 0, 99},
    {"fadeout", "how much each frame darkens the last one's trails", "%03d", 3, "032", 32, 0, 255},
};
inline constexpr size_t kNumberKeyCount = sizeof kNumberKeys / sizeof kNumberKeys[0];

struct FlagKey {
    const char* name;  // its name for the host's `--set NAME=0|1`
    const char* meaning;
};

inline constexpr const char* kPrefsKey = "prefs";
inline constexpr const char* kPrefsMeaning = "the six on/off flags below, one character each";
// "prefs" holds one character per flag, in this order.
inline constexpr FlagKey kPrefsFlags[] = {
    {"bgEqualizer", "background spectrum columns"},
    {"horLines", "lines along the grid's rows"},
    {"vertLines", "lines between successive history rows"},
    {"bottomLines", "drop lines from the nodes to the floor"},
    {"colorChange", "slow drift of the line colour"},
    {"showFps", "frame-rate readout while the overlay is closed"},
};
inline constexpr size_t kPrefsLength = sizeof kPrefsFlags / sizeof kPrefsFlags[0];
// Also the flags when "prefs" has any other length.
inline constexpr const char* kPrefsDefaultText = "111010";

// Each character of a number counts as a signed 8-bit number, as the file's
// bytes did for the program that first wrote this format: 0xFF is -1, not 255.
constexpr int32_t SignedDigit(char c) { return static_cast<int32_t>(static_cast<signed char>(c)) - '0'; }

// The number a load takes from a key's text of length characters: the one
// its characters make when the text has exactly the stored width, else the
// fallback; then forced into the range.
constexpr int32_t LoadedNumber(const NumberKey& setting, const char* text, size_t length) {
    int32_t number = setting.fallback;
    if (length == setting.width) {
        number = 0;
        for (size_t i = 0; i < length; ++i) number = number * 10 + SignedDigit(text[i]);
    }
    if (number < setting.minimum) return setting.minimum;
    if (number > setting.maximum) return setting.maximum;
    return number;
}

// The flags a load takes from the text of "prefs": its characters when it
// has exactly kPrefsLength of them, else kPrefsDefaultText's; only "1" is on.
constexpr int32_t LoadedFlag(const char* prefs, size_t length, size_t flag) {
    const char* flags = length == kPrefsLength ? prefs : kPrefsDefaultText;
    return flags[flag] == '1' ? 1 : 0;
}
