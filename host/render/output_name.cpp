/*
 * Sorts an output name by its extension, and a .png further by whether its file name holds a frame
 * field; any other extension ends in a UsageError.
 */
#include "host/render/output_name.h"

#include <string>

#include "host/output/video/video_encoding.h"
#include "host/system/folder_of.h"
#include "host/system/host_error.h"
#include "host/system/lower_case.h"

OutputName ReadOutputName(const std::filesystem::path& output) {
    OutputName name{output, OutputKind::Video, FolderOf(output), std::nullopt};
    if (IsVideoExtension(output)) return name;
    if (LowerCase(output.extension().string()) == ".png") {
        name.pattern = FramePattern::Parse(output.filename().string());
        // frame%04d.png yields a pattern and is a sequence; cover.png yields none and is a single
        // picture.
        name.kind = name.pattern ? OutputKind::PngSequence : OutputKind::SinglePng;
        return name;
    }
    throw UsageError("cannot write " + output.string() +
                     ": unknown output type; name a .mp4, .mkv, .mov or .webm video, a .png frame or a .png "
                     "sequence like frame%04d.png");
}
