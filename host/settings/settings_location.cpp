// The per-user settings file, following the XDG base-directory convention.
#include "host/settings/settings_location.h"

#include <cstdlib>
#include <system_error>

#include "host/system/host_error.h"

namespace {

// The variable's value when it is an absolute path, else null: the
// convention says a relative one is invalid and ignored.
const char* AbsoluteVariable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] == '/' ? value : nullptr;
}

}  // namespace

std::filesystem::path DefaultSettingsPath() {
    const std::filesystem::path relative = std::filesystem::path("gridwhirl") / "settings.ini";
    if (const char* config = AbsoluteVariable("XDG_CONFIG_HOME")) return std::filesystem::path(config) / relative;
    if (const char* home = AbsoluteVariable("HOME")) return std::filesystem::path(home) / ".config" / relative;
    throw HostError(
        "cannot tell where your settings file is: neither XDG_CONFIG_HOME nor HOME names an absolute folder; "
        "set one of them, or name the file with --settings FILE");
}

std::filesystem::path TemporaryFolder() {
    if (const char* folder = AbsoluteVariable("TMPDIR")) {
        std::error_code error;
        if (std::filesystem::is_directory(folder, error)) return folder;
    }
    return "/tmp";
}
