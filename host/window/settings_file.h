// The plug-in's settings file as a window session uses it: read before the
// first frame, written when the window closes. The plug-in itself never
// reports a failure, so the host looks at the file around each call; a
// problem is a warning on stderr and never stops the session.
//   LoadSettingsFile      hand the file to the plug-in (missing: the defaults)
//   SettingsWriteProblem  why the file cannot take the settings now, or an empty text
//   SaveSettingsFile      create its folder, let the plug-in write, warn on failure
#pragma once

#include <filesystem>
#include <string>

class PluginHost;

void LoadSettingsFile(PluginHost& plugin, const std::filesystem::path& settings);

// Creates the file's folder when it is missing (a first run).
std::string SettingsWriteProblem(const std::filesystem::path& settings);

void SaveSettingsFile(PluginHost& plugin, const std::filesystem::path& settings);
