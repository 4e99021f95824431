#include "host/stream/stream_music.h"

#include <system_error>

#include "host/system/ffmpeg_program.h"
#include "host/system/host_error.h"

std::unique_ptr<FfmpegAudio> OpenStreamMusic(const std::filesystem::path& file) {
    std::error_code error;
    const auto status = std::filesystem::status(file, error);
    if (!std::filesystem::exists(status)) throw HostError("cannot read audio file " + file.string() + ": no such file");
    if (!std::filesystem::is_regular_file(status)) {
        throw HostError("cannot read audio file " + file.string() + ": not a regular file");
    }
    // Uncounted: counting would decode the whole track while the stream
    // waits between two tracks.
    return FfmpegAudio::OpenUncounted(file, kStreamSampleRate, MissingFfmpeg(FfmpegNeed::kStreaming));
}
