// The output's name, read once into what every check before a render and
// its sink use:
//   OutputKind      a video (.mp4 .mkv .mov .webm), one .png frame, or a
//                   numbered .png sequence
//   ReadOutputName  the name -> its kind, its folder, a sequence's pattern
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "host/output/png_sink.h"

enum class OutputKind { Video, SinglePng, PngSequence };

struct OutputName {
    std::filesystem::path path;  // as the user gave it
    OutputKind kind = OutputKind::Video;
    std::filesystem::path folder;         // the folder that holds it ("." for a bare name)
    std::optional<FramePattern> pattern;  // a sequence's frame names

    // A sequence's frame `number` (from 1) in folder.
    std::filesystem::path FrameFile(int64_t number) const { return folder / pattern->Format(number); }
};

// Throws UsageError for an extension that is no output type, HostError for a
// .png name with a malformed frame field.
OutputName ReadOutputName(const std::filesystem::path& output);
