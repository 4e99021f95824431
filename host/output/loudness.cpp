// ffmpeg's ebur128 filter prints its summary on standard error:
//   Integrated loudness:
//     I:         -12.5 LUFS
//   ...
//   True peak:
//     Peak:        0.2 dBFS
// Only the summary (after "Summary:") is read: the filter's running log
// lines carry the same labels.
#include "host/output/loudness.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/system/child_process.h"
#include "host/system/ffmpeg_program.h"
#include "host/system/host_error.h"

namespace {

// Sample frames per read; each is two floats, left and right.
constexpr int64_t kChunkFrames = 4096;

// Finds the first label at or after from, skips spaces and reads the number there, stopping at its
// unit: "I:   -12.5 LUFS" gives -12.5. Gives nothing when the label or number is missing, or when
// the value is infinite or NaN.
std::optional<double> NumberAfter(const std::string& text, size_t from, const std::string& label) {
    const size_t at = text.find(label, from);
    if (at == std::string::npos) return std::nullopt;
    size_t begin = text.find_first_not_of(' ', at + label.size());
    if (begin == std::string::npos) return std::nullopt;
    if (text[begin] == '+') ++begin;  // from_chars takes no plus sign
    double value = 0;
    const auto [end, error] = std::from_chars(text.data() + begin, text.data() + text.size(), value);
    if (error != std::errc() || !std::isfinite(value)) return std::nullopt;
    return value;
}

}  // namespace

// Streams the plan's samples to ffmpeg as raw floats, waits for it to exit, then picks both
// figures out of its error text.
Loudness MeasureLoudness(StereoSource& source, const FramePlan& plan, const Fade& fade, const std::string& musicName) {
    const std::string what = "cannot measure the loudness of " + musicName;
    // The meter logs its summary at info level, so a quieter log level would lose it.
    ChildProcess meter(FfmpegCommand({"-loglevel", "info", "-probesize", "32", "-analyzeduration", "0", "-f", "f32le",
                                      "-ar", std::to_string(plan.sampleRate), "-ac", "2", "-i", "pipe:3", "-af",
                                      "ebur128=peak=true", "-f", "null", "-"}),
                       {3}, what + ": " + MissingFfmpeg(FfmpegNeed::kLoudness));
    std::vector<float> chunk(2 * kChunkFrames);
    // Ends where the last whole frame does, so sound beyond the pictures is not measured.
    const int64_t end = plan.startSample + plan.SamplesFor(plan.frameCount);
    for (int64_t at = 0; at < end;) {
        const int64_t ask = std::min(kChunkFrames, end - at);
        const auto samples = std::span<float>(chunk).first(static_cast<size_t>(2 * ask));
        const int64_t got = source.Read(samples);
        if (got == 0) break;
        // The source is read from its beginning, and what lies before startSample is dropped. With
        // startSample 5000 and full reads, the first 4096 are skipped whole, then 904 of the
        // second.
        const int64_t skip = std::clamp<int64_t>(plan.startSample - at, 0, got);
        at += got;
        if (skip == got) continue;
        const auto kept = samples.subspan(static_cast<size_t>(2 * skip), static_cast<size_t>(2 * (got - skip)));
        // The position is counted from the start of the clip, not of the source: in that example
        // 8192 - 4096 + 904 - 5000 = 0. The gain is 1 because the level is measured before any
        // loudness correction.
        ApplySoundGain(kept, at - got + skip - plan.startSample, fade, 1.0f);
        const auto* bytes = reinterpret_cast<const uint8_t*>(kept.data());
        // A failed write only ends the loop, so that the exit code and reason from Wait can
        // explain it.
        if (meter.WriteAll(0, {bytes, kept.size_bytes()}) != ChildProcess::Write::kDone) break;
    }
    const ChildProcess::Result result = meter.Wait();
    if (result.exitCode != 0) throw HostError(what + ": ffmpeg failed: " + result.Reason());
    // The last "Summary:" is taken, and both labels are searched for after it.
    const size_t summary = result.errorText.rfind("Summary:");
    const std::optional<double> integrated =
        summary == std::string::npos ? std::nullopt : NumberAfter(result.errorText, summary, "I:");
    const std::optional<double> peak =
        summary == std::string::npos ? std::nullopt : NumberAfter(result.errorText, summary, "Peak:");
    if (!integrated || !peak) throw HostError(what + ": ffmpeg's loudness meter gave no summary");
    // Exactly -70 is refused as well.
    if (*integrated <= kQuietestLoudness) {
        throw HostError(what + ": it is too quiet to measure (below -70 LUFS), so --loudness cannot bring it to a level");
    }
    return {*integrated, *peak};
}

// Decibels of amplitude, hence the 20: from -20 to -14 LUFS is 6 dB, a gain of about 2.
float LoudnessGain(const Loudness& measured, double targetLufs) {
    return static_cast<float>(std::pow(10.0, (targetLufs - measured.integrated) / 20));
}
