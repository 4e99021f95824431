// The blend of one colour into one pixel, channel by channel: each channel
// becomes the average of its old value and the colour's, remainder dropped.
#pragma once

#include <cstdint>

#include "plugin_state/plugin_state.h"

inline ArgbColor BlendChannels(ArgbColor old, ArgbColor color) {
    ArgbColor blended = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const uint32_t sum = (old >> shift & 0xFFu) + (color >> shift & 0xFFu);
        blended |= (sum >> 1) << shift;
    }
    return blended;
}
