// gridwhirl stream INPUT... -o rtmp://…|srt://…|NAME.m3u8 [options]: a playlist
// played in real time and streamed live, or written as HLS.
#include <cmath>
#include <memory>

#include "host/cli/commands.h"
#include "host/system/host_error.h"
#include "host/music/music_library.h"
#include "host/cli/render_options.h"
#include "host/stream/stream_session.h"

namespace {

// What stream's options are parsed into: request takes the values CLI11 can store directly, the
// other fields wait for ToStreamRequest. An empty settings or nowPlaying path means the option was
// not given.
struct StreamCommandLine {
    StreamRequest request;
    std::vector<std::filesystem::path> inputs;
    bool recursive = false;
    std::string output;
    std::string size = "1280x720";
    std::string fps = "30";
    std::string bitrate = "4500k";
    std::string audioBitrate = "160k";
    double window = 0;
    std::filesystem::path settings;
    std::filesystem::path nowPlaying;
};

// A bit rate in render's units ("4500k", "4.5M", "4500000"), as kilobits,
// within what a live encoder is given.
int ParseKilobits(const std::string& option, const std::string& text, int lowest, int highest) {
    // Divided as a double, so the bounds, which are themselves allowed, meet the exact value:
    // 99600 bits are 99.6 kilobits and miss a minimum of 100, although rounding would have lifted
    // them to it. A forgotten k shows up here too, since "4500" is only 4.5 kilobits.
    const double kilobits = static_cast<double>(ParseQuantity(option, text)) / 1000;
    if (kilobits < lowest || kilobits > highest) {
        throw UsageError(option + " " + text + ": expected bits a second from " + std::to_string(lowest) + "k to " +
                         std::to_string(highest) + "k, such as 4500k or 4.5M");
    }
    return static_cast<int>(std::lround(kilobits));
}

StreamRequest ToStreamRequest(const StreamCommandLine& line) {
    StreamRequest request = line.request;
    // The target is parsed before the --window checks, which ask it whether it is live.
    request.target = ParseStreamTarget(line.output);
    const FrameSize size = ParseFrameSize(line.size);
    request.width = size.width;
    request.height = size.height;
    request.fps = ParseFrameRate(line.fps);
    request.videoKbps = ParseKilobits("--bitrate", line.bitrate, 100, 100'000);
    request.audioKbps = ParseKilobits("--audio-bitrate", line.audioBitrate, 32, 512);
    // Zero is the one value below a segment's length that passes, as it stands for keeping
    // everything. A negative or shorter window would hold no complete segment.
    if (line.window < 0 || (line.window > 0 && line.window < kHlsSegmentSeconds)) {
        throw UsageError("--window: a sliding window keeps at least one " + std::to_string(kHlsSegmentSeconds) +
                         " s segment (0 keeps them all)");
    }
    if (line.window > 0 && request.target.Live()) {
        throw UsageError("--window applies to HLS output; a live server keeps its own window");
    }
    request.window.seconds = line.window;
    if (!line.settings.empty()) request.settings = line.settings;
    if (!line.nowPlaying.empty()) request.nowPlaying = line.nowPlaying;
    // The playlist follows the order in which GatherMusic returns its entries; of each entry just
    // the file is passed on.
    for (const MusicInput& input : GatherMusic({line.inputs, std::nullopt, line.recursive})) {
        request.tracks.push_back(input.file);
    }
    return request;
}

}  // namespace

void AddStreamCommand(CLI::App& app) {
    auto* command = app.add_subcommand(
        "stream", "play music files in real time and stream the picture with the sound: RTMP, SRT or HLS");
    // Shared ownership, because the parse happens after this function has returned. The callback's
    // copy of the pointer keeps the object alive, and with it the fields that CLI11 and the
    // request reference point to.
    auto line = std::make_shared<StreamCommandLine>();
    StreamRequest& request = line->request;
    command->add_option("INPUT", line->inputs, "music files, or folders of them, played in this order")->required();
    command->add_option("-o,--output", line->output,
                        "rtmp://SERVER/APP/KEY, rtmps://…, srt://HOST:PORT, or NAME.m3u8 for HLS")
        ->required();
    command->add_flag("-r,--recursive", line->recursive, "a folder's music files in its subfolders too");
    command->add_flag("--loop", request.loop, "play the playlist again from its first track, until stopped");
    command->add_option("--size", line->size, "WIDTHxHEIGHT or a name: 720p, 1080p ... (default 1280x720)");
    command->add_option("--fps", line->fps, "frames per second (default 30)");
    command->add_option("--bitrate", line->bitrate, "the video's constant bit rate (default 4500k)");
    command->add_option("--audio-bitrate", line->audioBitrate, "the sound's bit rate (default 160k)");
    command->add_option("--preset", request.preset, "x264 speed (default veryfast)");
    command->add_option("--window", line->window,
                        "HLS: keep only the last SECONDS of segments (default: keep every segment)");
    command->add_option("--now-playing", line->nowPlaying,
                        "keep the current track's title in FILE, for streaming software");
    // Stored straight into the request, so its range, both ends included, is checked by CLI11 and
    // not in ToStreamRequest.
    command->add_option("--retries", request.retries,
                        "connection attempts in a row before giving up (default 10)")
        ->check(CLI::Range(0, 1000));
    AddPluginOption(*command, request.plugin);
    // The pointer is kept so that --defaults can exclude this option: the two name different
    // starting points for the settings.
    auto* settings = command->add_option("--settings", line->settings, "settings file to read instead of the user's");
    command->add_flag("--defaults", request.defaults, "start from the plug-in's default settings")->excludes(settings);
    AddAnalyserOptions(*command, request.analyser);
    command->add_flag("-y,--force", request.overwrite, "replace an HLS playlist that already exists");
    command->add_flag("-q,--quiet", request.quiet, "say nothing but errors");
    // Runs once the command's options have been parsed, so line is filled by then. ToStreamRequest
    // finishes before RunStream starts, so a bad text throws before any streaming begins.
    command->callback([line] { RunStream(ToStreamRequest(*line)); });
}
