// A look at a Matroska or WebM file the encoder says it wrote, as
// mp4_check.h looks at an MP4: the EBML header first, then one Segment of
// known length that ends with the file, whose elements tile it exactly and
// include the Info, the Tracks and at least one Cluster of data.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

// Nothing when the file looks whole, else what is wrong with it.
std::optional<std::string> MatroskaFault(const std::filesystem::path& file);
