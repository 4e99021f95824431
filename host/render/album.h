// Several music files rendered one after another, as for an album or a whole
// library (host/music/music_library.h gathers them). Data flows:
//   NamesSeveralOutputs  whether -o is a folder ("videos/") or a name template
//                        ("videos/{name}.webm") rather than one file
//   AlbumTracks          each music file's output, its subfolder mirrored under
//                        a folder; UsageError for names that collide or an -o
//                        that names one file
//   RenderAlbum          every output checked before any work, then each track
//                        under one progress display; a failed track is reported
//                        and the rest go on
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host/music/music_library.h"
#include "host/render/render.h"

struct AlbumTrack {
    std::filesystem::path music;
    std::filesystem::path output;
    std::filesystem::path madeFolder;  // a mirrored subfolder the output needs, made when its turn comes
};

bool NamesSeveralOutputs(const std::string& output);

// A folder gets SUBFOLDER/NAME.mp4 for each music file NAME.EXT (its
// subfolder under the folder or list that named it); a template has each
// {name} replaced by the music file's name without its extension. Every
// track of the library is named, so that shards of it rendered by separate
// jobs can never write to one file.
std::vector<AlbumTrack> AlbumTracks(const std::vector<MusicInput>& music, const std::string& output);

struct AlbumOptions {
    bool skipExisting = false;                  // keep an output that is already a whole video
    std::optional<std::filesystem::path> report;  // one JSON line per track appended there
};

// Renders every track with the options of request (its output aside) and
// each track's title and artist in a video's tags. Throws HostError saying
// which tracks failed once all have been tried, Interrupted at once.
void RenderAlbum(const RenderRequest& request, const std::vector<AlbumTrack>& tracks, const AlbumOptions& options = {});
