// The options of render and demo, from the command line to a RenderRequest:
//   AddRenderOptions   the options both commands share, bound to texts
//   ParseFrameRate     "60", "30000/1001" or "29.97"
//   ParseClick         "T:X,Y"
//   ParseQuantity      "100M", "2500k", "1.5G": decimal units, for --max-size and --bitrate
//   ToRenderRequest    the parsed texts checked and gathered into a request
// --size goes through ParseFrameSize (host/output/frame_size.h), as play's and
// live's do. Each parser throws HostError (UsageError for the size, rate and
// encoder options) with a message that quotes the text and says what was expected.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "host/cli/picture_options.h"
#include "host/output/frame_size.h"
#include "host/render/frame_pipeline.h"
#include "host/render/render.h"

struct RenderCommandLine {
    RenderRequest request;  // the options CLI11 fills in directly
    std::string size = "1280x720";
    std::string fps = "60";
    std::string crf;
    std::vector<std::string> clicks;
    std::vector<std::string> overrides;
    std::filesystem::path settings;
    bool defaults = false;
    std::string maxSize;  // --max-size 100M
    std::string bitrate;  // --bitrate 8M
    PictureCommandLine picture;
};

void AddRenderOptions(CLI::App& command, RenderCommandLine& line);
RenderRequest ToRenderRequest(const RenderCommandLine& line);

// From 1 to 240 frames a second. A decimal within 0.01 of an NTSC rate
// (23.976, 29.97, 59.94 ...: N * 1000/1001) means that rate exactly.
inline constexpr int kMaxFrameRate = 240;
FrameRate ParseFrameRate(const std::string& text);
Click ParseClick(const std::string& text);
// A positive number with an optional k, M or G (powers of 1000; a trailing
// B is allowed); UsageError quoting option and text otherwise.
int64_t ParseQuantity(const std::string& option, const std::string& text);
