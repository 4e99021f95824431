// Several music files rendered one after another, as for an album. Data flows:
//   MusicFiles           the inputs with each folder replaced by the music
//                        files in it, sorted by name
//   NamesSeveralOutputs  whether -o is a folder ("videos/") or a name template
//                        ("videos/{name}.webm") rather than one file
//   AlbumTracks          each music file's output; UsageError for names that
//                        collide or an -o that names one file
//   RenderAlbum          every output checked before any work, then each track
//                        under one progress display; a failed track is reported
//                        and the rest go on
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "host/render.h"

struct AlbumTrack {
    std::filesystem::path music;
    std::filesystem::path output;
};

// A folder stands for the music files directly in it (by their extension:
// .wav .flac .ogg .opus .mp3 .m4a ...; hidden files and subfolders left out),
// in the order of their names. Throws UsageError for a folder without any.
std::vector<std::filesystem::path> MusicFiles(const std::vector<std::filesystem::path>& inputs);

bool NamesSeveralOutputs(const std::string& output);

// A folder gets NAME.mp4 for each music file NAME.EXT; a template has each
// {name} replaced by the music file's name without its extension.
std::vector<AlbumTrack> AlbumTracks(const std::vector<std::filesystem::path>& music, const std::string& output);

// Renders every track with the options of request (its output aside) and
// each track's title and artist in a video's tags. Throws HostError saying
// which tracks failed once all have been tried, Interrupted at once.
void RenderAlbum(const RenderRequest& request, const std::vector<AlbumTrack>& tracks);
