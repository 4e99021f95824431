// A look at a video file before it is trusted as whole: the MP4 box check
// for .mp4 and .mov, the Matroska element check for .mkv and .webm, chosen
// by the name (a render's temporary file keeps its output's extension).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

// Nothing when the file looks whole, else what is wrong with it.
std::optional<std::string> VideoFileFault(const std::filesystem::path& file);
