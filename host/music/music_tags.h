// The title and artist of a music file, for a video's own tags. Read by the
// ffprobe program, which knows every container's tags (Vorbis comments,
// ID3, MP4 atoms); a file without them, or no ffprobe, gives none.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

using MusicTags = std::vector<std::pair<std::string, std::string>>;  // {"title", "..."}, {"artist", "..."}

MusicTags ReadMusicTags(const std::filesystem::path& music);
