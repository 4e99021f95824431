// The command line of gridwhirl: each command adds itself and its options to
// the CLI11 application, then runs from its callback.
//   AddInfoCommand     gridwhirl info PLUGIN
//   AddRenderCommand   gridwhirl render INPUT -o OUTPUT ...
//   AddDemoCommand     gridwhirl demo
//   AddSettingsCommand gridwhirl settings [--set KEY=VALUE] [--reset]
//   AddWindowCommands  gridwhirl play / live (host/live/)
//   AddStreamCommand   gridwhirl stream INPUT... -o rtmp://...|srt://...|NAME.m3u8
// Options that several commands share are added through the helpers below,
// so that every command spells them the same way.
#pragma once

#include <filesystem>

#include <CLI/CLI.hpp>

#include "host/spectrum/spectrum_analyser.h"

void AddInfoCommand(CLI::App& app);
void AddRenderCommand(CLI::App& app);
void AddDemoCommand(CLI::App& app);
void AddSettingsCommand(CLI::App& app);
void AddWindowCommands(CLI::App& app);
void AddStreamCommand(CLI::App& app);

// --plugin PATH; an empty path means the default one (ChoosePluginPath).
void AddPluginOption(CLI::App& command, std::filesystem::path& plugin);
// --spectrum, --smoothing, --min-db, --max-db; the analyser checks the range as a whole.
void AddAnalyserOptions(CLI::App& command, AnalyserOptions& options);
