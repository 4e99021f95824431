// A look at an MP4 file the encoder says it wrote, so that an encoder that
// exits 0 without writing (or writes a stump) is caught before its file
// replaces anything: the top-level boxes must start with ftyp, tile the file
// exactly, and hold the moov index and the mdat data.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

// Nothing when the file looks whole, else what is wrong with it.
std::optional<std::string> Mp4Fault(const std::filesystem::path& file);
