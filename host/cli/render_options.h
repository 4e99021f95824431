// The options of render and demo, from the command line to a RenderRequest:
//   AddRenderOptions   the options both commands share, bound to texts
//   ParseFrameSize     "WIDTHxHEIGHT" within the limits below, or a name: 720p ...
//   ParseFrameRate     "60", "30000/1001" or "29.97"
//   ParseClick         "T:X,Y"
//   ToRenderRequest    the parsed texts checked and gathered into a request
// Each parser throws HostError (UsageError for the size, rate and encoder
// options) with a message that quotes the text and says what was expected.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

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
};

void AddRenderOptions(CLI::App& command, RenderCommandLine& line);
RenderRequest ToRenderRequest(const RenderCommandLine& line);

struct FrameSize {
    int width = 0;
    int height = 0;
};

// Frames from 16x16 up to 7680x4320 pixels (or 4320x7680): beyond that no
// encoder or screen would take them, and the buffers alone would run to
// gigabytes.
inline constexpr int kMinFrameSide = 16;
inline constexpr int kMaxFrameSide = 7680;
inline constexpr long long kMaxFramePixels = 7680LL * 4320;

FrameSize ParseFrameSize(const std::string& text);

// From 1 to 240 frames a second. A decimal within 0.01 of an NTSC rate
// (23.976, 29.97, 59.94 ...: N * 1000/1001) means that rate exactly.
inline constexpr int kMaxFrameRate = 240;
FrameRate ParseFrameRate(const std::string& text);
Click ParseClick(const std::string& text);
