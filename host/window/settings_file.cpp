// Depends on POSIX access() for the permission checks.
#include "host/window/settings_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <system_error>

#include "host/plugin_host.h"

namespace {

namespace fs = std::filesystem;

void Warn(const std::string& message) { std::cerr << "gridwhirl: warning: " << message << '\n'; }

// A bare name such as settings.ini has an empty parent path, which the folder calls cannot use, so
// the current folder stands in.
fs::path FolderOf(const fs::path& file) {
    return file.has_parent_path() ? file.parent_path() : fs::path(".");
}

}  // namespace

// The checks only warn: whatever they find, the path still goes to the plug-in. A missing file
// draws no warning, as on a first run.
void LoadSettingsFile(PluginHost& plugin, const fs::path& settings) {
    std::error_code error;
    const fs::file_status status = fs::status(settings, error);
    if (fs::exists(status)) {
        if (!fs::is_regular_file(status)) {
            Warn("settings file " + settings.string() + " is not a regular file; using the default settings");
        } else if (access(settings.c_str(), R_OK) != 0) {
            Warn("cannot read settings file " + settings.string() + ": " + std::strerror(errno) +
                 "; using the default settings");
        }
    }
    plugin.LoadSettings(settings);
}

// Looks at the folder, then the file, then the folder's permissions, and returns the first
// obstacle met.
std::string SettingsWriteProblem(const fs::path& settings) {
    const fs::path folder = FolderOf(settings);
    std::error_code error;
    // A folder that already exists is no error here; a plain file in its place is.
    fs::create_directories(folder, error);
    if (error) return "cannot create the folder " + folder.string() + ": " + error.message();
    const fs::file_status status = fs::status(settings, error);
    if (fs::exists(status)) {
        if (!fs::is_regular_file(status)) return "it is not a regular file";
        // A file without any write bit is read-only even for root, who passes
        // every access check.
        constexpr auto kWriteBits = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
        if ((status.permissions() & kWriteBits) == fs::perms::none) return "the file is read-only";
        if (access(settings.c_str(), W_OK) != 0) return std::strerror(errno);
    }
    // The file is replaced through a new file beside it.
    if (access(folder.c_str(), W_OK | X_OK) != 0) {
        // Adding an entry to a folder takes both write and search permission, so even a writable
        // settings file can fail here.
        return "cannot write in the folder " + folder.string() + ": " + std::strerror(errno);
    }
    return {};
}

void SaveSettingsFile(PluginHost& plugin, const fs::path& settings) {
    std::string problem = SettingsWriteProblem(settings);
    if (problem.empty()) {
        plugin.SaveSettings(settings);
        std::error_code error;
        // Success is judged by a regular file standing at the path afterwards; a failed lookup
        // fills error instead of throwing and counts as not written.
        if (!fs::is_regular_file(settings, error)) problem = "the file was not written";
    }
    if (!problem.empty()) Warn("settings not saved to " + settings.string() + ": " + problem);
}
