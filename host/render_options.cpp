/*
 * Turns the render command's options into a RenderRequest in two steps. AddRenderOptions binds
 * plain values straight into the request inside RenderCommandLine, and leaves the size, clicks and
 * overrides as text. Once CLI11 has parsed, ToRenderRequest copies that request and parses the
 * text into it, so a malformed size or click is refused by a HostError that quotes the option as
 * typed.
 */
#include "host/render_options.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "host/commands.h"
#include "host/host_error.h"

namespace {

// True only when the entire text is one int: from_chars takes no leading space or plus sign, text
// left over as in "12a" fails the stop test, and a number too large for int sets error. A minus
// sign passes, so callers check the range.
bool ParseWhole(std::string_view text, int& value) {
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    return error == std::errc() && stop == end && !text.empty();
}

// from_chars also reads "inf" and "nan" as numbers, hence the last test.
bool ParseSeconds(std::string_view text, double& value) {
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    return error == std::errc() && stop == end && !text.empty() && std::isfinite(value);
}

// CLI11's range checks let "nan" through (it compares false with every
// bound) and take "inf" as a time: both are mistakes on the command line.
const CLI::Validator kFiniteNumber(
    [](std::string& text) -> std::string {
        // Text that doesn't start with a number passes here and is left to the option's other
        // checks. An overflowing "1e999" reads as infinity and is refused.
        char* end = nullptr;
        const double value = std::strtod(text.c_str(), &end);
        if (end != text.c_str() && !std::isfinite(value)) return "expected a finite number, not " + text;
        return {};
    },
    "FINITE");

}  // namespace

// Splits at the first x, so in "1280x720x2" the height part is "720x2" and fails as a whole
// number.
FrameSize ParseFrameSize(const std::string& text) {
    const size_t cross = text.find('x');
    FrameSize size;
    if (cross == std::string::npos || !ParseWhole(std::string_view(text).substr(0, cross), size.width) ||
        !ParseWhole(std::string_view(text).substr(cross + 1), size.height)) {
        throw HostError("--size " + text + ": expected WIDTHxHEIGHT, such as 1280x720");
    }
    // The sides are tested before the area, and the product is taken in long long so that it can't
    // overflow int.
    if (size.width < kMinFrameSide || size.height < kMinFrameSide || size.width > kMaxFrameSide ||
        size.height > kMaxFrameSide || static_cast<long long>(size.width) * size.height > kMaxFramePixels) {
        throw HostError("--size " + text + ": frames must be between " + std::to_string(kMinFrameSide) + "x" +
                        std::to_string(kMinFrameSide) + " and 7680x4320 pixels");
    }
    return size;
}

// The comma is sought from the colon on. For "2.5:100,40" the colon is at 3 and the comma at 7,
// giving "2.5", "100" and "40"; a comma in the seconds stays there and fails as a number.
Click ParseClick(const std::string& text) {
    const size_t colon = text.find(':');
    const size_t comma = text.find(',', colon == std::string::npos ? 0 : colon);
    Click click;
    const std::string_view view(text);
    // The npos tests must come first, as the substr calls below compute with both positions.
    if (colon == std::string::npos || comma == std::string::npos ||
        !ParseSeconds(view.substr(0, colon), click.seconds) ||
        !ParseWhole(view.substr(colon + 1, comma - colon - 1), click.x) ||
        !ParseWhole(view.substr(comma + 1), click.y)) {
        throw HostError("--click " + text + ": expected SECONDS:X,Y, such as 2.5:100,40");
    }
    if (click.seconds < 0) throw HostError("--click " + text + ": the time must not be negative");
    return click;
}

// The options keep references into line, so it must stay in place until parsing is over.
void AddRenderOptions(CLI::App& command, RenderCommandLine& line) {
    RenderRequest& request = line.request;
    command.add_option("--start", request.start, "seconds into the music to begin at")
        ->check(kFiniteNumber)
        ->check(CLI::NonNegativeNumber)
        ->capture_default_str();
    command.add_option("--duration", request.duration, "seconds to render (default: to the end)")
        ->check(kFiniteNumber)
        ->check(CLI::PositiveNumber);
    command.add_option("--at", request.at, "for a .png output: the media time of the frame")
        ->check(kFiniteNumber)
        ->check(CLI::NonNegativeNumber);
    command.add_option("--size", line.size, "frame size WIDTHxHEIGHT")->capture_default_str();
    command.add_option("--fps", request.fps, "frames per second")->check(CLI::Range(1, 240))->capture_default_str();
    // One value per occurrence, so that a repeated option never swallows
    // the music file that follows it.
    command.add_option("--click", line.clicks, "click at media time T on pixel X,Y, as T:X,Y (repeatable)")
        ->allow_extra_args(false);
    auto* settings = command.add_option("--settings", line.settings, "settings file to read instead of the user's");
    command.add_flag("--defaults", line.defaults, "start from the plug-in's default settings, not from a settings file")
        ->excludes(settings);
    command.add_option("--set", line.overrides,
                       "override a setting for this run only, as KEY=VALUE (repeatable; gridwhirl settings lists them)")
        ->allow_extra_args(false);
    AddPluginOption(command, request.plugin);
    AddAnalyserOptions(command, request.analyser);
    command.add_flag("-q,--quiet", request.quiet, "no progress bar");
}

// Works on a copy, so line is left as parsed. Clicks and overrides keep the order of the command
// line.
RenderRequest ToRenderRequest(const RenderCommandLine& line) {
    RenderRequest request = line.request;
    const FrameSize frame = ParseFrameSize(line.size);
    request.width = frame.width;
    request.height = frame.height;
    for (const std::string& click : line.clicks) request.clicks.push_back(ParseClick(click));
    for (const std::string& text : line.overrides) request.overrides.push_back(ParseSettingOverride(text));
    // Left absent when no file was named, which is how the request asks for the default settings
    // path.
    if (!line.settings.empty()) request.settings = line.settings;
    request.defaults = line.defaults;
    return request;
}
