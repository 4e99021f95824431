// The report of a library render: one JSON line per track appended to a
// file that many jobs may share (--report FILE.jsonl), so a render farm's
// results can be read in one place.
//   ReportLine          what became of one track
//   AppendReportLine    the line added whole, under a lock on the file
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

struct ReportLine {
    std::filesystem::path input;
    std::filesystem::path output;
    std::string status;   // "rendered", "skipped" (a whole output was there), "failed", "interrupted"
    double seconds = 0;   // wall time spent on the track
    int64_t frames = 0;   // frames written (0 when skipped or failed early)
    std::string error;    // why it failed; empty otherwise
};

// The line as written: one JSON object, no newline inside it.
std::string ReportJson(const ReportLine& line);

// Appends the line under an exclusive lock, so the lines of jobs writing at
// once never interleave. Returns the reason when it could not (a full disk,
// no permission): the render's result stands either way.
std::optional<std::string> AppendReportLine(const std::filesystem::path& report, const ReportLine& line);
