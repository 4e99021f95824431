// Any music file the user names, whichever decoder reads it:
//   OpenMusic  libsndfile where it can, else the ffmpeg program
#pragma once

#include <filesystem>
#include <memory>

#include "host/music/audio_file.h"

// Throws HostError naming the file and the reason; for a file neither
// decoder reads, the reason ffmpeg gives.
std::unique_ptr<SeekableSource> OpenMusic(const std::filesystem::path& path);
