// libsndfile comes first: it is in-process, and for the formats it knows it
// counts frames against the header, which catches a cut file. ffmpeg takes
// what it refuses: AAC, the sound of videos, and Ogg Opus streams whose
// layout libsndfile's reader does not follow.
#include "host/music/music_file.h"

#include "host/music/ffmpeg_audio.h"
#include "host/system/host_error.h"

std::unique_ptr<SeekableSource> OpenMusic(const std::filesystem::path& path) {
    try {
        return AudioFile::Open(path);
    } catch (const NotReadByLibsndfile&) {
        return FfmpegAudio::Open(path);
    }
}
