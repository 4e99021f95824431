/*
 * Reads the global gState and changes nothing in it, reporting the first broken rule as a sentence
 * and an empty string when none is broken. Tables of member pointers let one loop serve all the
 * flags and another the ranged settings. The node grid is checked apart from the rest, since it
 * means visiting every cell. CurrentSettings copies the nine settings into a plain array for
 * DescribeSettings to print, and the two must agree on one fixed order.
 */
#include "fuzz/state_invariants.h"

#include <cmath>
#include <cstring>

namespace {

// The pointer to member names a field without an object, so the tables can be constexpr and the
// value is read from gState at check time. Both bounds are inclusive.
struct FieldRule {
    const char* name;
    int32_t PluginState::*field;
    int32_t minimum;
    int32_t maximum;
};

constexpr FieldRule kFlags[] = {
    {"bgEqualizer", &PluginState::bgEqualizer, 0, 1},
    {"horLines", &PluginState::horLines, 0, 1},
    {"vertLines", &PluginState::vertLines, 0, 1},
    {"bottomLines", &PluginState::bottomLines, 0, 1},
    {"colorChange", &PluginState::colorChange, 0, 1},
    {"showFps", &PluginState::showFps, 0, 1},
    {"menuVisible", &PluginState::menuVisible, 0, 1},
};

// Before the first load all three are 0; from then on each stays in range.
constexpr FieldRule kRangedSettings[] = {
    {"resolution", &PluginState::resolution, 2, kMaxResolution},
    {"rotationMultiplier", &PluginState::rotationMultiplier, 0, 99},
    {"fadeoutSpeed", &PluginState::fadeoutSpeed, 0, 255},
};

// DescribeSettings goes by position: entries 0 to 2 are the ranged settings and 3 to 8 the flags.
// Reordering these without changing it would put values under the wrong words.
constexpr int32_t PluginState::*kSettingsOrder[9] = {
    &PluginState::resolution,  &PluginState::rotationMultiplier, &PluginState::fadeoutSpeed,
    &PluginState::bgEqualizer, &PluginState::horLines,           &PluginState::vertLines,
    &PluginState::bottomLines, &PluginState::colorChange,        &PluginState::showFps,
};

std::string OutOfRange(const FieldRule& rule, int32_t value) {
    return std::string(rule.name) + " is " + std::to_string(value) + ", outside " +
           std::to_string(rule.minimum) + ".." + std::to_string(rule.maximum);
}

// Taking the array by reference keeps its size, so the search stops at the buffer's end even when
// there is no NUL.
bool Terminated(const char (&text)[kTextBufferSize]) {
    return std::memchr(text, '\0', sizeof text) != nullptr;
}

// One non-zero value is enough to apply all the ranges: fadeoutSpeed 5 beside resolution 0 is then
// reported, as 0 lies below the minimum of 2.
bool NeverLoaded() {
    for (const FieldRule& rule : kRangedSettings) {
        if (gState.*rule.field != 0) return false;
    }
    return true;
}

}  // namespace

std::string BrokenStateRule() {
    // Compared bit for bit: even a rounding of the fixed tilt is a fault.
    const double tilt = kTiltDegrees;
    if (std::memcmp(&gState.tiltAngle, &tilt, sizeof tilt) != 0) {
        return "tiltAngle is " + std::to_string(gState.tiltAngle) + ", not -110";
    }
    for (const FieldRule& rule : kFlags) {
        const int32_t value = gState.*rule.field;
        if (value != 0 && value != 1) return std::string("flag ") + OutOfRange(rule, value);
    }
    if (!NeverLoaded()) {
        for (const FieldRule& rule : kRangedSettings) {
            const int32_t value = gState.*rule.field;
            if (value < rule.minimum || value > rule.maximum) return OutOfRange(rule, value);
        }
    }
    if (gState.lineColor != 0 && gState.lineColor != 0xFFFFFFFFu) {
        return "lineColor is " + std::to_string(gState.lineColor) + ", neither 0 nor white";
    }
    if (gState.framesCounted < 0) return "framesCounted is negative: " + std::to_string(gState.framesCounted);
    // NaN compares false with everything, so the sign test alone would let it through.
    if (!std::isfinite(gState.spinAngle) || gState.spinAngle < 0.0) {
        return "spinAngle is " + std::to_string(gState.spinAngle) + ", not a finite angle >= 0";
    }
    if (!Terminated(gState.fpsText)) return "fpsText has no terminating NUL";
    if (!Terminated(gState.resolutionText)) return "resolutionText has no terminating NUL";
    return {};
}

std::string BrokenNodeRule() {
    for (int32_t r = 0; r < kMaxResolution; ++r) {
        for (int32_t c = 0; c < kMaxResolution; ++c) {
            const int32_t y = gState.nodes[r][c].y;
            // The bound works out as 3 * 2 * 255 = 1530, divided by 4 in integers to 382, then
            // doubled to -764. So -764 and 0 pass, while -765 and 1 are reported.
            if (y > 0 || y < kHighestNodeY) {
                return "node [" + std::to_string(r) + "][" + std::to_string(c) + "] has height " +
                       std::to_string(y) + ", outside " + std::to_string(kHighestNodeY) + "..0";
            }
        }
    }
    return {};
}

SettingsValues CurrentSettings() {
    SettingsValues settings{};
    for (size_t i = 0; i < 9; ++i) settings.values[i] = gState.*kSettingsOrder[i];
    return settings;
}

std::string DescribeSettings(const SettingsValues& settings) {
    std::string text = "resolution " + std::to_string(settings.values[0]) + ", multiplier " +
                       std::to_string(settings.values[1]) + ", fadeout " +
                       std::to_string(settings.values[2]) + ", prefs ";
    // The six flags are run together as digits, such as 101100, which stays readable while each is
    // 0 or 1.
    for (size_t i = 3; i < 9; ++i) text += std::to_string(settings.values[i]);
    return text;
}
