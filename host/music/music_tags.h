// What a music file says about itself, for a video's own tags: every tag
// (title, artist, album, date, genre, composer, track, copyright, comment
// ...) and the cover picture it carries. Read by the ffprobe program, which
// knows every container's tags (Vorbis comments, ID3, MP4 atoms), in its
// JSON form, so that no text inside a tag can pass for another tag; a file
// without them, or no ffprobe, gives none. Data flows:
//   ReadMusicTags   ffprobe's answer parsed into tags and the cover's stream
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct MusicTags {
    // {"title", "..."}, keys in lower case and sorted, so that the video's
    // bytes do not depend on where or in what order the file keeps them.
    std::vector<std::pair<std::string, std::string>> tags;
    // The index of the stream holding the cover picture (a JPEG or PNG the
    // file marks as its attached picture), if it has one.
    std::optional<int> coverStream;
    std::string coverCodec;  // mjpeg or png
    int64_t coverBytes = 0;
};

MusicTags ReadMusicTags(const std::filesystem::path& music);
