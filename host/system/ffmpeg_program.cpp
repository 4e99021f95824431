/*
 * Builds the opening of ffprobe and ffmpeg command lines, words the message for a missing ffmpeg,
 * and turns paths into file: URLs. Both command functions share one helper that puts the program
 * name and fixed options ahead of the caller's arguments.
 */
#include "host/system/ffmpeg_program.h"

namespace {

constexpr const char* kInstallFfmpeg = "(on Debian: apt-get install ffmpeg)";

std::vector<std::string> Command(std::initializer_list<std::string> start,
                                 std::initializer_list<std::string> arguments) {
    std::vector<std::string> command(start);
    command.insert(command.end(), arguments);
    return command;
}

}  // namespace

std::vector<std::string> FfprobeCommand(std::initializer_list<std::string> arguments) {
    return Command({"ffprobe", "-v", "error"}, arguments);
}

std::vector<std::string> FfmpegCommand(std::initializer_list<std::string> arguments) {
    // With -nostdin ffmpeg does not take keyboard commands from its standard input.
    return Command({"ffmpeg", "-hide_banner", "-nostdin"}, arguments);
}

std::string MissingFfmpeg(FfmpegNeed need) {
    switch (need) {
        case FfmpegNeed::kVideo:
            // The std::string comes first because two plain C strings cannot be joined with +.
            return std::string("cannot encode video: the ffmpeg program was not found on PATH; install it ") +
                   kInstallFfmpeg + " or render PNG frames instead";
        case FfmpegNeed::kDecoding:
            return std::string("it is in a format libsndfile does not read, and the ffmpeg program that could ") +
                   "decode it was not found on PATH " + kInstallFfmpeg;
        case FfmpegNeed::kStreaming:
            return std::string("cannot stream: the ffmpeg program was not found on PATH; install it ") + kInstallFfmpeg;
        case FfmpegNeed::kLoudness: return std::string("the ffmpeg program was not found on PATH ") + kInstallFfmpeg;
    }
    return kInstallFfmpeg;
}

std::string FileUrl(const std::filesystem::path& path) {
    std::error_code error;
    // The error_code overload reports failure instead of throwing, and the path is then used as
    // given. Otherwise a/../b.wav in /m becomes file:/m/b.wav.
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return "file:" + (error ? path : absolute.lexically_normal()).string();
}
