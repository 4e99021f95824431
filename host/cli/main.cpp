// gridwhirl: the player that feeds a visualisation plug-in real audio.
// Exit codes: 0 done, 1 a fault (the message names the file and the reason),
// 2 a mistake on the command line, 130 stopped by Ctrl-C (SIGINT), 143 by
// SIGTERM.
#include <cstdio>

#include <CLI/CLI.hpp>

#include "gridwhirl_build_info.h"
#include "host/cli/commands.h"
#include "host/system/host_error.h"
#include "host/system/interrupt.h"

namespace {

constexpr int kExitFault = 1;
constexpr int kExitUsage = 2;

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"gridwhirl: renders and plays music visualisation plug-ins"};
    app.set_version_flag("--version", "gridwhirl " GRIDWHIRL_VERSION, "print the version and exit");
    app.require_subcommand(1);
    AddInfoCommand(app);
    AddRenderCommand(app);
    AddDemoCommand(app);
    AddSettingsCommand(app);
    AddWindowCommands(app);
    AddStreamCommand(app);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        const int code = app.exit(error);
        return code == 0 ? 0 : kExitUsage;
    } catch (const Interrupted& stopped) {
        std::fprintf(stderr, "gridwhirl: %s\n", stopped.what());
        return InterruptExitCode();
    } catch (const UsageError& mistake) {
        std::fprintf(stderr, "gridwhirl: %s\n", mistake.what());
        return kExitUsage;
    } catch (const HostError& fault) {
        std::fprintf(stderr, "gridwhirl: %s\n", fault.what());
        return kExitFault;
    } catch (const std::exception& fault) {
        std::fprintf(stderr, "gridwhirl: %s\n", fault.what());
        return kExitFault;
    }
    return 0;
}
