// The blend of one colour into one pixel word, shared by the plot and the
// line runs that skip the per-plot clip test.
#pragma once

#include "plugin/plugin_state.h"

// The average of the two words, channel by channel, remainder dropped:
// per byte (a + b) / 2 = (a & b) + (a ^ b) / 2, and the halving of a ^ b is
// one shift of the whole word with the bit that would cross into the byte
// below masked off. No byte's sum reaches 256, so nothing carries.
inline ArgbColor AverageColors(ArgbColor old, ArgbColor color) {
    return (old & color) + ((old ^ color) >> 1 & 0x7F7F7F7Fu);
}
