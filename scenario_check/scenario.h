// One fixed session with gridwhirl.svp, driven through its descriptor alone,
// exactly as a player would: the Windows test host runs it against the DLL
// under Wine, the Linux runner against the native module, and the two
// reports must agree line for line.
//
// The session loads a settings file, starts, renders frames of several sizes
// and pitches with pseudo-random spectra and timestamps, clicks every widget
// of the overlay, loads other settings mid-way, saves, and loads the saved
// file back. Everything it feeds the plug-in is computed here from fixed
// seeds, so nothing depends on the platform but the plug-in itself.
//
// Depends on: interface/plugin_api.h and the C++ standard library only.
#pragma once

#include <string>
#include <vector>

#include "interface/plugin_api.h"

// Where the session keeps its settings files. The profile-string functions
// take a path as it stands (a relative one means the Windows folder on
// Windows), so the directory must be absolute, in the platform's own form.
struct ScenarioFiles {
    std::string directory;  // existing, absolute, without a trailing separator
    char separator;         // '\\' on Windows, '/' elsewhere
};

// Runs the session and returns its report: one line per frame with the
// frame's number, size, pitch and the FNV-1a 64 digest of the whole buffer
// (the padding between width and pitch included), then the non-blank lines
// of the two settings files that it saved (a new one, and the player's own
// file with a section of its own), without their line ends. Throws std::runtime_error when the plug-in breaks its
// contract in a way the digests could hide or that would make them
// meaningless: an entry point that does not return 1, a word written outside
// width x height, a settings file that cannot be written or read.
std::vector<std::string> RunScenario(const PluginDescriptor& plugin, const ScenarioFiles& files);

// Writes the report, one line each, ending in "\n" on every platform.
// Throws std::runtime_error naming the file when it cannot be written.
void WriteReport(const std::vector<std::string>& report, const std::string& path);
