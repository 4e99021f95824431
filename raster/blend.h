// The blend of one colour into one pixel word, shared by the plot and the
// line runs that skip the per-plot clip test.
#pragma once

#include <cstddef>
#include <cstdint>

#include "plugin_state/plugin_state.h"

// The average of the two words, channel by channel, remainder dropped:
// per byte (a + b) / 2 = (a & b) + (a ^ b) / 2, and the halving of a ^ b is
// one shift of the whole word with the bit that would cross into the byte
// below masked off. No byte's sum reaches 256, so nothing carries.
inline ArgbColor AverageColors(ArgbColor old, ArgbColor color) {
    return (old & color) + ((old ^ color) >> 1 & 0x7F7F7F7Fu);
}

// A hint to bring the word at base + index into the cache for writing; it
// reads and writes nothing, so an index outside the buffer is harmless (the
// address is formed as an integer for that reason).
inline void PrefetchPixel(const ArgbColor* base, ptrdiff_t index) {
    const uintptr_t address = reinterpret_cast<uintptr_t>(base) + static_cast<uintptr_t>(index) * sizeof(ArgbColor);
    __builtin_prefetch(reinterpret_cast<const void*>(address), 1);
}
