// The two commands that show the plug-in live: their options, checked by
// CLI11, and the sessions they start. Their failures (HostError) reach
// main, which prints them and exits 1.
#include <CLI/CLI.hpp>

#include <memory>

#include "host/cli/commands.h"
#include "host/settings/settings_location.h"
#include "host/live/play_and_live.h"
#include "host/live/window_options.h"

namespace {

// Options that play and live share; sizeText is turned into the size once parsed.
void AddWindowOptions(CLI::App& command, WindowOptions& options, std::string& sizeText) {
    AddPluginOption(command, options.plugin);
    command.add_option("--settings", options.settings,
                       "settings INI file (default: $XDG_CONFIG_HOME/gridwhirl/settings.ini)");
    command.add_option("--size", sizeText, "window size at start: WIDTHxHEIGHT, or 720p 1080p 1440p 4k vertical")
        ->default_str("800x600");
    command.add_option("--fps", options.fps, "frames per second (default: the display's vsync)")
        ->check(CLI::Range(1, kMaxFps));
    command.add_flag("--frame-times", options.frameTimes,
                     "when the window closes, print how long each stage of a frame took (median, 95th percentile)");
    AddAnalyserOptions(command, options.analyser);
}

// Throws UsageError, as render's --size does.
void ApplySize(const std::string& sizeText, WindowOptions& options) {
    options.startSize = ParseFrameSize(sizeText);
}

// Where the session's settings live, found before anything starts, so that
// a user without HOME hears of it before a window opens.
void ChooseSettingsFile(WindowOptions& options) {
    if (options.settings.empty()) options.settings = DefaultSettingsPath();
}

void AddPlayCommand(CLI::App& app) {
    auto* play = app.add_subcommand("play", "play a music file and show its visualisation in a window");
    auto options = std::make_shared<PlayOptions>();
    auto sizeText = std::make_shared<std::string>("800x600");
    play->add_option("FILE", options->music, "music file (WAV, FLAC, Ogg, Opus, MP3, M4A, or any sound track ffmpeg reads)")->required();
    AddWindowOptions(*play, options->window, *sizeText);
    // --av-offset is the name of earlier versions, which took only the
    // positive side; it stays as an alias.
    play->add_option("--offset,--av-offset", options->offsetMs,
                     "move the picture against the sound, in ms: positive shows it later (the sound reaches you "
                     "late, e.g. through a Bluetooth headset), negative earlier (a display that lags)")
        ->check(CLI::Range(-kMaxAvOffsetMs, kMaxAvOffsetMs));
    play->add_flag("--mute", options->mute, "play silently, without opening a sound device");
    play->callback([options, sizeText] {
        ApplySize(*sizeText, options->window);
        ChooseSettingsFile(options->window);
        RunPlay(*options);
    });
}

void AddLiveCommand(CLI::App& app) {
    auto* live = app.add_subcommand(
        "live", "visualise live audio in a window: what the computer plays, else the default input");
    auto options = std::make_shared<LiveOptions>();
    auto sizeText = std::make_shared<std::string>("800x600");
    AddWindowOptions(*live, options->window, *sizeText);
    live->add_flag("--list-devices", options->listDevices, "list the capture devices and exit");
    live->add_option("--device", options->device, "capture device to listen to (a unique part of its name will do)");
    // The capture cannot show what has not arrived yet: only later.
    live->add_option("--offset", options->offsetMs,
                     "show the picture this many ms after the sound arrives, e.g. for a Bluetooth headset")
        ->check(CLI::Range(0.0, kMaxAvOffsetMs));
    live->callback([options, sizeText] {
        ApplySize(*sizeText, options->window);
        if (!options->listDevices) ChooseSettingsFile(options->window);
        RunLive(*options);
    });
}

}  // namespace

void AddWindowCommands(CLI::App& app) {
    AddPlayCommand(app);
    AddLiveCommand(app);
}
