// The rules that the plug-in's one state record must keep after any entry
// point call, whatever the calls before it were: shared by the fuzz targets
// and the soak test, which read gState straight after each call.
#pragma once

#include <string>

#include "plugin_state/plugin_state.h"

// The highest a node can stand above the floor (heights are negative
// upward): twice (wide frames) the largest group average. The first group
// of bins sums one bin more than it divides by, so with two bins a group
// (resolution 86 and up) three bins of two 255s each are divided by 4.
inline constexpr int32_t kHighestNodeY = -2 * (3 * 2 * 255 / 4);

// An empty text when gState keeps every rule, else the first rule broken,
// with the value found. Checks the cheap rules only: the fixed tilt, the
// flags, the settings' ranges, the text colour, the frame counter, the
// spin angle and the two texts' terminators.
std::string BrokenStateRule();

// The same for every node of the 128 x 128 grid, whose heights come from
// the spectrum alone: 0 on the floor down to kHighestNodeY.
std::string BrokenNodeRule();

// The nine settings, compared as a whole (save and load round trips).
struct SettingsValues {
    int32_t values[9];
    bool operator==(const SettingsValues&) const = default;
};
SettingsValues CurrentSettings();
std::string DescribeSettings(const SettingsValues& settings);
