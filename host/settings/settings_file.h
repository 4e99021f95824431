// The plug-in's settings file as a window session uses it: read before the
// first frame, written when the window closes. The plug-in itself reports
// nothing, so the host checks the file before the save and reads the keys
// back after it; a problem is a warning on stderr, and the session's end
// reports it (play and live then exit non-zero).
//   LoadSettingsFile      hand the file to the plug-in (missing: the defaults)
//   SettingsWriteProblem  why the file cannot take the settings now, or an empty text
//   SaveSettingsFile      let the plug-in write, read its keys back, warn on failure
#pragma once

#include <filesystem>
#include <string>

class PluginHost;

void LoadSettingsFile(PluginHost& plugin, const std::filesystem::path& settings);

// Creates the file's folder when it is missing (a first run).
std::string SettingsWriteProblem(const std::filesystem::path& settings);

// True when every key the plug-in saves reads back from the file as saved.
bool SaveSettingsFile(PluginHost& plugin, const std::filesystem::path& settings);
