// Options shared by several commands, spelled once.
#include <string>

#include "host/cli/commands.h"

void AddPluginOption(CLI::App& command, std::filesystem::path& plugin) {
    command.add_option("--plugin", plugin, "the visualisation plug-in (.svp) to load instead of the default");
}

// The analyser itself rejects a decibel range whose ends are the wrong way
// round, since only both values together say whether they are.
void AddAnalyserOptions(CLI::App& command, AnalyserOptions& options) {
    command.add_option_function<std::string>(
            "--spectrum",
            [&options](const std::string& name) {
                options.scale = name == "log" ? SpectrumScale::kLog : SpectrumScale::kLinear;
            },
            "frequency scale of the 256 bins: linear (the classic analyser) or log "
            "(30 Hz to 16 kHz by octaves, so bass shows)")
        ->check(CLI::IsMember({"linear", "log"}))
        ->default_str("linear");
    command.add_option("--smoothing", options.smoothing, "spectrum smoothing over time, 0..1")
        ->check(CLI::Range(0.0, 1.0))
        ->capture_default_str();
    command.add_option("--min-db", options.minDb, "decibels shown as an empty bin")
        ->check(CLI::Range(-400.0, 0.0))
        ->capture_default_str();
    command.add_option("--max-db", options.maxDb, "decibels shown as a full bin")
        ->check(CLI::Range(-400.0, 0.0))
        ->capture_default_str();
}
