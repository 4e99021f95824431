// Where the plug-in's settings live for a user of this machine.
#pragma once

#include <filesystem>

// $XDG_CONFIG_HOME/gridwhirl/settings.ini when that variable holds an
// absolute path, else ~/.config/gridwhirl/settings.ini. The file may not exist.
std::filesystem::path DefaultSettingsPath();
