// Where the plug-in's settings live for a user of this machine, and where
// the host puts the short-lived copies of them it makes.
#pragma once

#include <filesystem>

// $XDG_CONFIG_HOME/gridwhirl/settings.ini when that variable holds an
// absolute path, else $HOME/.config/gridwhirl/settings.ini. The file may not
// exist. Throws HostError when neither variable names an absolute folder:
// the settings would otherwise land in whatever folder we were started in.
std::filesystem::path DefaultSettingsPath();

// $TMPDIR when it names an existing folder, else /tmp; never the current
// folder.
std::filesystem::path TemporaryFolder();
