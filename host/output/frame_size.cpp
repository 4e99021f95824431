/*
 * Reads a frame size from command-line text, either a fixed name or two numbers joined by an x.
 * The text is lowered once, tried against the table of names, and only then split and parsed. Text
 * of neither form and sizes out of bounds end in different UsageErrors, both quoting the text as
 * it was given.
 */
#include "host/output/frame_size.h"

#include <array>
#include <charconv>
#include <string_view>

#include "host/system/host_error.h"
#include "host/system/lower_case.h"

namespace {

struct NamedSize {
    std::string_view name;
    FrameSize size;
};

// Names must be in lower case, since they are compared with lowered text. The error message lists
// them in this order.
constexpr std::array<NamedSize, 6> kNamedSizes = {{
    {"720p", {1280, 720}},
    {"1080p", {1920, 1080}},
    {"1440p", {2560, 1440}},
    {"4k", {3840, 2160}},
    {"2160p", {3840, 2160}},
    {"vertical", {1080, 1920}},  // phone video
}};

std::string SizeNames() {
    std::string names;
    for (const NamedSize& named : kNamedSizes) names += (names.empty() ? "" : ", ") + std::string(named.name);
    return names;
}

// True only when the whole text is one number that fits an int, so "720p", "" and " 720" fail. A
// minus sign parses, and the range check in ParseFrameSize then refuses the value.
bool ParseSide(std::string_view text, int& value) {
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    return error == std::errc() && stop == end && !text.empty();
}

}  // namespace

FrameSize ParseFrameSize(const std::string& text) {
    const std::string lower = LowerCase(text);
    for (const NamedSize& named : kNamedSizes) {
        if (lower == named.name) return named.size;
    }
    // Splits at the first x: "1280x720x2" leaves "720x2" for the height, which fails.
    const size_t cross = lower.find('x');
    FrameSize size;
    if (cross == std::string::npos || !ParseSide(std::string_view(lower).substr(0, cross), size.width) ||
        !ParseSide(std::string_view(lower).substr(cross + 1), size.height)) {
        throw UsageError("--size " + text + ": expected WIDTHxHEIGHT, such as 1280x720, or one of " + SizeNames());
    }
    // The side limits alone would let 7680x7680 through; the pixel limit refuses it while allowing
    // 7680x4320 and 4320x7680.
    if (size.width < kMinFrameSide || size.height < kMinFrameSide || size.width > kMaxFrameSide ||
        size.height > kMaxFrameSide || static_cast<long long>(size.width) * size.height > kMaxFramePixels) {
        throw UsageError("--size " + text + ": frames must be between " + std::to_string(kMinFrameSide) + "x" +
                         std::to_string(kMinFrameSide) + " and 7680x4320 pixels");
    }
    return size;
}
