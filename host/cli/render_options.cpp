/*
 * Command-line texts become a RenderRequest here in two stages. AddRenderOptions binds the options
 * to a RenderCommandLine, and CLI11 writes into it while parsing; ToRenderRequest then reads the
 * fields that were kept as text and puts the results into a copy of the request. It must therefore
 * run after the parse, and the RenderCommandLine has to stay alive and in place until then. The
 * small parsers refuse text they cannot use up completely, so a typing slip ends in a UsageError
 * that quotes it and not in a half-read number.
 */
#include "host/cli/render_options.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <numeric>
#include <string_view>

#include "host/cli/commands.h"
#include "host/output/loudness.h"
#include "host/system/host_error.h"

namespace {

// True when the whole text is one int. from_chars skips no leading blanks and takes no plus sign,
// but does accept a minus, so callers test the sign. With "12x" it stops at the x and the result
// is false although value already holds 12: use value only after true.
bool ParseWhole(std::string_view text, int& value) {
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    return error == std::errc() && stop == end && !text.empty();
}

// The same whole-text rule for a double, here also with fractions and exponents. from_chars reads
// "inf" and "nan" as numbers, hence the isfinite test. Negative values pass; ParseClick and
// ParseQuantity refuse them themselves.
bool ParseSeconds(std::string_view text, double& value) {
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    return error == std::errc() && stop == end && !text.empty() && std::isfinite(value);
}

// The NTSC family: these whole rates slowed by 1000/1001.
constexpr std::array<int64_t, 6> kNtscBases = {24, 30, 48, 60, 120, 240};
// In frames per second. Wide enough for a rounded 23.98 (0.004 from 24000/1001), yet less than
// half the 0.024 that separates 24 from its slowed rate.
constexpr double kNtscTolerance = 0.01;

// "29.97" as digits before and after the point, exactly: 2997/100.
bool ParseDecimal(std::string_view text, int64_t& numerator, int64_t& denominator) {
    const size_t point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const std::string_view fraction = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    // Digits are required before the point and, if there is one, after it: ".5" and "30." are
    // refused. Six decimals at most keep the denominator at or below 1,000,000.
    if (whole.empty() || fraction.size() > 6 || (point != std::string_view::npos && fraction.empty())) return false;
    numerator = 0;
    denominator = 1;
    for (std::string_view digits : {whole, fraction}) {
        for (char c : digits) {
            // The size is tested before the multiplication, so numerator can reach about ten
            // thousand million at most, far inside int64_t. A sign is no digit and is refused here
            // too.
            if (c < '0' || c > '9' || numerator > 1'000'000'000) return false;
            numerator = numerator * 10 + (c - '0');
        }
    }
    for (size_t i = 0; i < fraction.size(); ++i) denominator *= 10;
    return true;
}

// CLI11's range checks let "nan" through (it compares false with every
// bound) and take "inf" as a time: both are mistakes on the command line.
const CLI::Validator kFiniteNumber(
    [](std::string& text) -> std::string {
        // strtod leaves end at the start when it finds no number; such text passes here and is
        // left to the option's own conversion. An empty string tells CLI11 that the text is
        // accepted.
        char* end = nullptr;
        const double value = std::strtod(text.c_str(), &end);
        if (end != text.c_str() && !std::isfinite(value)) return "expected a finite number, not " + text;
        return {};
    },
    "FINITE");

// CLI11's own sign checks name their bound, the largest double, in all its
// 309 digits.
CLI::Validator SecondsFrom(bool zeroAllowed) {
    // zeroAllowed is captured by value because the validator is kept by the option and runs long
    // after this function has returned. Infinity would satisfy both comparisons, so the options
    // using this also carry kFiniteNumber.
    return CLI::Validator(
        [zeroAllowed](std::string& text) -> std::string {
            const double value = std::strtod(text.c_str(), nullptr);
            if (zeroAllowed ? value >= 0 : value > 0) return {};
            return "expected seconds, " + std::string(zeroAllowed ? "0 or more" : "more than 0") + ", not " + text;
        },
        zeroAllowed ? "SECONDS>=0" : "SECONDS>0");
}

}  // namespace

FrameRate ParseFrameRate(const std::string& text) {
    // Built before anything is parsed, so that the refusals below share one message.
    const std::string expected = "--fps " + text +
                                 ": expected frames per second from 1 to " + std::to_string(kMaxFrameRate) +
                                 ", such as 60, 30000/1001 or 29.97";
    int64_t numerator = 0;
    int64_t denominator = 1;
    const size_t slash = text.find('/');
    if (slash != std::string::npos) {
        int top = 0;
        int bottom = 0;
        // A second slash is refused as well: "30/1/2" leaves "1/2" for the bottom, which is no
        // whole number. Both parts must be positive, which keeps zero out of the denominator.
        if (!ParseWhole(std::string_view(text).substr(0, slash), top) ||
            !ParseWhole(std::string_view(text).substr(slash + 1), bottom) || top <= 0 || bottom <= 0) {
            throw UsageError(expected);
        }
        numerator = top;
        denominator = bottom;
    } else {
        if (!ParseDecimal(text, numerator, denominator)) throw UsageError(expected);
        const double value = static_cast<double>(numerator) / static_cast<double>(denominator);
        for (int64_t base : kNtscBases) {
            const double ntsc = static_cast<double>(base) * 1000.0 / 1001.0;
            // Only a text with decimals is moved to an NTSC rate: "29.97" arrives as 2997/100 and
            // leaves as 30000/1001. value keeps what was typed while the loop goes on, and the
            // bases lie too far apart for two of them to match.
            if (denominator > 1 && std::abs(value - ntsc) < kNtscTolerance) {
                numerator = base * 1000;
                denominator = 1001;
            }
        }
    }
    // Compared as a product, so that 240000/1001 counts as the 239.76 it is.
    if (numerator < denominator || numerator > kMaxFrameRate * denominator) throw UsageError(expected);
    // Lowest terms, so that "60/2" and "30" give the same rate, and 29.5 goes from 295/10 to 59/2.
    // The denominator is at least 1 here, so common is never zero.
    const int64_t common = std::gcd(numerator, denominator);
    return FrameRate(numerator / common, denominator / common);
}

Click ParseClick(const std::string& text) {
    const size_t colon = text.find(':');
    // The comma is looked for after the colon. In "2.5:100,40" the colon is at 3 and the comma at
    // 7, which leaves 7 - 3 - 1 = 3 characters for X.
    const size_t comma = text.find(',', colon == std::string::npos ? 0 : colon);
    Click click;
    const std::string_view view(text);
    // The npos tests must come first: the substr calls after them count on both positions being
    // real.
    if (colon == std::string::npos || comma == std::string::npos ||
        !ParseSeconds(view.substr(0, colon), click.seconds) ||
        !ParseWhole(view.substr(colon + 1, comma - colon - 1), click.x) ||
        !ParseWhole(view.substr(comma + 1), click.y)) {
        throw UsageError("--click " + text + ": expected SECONDS:X,Y, such as 2.5:100,40");
    }
    if (click.seconds < 0) throw UsageError("--click " + text + ": the time must not be negative");
    return click;
}

void AddRenderOptions(CLI::App& command, RenderCommandLine& line) {
    // CLI11 writes through these references during the parse, into the caller's line.
    RenderRequest& request = line.request;
    command.add_option("--start", request.start, "seconds into the music to begin at")
        ->check(kFiniteNumber)
        ->check(SecondsFrom(true))
        ->capture_default_str();
    command.add_option("--duration", request.duration, "seconds to render (default: to the end)")
        ->check(kFiniteNumber)
        ->check(SecondsFrom(false));
    command.add_option("--at", request.at,
                       "for a .png output: the media time of the frame; the picture at a time depends on every "
                       "frame before it (the landscape is the spectrum's history), so all of them are drawn: "
                       "far into a long file this takes as long as rendering up to there")
        ->check(kFiniteNumber)
        ->check(SecondsFrom(true));
    command.add_option("--size", line.size, "frame size WIDTHxHEIGHT, or 720p 1080p 1440p 4k vertical")
        ->capture_default_str();
    command.add_option("--fps", line.fps, "frames per second: 60, 30000/1001, 29.97 ...")->capture_default_str();
    command.add_option("--codec", request.encoding.codec, "video codec: h264 hevc vp9 av1 (default: h264; vp9 for .webm)");
    // Kept as text so that empty means "not typed"; ToRenderRequest needs that to tell whether
    // --crf clashes with a bit rate.
    command.add_option("--crf", line.crf, "constant quality: lower is better and larger (default: the codec's)");
    command.add_option("--preset", request.encoding.preset, "encoder speed: x264/x265 names, vp9 0-8 (6-8 real-time mode), av1 0-13");
    command.add_option("--tune", request.encoding.tune, "x264/x265 tuning such as animation, or none");
    command.add_option("--audio-bitrate", request.encoding.audioBitrate, "sound bits per second (default: 192k, 160k Opus)");
    command.add_flag("-y,--force", request.overwrite, "replace an output that already exists");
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
    // Delivery: fades, loudness and size targets, after the plug-in.
    auto* maxSize = command.add_option("--max-size", line.maxSize,
                                       "keep the video file at or under this size, such as 100M (decimal units; the "
                                       "sound's share and the container's counted): a bit rate instead of --crf");
    // CLI11 rejects this pair by itself during the parse. The clash of either one with --crf is
    // left to ToRenderRequest.
    command.add_option("--bitrate", line.bitrate, "the video's bits per second, such as 8M or 2500k, instead of --crf")
        ->excludes(maxSize);
    command.add_option("--fade-in", request.delivery.fadeIn, "seconds of fade from black and silence at the start")
        ->check(kFiniteNumber)
        ->check(CLI::NonNegativeNumber);
    command.add_option("--fade-out", request.delivery.fadeOut, "seconds of fade to black and silence at the end")
        ->check(kFiniteNumber)
        ->check(CLI::NonNegativeNumber);
    command.add_option("--loudness", request.delivery.loudness,
                       "bring the video's sound to this integrated loudness in LUFS, -70 to 0, such as -14 (EBU R128, "
                       "measured first); the pictures still follow the music as it is")
        ->check(kFiniteNumber)
        ->check(CLI::Range(kQuietestLoudness, kLoudestLoudness));
    AddPluginOption(command, request.plugin);
    AddAnalyserOptions(command, request.analyser);
    command.add_flag("-q,--quiet", request.quiet, "no progress bar");
    AddPictureOptions(command, request, line.picture);
}

int64_t ParseQuantity(const std::string& option, const std::string& text) {
    std::string_view digits(text);
    // "100MB" loses its B first, so that the M is then at the end for the unit search. For
    // --bitrate the B stays and makes the number unreadable, so "8Mb" is refused.
    if (option == "--max-size" && (digits.ends_with('B') || digits.ends_with('b'))) digits.remove_suffix(1);
    double scale = 1;
    constexpr std::array<std::pair<char, double>, 4> kUnits = {{{'k', 1e3}, {'K', 1e3}, {'M', 1e6}, {'G', 1e9}}};
    for (const auto& [unit, factor] : kUnits) {
        if (digits.ends_with(unit)) {
            scale = factor;
            digits.remove_suffix(1);
            // One unit at most: without the break "5Mk" would lose both letters and pass as 5M.
            break;
        }
    }
    double value = 0;
    // Up to a terabyte or a terabit a second: beyond that it is a typing slip.
    constexpr double kLargest = 1e12;
    // The upper bound also keeps llround within int64_t, even if the product overflows to
    // infinity. The lower one refuses amounts such as 0.0004k, which would round to 0.
    if (!ParseSeconds(digits, value) || value <= 0 || value * scale > kLargest || value * scale < 1) {
        throw UsageError(option + " " + text + ": expected a positive number with an optional k, M or G, such as " +
                         (option == "--max-size" ? "100M" : "8M"));
    }
    return std::llround(value * scale);
}

RenderRequest ToRenderRequest(const RenderCommandLine& line) {
    // A copy, so line stays as parsed and a second call does not append the clicks and overrides
    // twice.
    RenderRequest request = line.request;
    if (!line.maxSize.empty()) {
        request.delivery.maxSize = ParseQuantity("--max-size", line.maxSize);
        request.delivery.maxSizeText = line.maxSize;
    }
    if (!line.bitrate.empty()) request.delivery.videoBitrate = ParseQuantity("--bitrate", line.bitrate);
    if (!line.crf.empty() && (!line.maxSize.empty() || !line.bitrate.empty())) {
        throw UsageError(std::string("--crf asks for a constant quality and ") +
                         (line.maxSize.empty() ? "--bitrate" : "--max-size") + " for a bit rate: give one of them");
    }
    // The size goes in before ApplyPictureOptions at the end, because a layout may replace it:
    // with --layout vertical the default 1280x720 set here ends as 1080x1920.
    const FrameSize frame = ParseFrameSize(line.size);
    request.width = frame.width;
    request.height = frame.height;
    request.fps = ParseFrameRate(line.fps);
    if (!line.crf.empty()) {
        int crf = 0;
        if (!ParseWhole(line.crf, crf)) throw UsageError("--crf " + line.crf + ": expected a whole number, such as 23");
        request.encoding.crf = crf;
    }
    for (const std::string& click : line.clicks) request.clicks.push_back(ParseClick(click));
    for (const std::string& text : line.overrides) request.overrides.push_back(ParseSettingOverride(text));
    if (!line.settings.empty()) request.settings = line.settings;
    request.defaults = line.defaults;
    ApplyPictureOptions(line.picture, request);
    return request;
}
