// libsndfile comes first: it is in-process, and for the formats it knows it
// counts frames against the header, which catches a cut file. ffmpeg takes
// what it refuses: AAC, the sound of videos, Ogg Opus streams whose layout
// libsndfile's reader does not follow, and files libsndfile decodes shorter
// than their header promises (an Ogg Vorbis stream that goes on past its
// first end-of-stream page), held to the same promise so that a file that
// really was cut is still refused.
#include "host/music/music_file.h"

#include "host/music/ffmpeg_audio.h"
#include "host/system/host_error.h"

std::unique_ptr<SeekableSource> OpenMusic(const std::filesystem::path& path) {
    try {
        return AudioFile::Open(path);
    } catch (const ShorterThanItsHeader& shorter) {
        return FfmpegAudio::Open(path, shorter.promise);
    } catch (const NotReadByLibsndfile&) {
        return FfmpegAudio::Open(path);
    }
}
