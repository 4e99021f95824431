// Parsing of the frame size option.
#include "host/live/window_options.h"

#include <charconv>

namespace {

// A side of the frame: digits only, within the allowed range.
std::optional<int> ParseSide(std::string_view digits) {
    int value = 0;
    // std::from_chars stops at the first character that is not part of the number, so the end has
    // to be compared: "800.5" stops at the dot and is refused. A number too big for int comes back
    // as an error.
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    if (value < kMinFrameSide || value > kMaxFrameSide) return std::nullopt;
    return value;
}

}  // namespace

// A refusal writes the reason through why, which therefore must not be null.
std::optional<FrameSize> ParseFrameSize(const std::string& text, std::string* why) {
    const size_t cross = text.find_first_of("xX");
    const std::string range = std::to_string(kMinFrameSide) + " to " + std::to_string(kMaxFrameSide);
    if (cross == std::string::npos) {
        *why = "'" + text + "' is not a size WIDTHxHEIGHT, e.g. 800x600";
        return std::nullopt;
    }
    const std::string_view whole(text);
    const auto width = ParseSide(whole.substr(0, cross));
    // For "800x" the start equals the text's length, which substr allows; ParseSide then refuses
    // the empty view.
    const auto height = ParseSide(whole.substr(cross + 1));
    if (!width || !height) {
        *why = "'" + text + "' is not a size WIDTHxHEIGHT with each side a whole number from " + range;
        return std::nullopt;
    }
    return FrameSize{*width, *height};
}
