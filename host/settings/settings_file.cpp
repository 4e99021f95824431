// Depends on POSIX access() for the read check and stat() for telling one
// version of the file from the next.
#include "host/settings/settings_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <system_error>
#include <vector>

#include "host/settings/settings_override.h"
#include "host/system/folder_of.h"
#include "host/system/host_error.h"
#include "host/system/plugin_host.h"
#include "settings_file/ini_text.h"
#include "settings_file/profile_string.h"

namespace {

namespace fs = std::filesystem;

void Warn(const std::string& message) { std::cerr << "gridwhirl: warning: " << message << '\n'; }

std::string Reason(const ProfileWriteOutcome& outcome) {
    if (outcome.problem == nullptr) return {};
    std::string reason = outcome.problem;
    if (outcome.error != 0) reason += std::string(" (") + std::strerror(outcome.error) + ")";
    return reason;
}

std::string WholeFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The keys the plug-in saves that do not read back from settings as saved,
// by name. What it saves is learnt from a save of the same state into an
// empty file of our own, so that this works for any plug-in.
std::string KeysNotSaved(PluginHost& plugin, const fs::path& settings) {
    const TemporarySettings saved(std::nullopt, "", {});
    plugin.SaveSettings(saved.Path());
    std::string missing;
    ForEachIniKey(WholeFile(saved.Path()), [&](std::string_view section, std::string_view key, std::string_view value) {
        const std::string sectionName(section);
        const std::string keyName(key);
        std::vector<char> buffer(value.size() + 2);
        GetPrivateProfileStringA(sectionName.c_str(), keyName.c_str(), "", buffer.data(),
                                 static_cast<uint32_t>(buffer.size()), settings.c_str());
        if (std::string_view(buffer.data()) != value) missing += (missing.empty() ? "" : ", ") + keyName;
    });
    return missing;
}

// What tells one version of the file from the next: every save of the
// settings layer replaces the file (a new inode) or, for a file with other
// hard links, rewrites it (a new modification time).
struct FileVersion {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    bool operator==(const FileVersion& other) const {
        return exists == other.exists && device == other.device && inode == other.inode && size == other.size &&
               modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
    }
};

FileVersion VersionOf(const fs::path& file) {
    struct stat status {};
    if (stat(file.c_str(), &status) != 0) return {};
    return {true, status.st_dev, status.st_ino, status.st_size, status.st_mtim};
}

}  // namespace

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

std::string SettingsWriteProblem(const fs::path& settings) {
    const fs::path folder = FolderOf(settings);
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) return "cannot create the folder " + folder.string() + ": " + error.message();
    return Reason(ProfileWriteProblem(settings.c_str()));
}

bool SaveSettingsFile(PluginHost& plugin, const fs::path& settings) {
    std::string problem = SettingsWriteProblem(settings);
    if (problem.empty()) {
        const FileVersion before = VersionOf(settings);
        plugin.SaveSettings(settings);
        try {
            const std::string missing = KeysNotSaved(plugin, settings);
            // Keys that read back otherwise from a file that is no longer
            // the one before the save were changed since by another program
            // (a `settings --set` say): the save itself landed. Only a file
            // that no save has touched shows one that did not.
            if (!missing.empty() && VersionOf(settings) == before) {
                problem = Reason(ProfileWriteProblem(settings.c_str()));
                if (problem.empty()) problem = "the file does not hold what was saved (the disk may be full)";
                problem += "; not saved: " + missing;
            }
        } catch (const HostError& error) {
            // No room for the check's own file: the save itself may be fine.
            Warn("settings saved to " + settings.string() + " but not read back: " + error.what());
        }
    }
    if (problem.empty()) return true;
    Warn("settings not saved to " + settings.string() + ": " + problem);
    return false;
}
