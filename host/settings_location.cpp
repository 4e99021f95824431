// The per-user settings file, following the XDG base-directory convention.
#include "host/settings_location.h"

#include <cstdlib>

std::filesystem::path DefaultSettingsPath() {
    const std::filesystem::path relative = std::filesystem::path("gridwhirl") / "settings.ini";
    // The convention says a relative XDG_CONFIG_HOME is invalid and ignored.
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && config[0] == '/') {
        return std::filesystem::path(config) / relative;
    }
    const char* home = std::getenv("HOME");
    const std::filesystem::path base = home != nullptr && home[0] != '\0' ? home : ".";
    return base / ".config" / relative;
}
