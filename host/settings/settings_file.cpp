// Depends on POSIX access() for the read check.
#include "host/settings/settings_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <system_error>
#include <vector>

#include "host/system/host_error.h"
#include "host/system/plugin_host.h"
#include "host/settings/settings_override.h"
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
    const fs::path folder = settings.has_parent_path() ? settings.parent_path() : fs::path(".");
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) return "cannot create the folder " + folder.string() + ": " + error.message();
    return Reason(ProfileWriteProblem(settings.c_str()));
}

bool SaveSettingsFile(PluginHost& plugin, const fs::path& settings) {
    std::string problem = SettingsWriteProblem(settings);
    if (problem.empty()) {
        plugin.SaveSettings(settings);
        try {
            const std::string missing = KeysNotSaved(plugin, settings);
            if (!missing.empty()) {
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
