// The picture options of render and demo: what the host draws after the
// plug-in, the spectrum's fitted range, the pre-roll and the thumbnail.
//   AddPictureOptions    the options, bound to texts
//   ApplyPictureOptions  the texts checked, the --look preset filled in under
//                        what was typed, the layout's frame size chosen
#pragma once

#include <optional>
#include <string>

#include <CLI/CLI.hpp>

struct RenderRequest;

struct PictureCommandLine {
    std::optional<int> supersample;
    bool glow = false;
    bool noGlow = false;
    bool noPreroll = false;
    std::string range = "fixed";
    std::string look = "plain";
    std::string layout;
    // Options whose absence the preset and the layout fill in.
    CLI::Option* size = nullptr;
    CLI::Option* spectrum = nullptr;
    CLI::Option* minDb = nullptr;
    CLI::Option* maxDb = nullptr;
    CLI::Option* rangeOption = nullptr;
};

// Call after the options these depend on (--size, --spectrum, --min-db,
// --max-db) are added.
void AddPictureOptions(CLI::App& command, RenderRequest& request, PictureCommandLine& line);
// Throws UsageError for a combination that cannot work.
void ApplyPictureOptions(const PictureCommandLine& line, RenderRequest& request);
