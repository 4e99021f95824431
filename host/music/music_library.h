// The music files of a render, gathered from what the user named: files,
// folders (their music files; every subfolder too with -r) and list files
// (one path a line, - for standard input). In order:
//   ParseShard         "K/N": the K-th of N shares (0-based)
//   GatherMusic        every music file named, each with the subfolder it
//                      sits in under what named it
//   TakeShard          every N-th track from the K-th, so N jobs over the
//                      same library cover it exactly once with no coordination
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

struct Shard {
    int index = 0;  // K, from 0
    int count = 1;  // N
};

// Throws UsageError unless text is K/N with 0 <= K < N.
Shard ParseShard(const std::string& text);

struct MusicInput {
    std::filesystem::path file;       // as found: the named path, or under a named folder
    std::filesystem::path subfolder;  // where it sits under the folder or list that named it; mirrored in the outputs
};

struct MusicSources {
    std::vector<std::filesystem::path> named;  // files and folders on the command line
    std::optional<std::string> list;           // --from: a list file, or "-" for standard input
    bool recursive = false;                    // -r: the music in a folder's subfolders too
};

// The files named and a list's lines keep their order; a folder's music
// files come sorted by path. A list's relative paths are taken from the
// current folder; a line naming a missing file stays in (its track fails
// when its turn comes, and the rest go on). Throws UsageError for a folder
// without music, an empty list or a list that cannot be read.
std::vector<MusicInput> GatherMusic(const MusicSources& sources);

// Whether a file's extension is that of a music file (for picking them out
// of a folder; files named one by one may be anything ffmpeg reads).
bool IsMusicFileName(const std::filesystem::path& file);

template <typename Track>
std::vector<Track> TakeShard(const std::vector<Track>& tracks, const Shard& shard) {
    std::vector<Track> share;
    for (size_t i = static_cast<size_t>(shard.index); i < tracks.size(); i += static_cast<size_t>(shard.count)) {
        share.push_back(tracks[i]);
    }
    return share;
}
