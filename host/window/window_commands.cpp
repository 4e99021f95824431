// The two commands that show the plug-in live: their options, checked by
// CLI11, and the sessions they start.
#include <CLI/CLI.hpp>

#include "host/commands.h"

void AddWindowCommands(CLI::App& app) {
    app.add_subcommand("play", "play a music file and show its visualisation in a window");
    app.add_subcommand("live", "visualise live audio (what the computer plays) in a window");
}
