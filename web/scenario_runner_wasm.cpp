// The shared session (scenario_check/scenario.h) against the WebAssembly core, run
// under node with the real file system: its report must equal the native
// module's line for line.
//
//   node gridwhirl_scenario_wasm.mjs <work directory> <report file>
//
// Depends on: emscripten's NODERAWFS, scenario_check/scenario.h.
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>

#include "plugin/plugin.h"
#include "scenario_check/scenario.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <work directory> <report file>\n", argv[0]);
        return 2;
    }
    try {
        if (mkdir(argv[1], 0777) != 0 && errno != EEXIST) {
            throw std::runtime_error(std::string("cannot create ") + argv[1] + ": " + std::strerror(errno));
        }
        char directory[PATH_MAX];
        if (realpath(argv[1], directory) == nullptr) {
            throw std::runtime_error(std::string("cannot resolve ") + argv[1] + ": " + std::strerror(errno));
        }
        const std::vector<std::string> report = RunScenario(*QueryModule(), {directory, '/'});
        WriteReport(report, argv[2]);
        std::printf("session: %zu report lines written to %s\n", report.size(), argv[2]);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "gridwhirl_scenario_wasm: %s\n", error.what());
        return 1;
    }
}
