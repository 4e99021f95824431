/*
 * Turns --set texts into changes to a plug-in's settings file and puts them in the user's file or
 * in a short-lived copy. A text is split by ParseSettingOverride, then OverridesFor checks and
 * formats it when the plug-in is gridwhirl, and the result is saved by WriteSettings, directly or
 * through TemporarySettings. EditSettings serves changes that depend on what the file holds at the
 * moment of saving. Bad command-line text ends in UsageError, file trouble in HostError.
 */
#include "host/settings/settings_override.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "host/settings/gridwhirl_settings.h"
#include "host/system/host_error.h"
#include "host/settings/settings_location.h"
#include "settings_file/profile_string.h"
#include "plugin_state/settings_keys.h"

namespace {

// The result points into the caller's text, so that text must outlive it. Text of spaces alone
// gives an empty view. The casts matter because isspace is undefined for negative char values,
// such as UTF-8 bytes.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return text;
}

std::string StoredPrefs(const std::optional<std::filesystem::path>& file) {
    // CheckedChanges takes an empty text as the default flags, so no file and a file without prefs
    // come out the same.
    if (!file) return "";
    char buffer[128];
    GetPrivateProfileStringA(kSettingsSection, kPrefsKey, "", buffer, sizeof buffer, file->c_str());
    return buffer;
}

// Copies the whole file at source onto fd; a missing source copies nothing.
void CopyInto(int fd, const std::filesystem::path& source, const std::string& copyName) {
    // O_NONBLOCK keeps open from waiting for a writer when the path is a named pipe, and O_NOCTTY
    // keeps a terminal from becoming the controlling one.
    const int in = open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (in < 0) {
        if (errno == ENOENT) return;
        throw HostError("cannot read settings file " + source.string() + ": " + std::strerror(errno));
    }
    char chunk[65536];
    for (;;) {
        const ssize_t count = read(in, chunk, sizeof chunk);
        if (count == 0) break;
        if (count < 0 && errno == EINTR) continue;
        // Taken before close, which may overwrite errno.
        const int error = errno;
        if (count < 0) {
            close(in);
            throw HostError("cannot read settings file " + source.string() + ": " + std::strerror(error));
        }
        // write may take fewer bytes than asked: after 40000 of 65536, the next call starts at
        // chunk + 40000 with 25536 left.
        for (ssize_t written = 0; written < count;) {
            const ssize_t step = write(fd, chunk + written, static_cast<size_t>(count - written));
            if (step < 0 && errno == EINTR) continue;
            if (step <= 0) {
                // A write that returns 0 sets no errno, so it is reported as a full disk.
                const int writeError = step < 0 ? errno : ENOSPC;
                close(in);
                throw HostError("cannot write temporary settings file " + copyName + ": " + std::strerror(writeError));
            }
            written += step;
        }
    }
    close(in);
}

}  // namespace

SettingOverride ParseSettingOverride(const std::string& text) {
    // The first '=' splits the text, so "a=b=c" gives key "a" and value "b=c".
    const size_t equals = text.find('=');
    if (equals == std::string::npos) throw UsageError("--set " + text + ": expected KEY=VALUE");
    SettingOverride setting{std::string(Trim(std::string_view(text).substr(0, equals))),
                            std::string(Trim(std::string_view(text).substr(equals + 1)))};
    if (setting.key.empty()) throw UsageError("--set " + text + ": the key is empty");
    if (setting.key.find_first_of("[];\r\n") != std::string::npos) {
        throw UsageError("--set " + text + ": the key may not hold [ ] ; or a line break");
    }
    // What follows a line break would be read back as a line of its own. An empty value passes
    // here; gridwhirl's number keys refuse it later, in CheckedChanges.
    if (setting.value.find_first_of("\r\n") != std::string::npos) {
        throw UsageError("--set " + text + ": the value may not hold a line break");
    }
    return setting;
}

std::string PluginSettingsSection(const PluginDescriptor& descriptor) {
    const std::string name = descriptor.moduleName != nullptr ? descriptor.moduleName : "";
    // The last "::" counts: "a::b::c" gives "c", the + 2 stepping over both colons.
    const size_t colons = name.rfind("::");
    return colons == std::string::npos ? name : name.substr(colons + 2);
}

std::vector<SettingOverride> OverridesFor(const PluginDescriptor& descriptor,
                                          std::span<const SettingOverride> overrides,
                                          const std::optional<std::filesystem::path>& settingsFile) {
    // Other plug-ins return here, before the settings file is read.
    if (!IsGridwhirl(descriptor)) return {overrides.begin(), overrides.end()};
    return CheckedChanges(overrides, StoredPrefs(settingsFile));
}

namespace {

void ThrowUnlessSaved(const std::filesystem::path& file, const ProfileWriteOutcome& outcome) {
    // A null problem means the save landed; error is 0 when there is no system reason to add.
    if (outcome.problem == nullptr) return;
    std::string message = "cannot save the settings to " + file.string() + ": " + outcome.problem;
    if (outcome.error != 0) message += std::string(" (") + std::strerror(outcome.error) + ")";
    throw HostError(message);
}

}  // namespace

void WriteSettings(const std::filesystem::path& file, std::string_view section,
                   std::span<const SettingOverride> changes) {
    std::vector<ProfileString> strings;
    // The pointers borrow from changes, so the loop must take each change by reference; a copy
    // would die at the end of its round.
    for (const SettingOverride& change : changes) strings.push_back({change.key.c_str(), change.value.c_str()});
    const std::string sectionName(section);
    ThrowUnlessSaved(file, WriteProfileStringsExplained(sectionName.c_str(), strings.data(),
                                                        static_cast<uint32_t>(strings.size()), file.c_str()));
}

void EditSettings(const std::filesystem::path& file, std::string_view section,
                  const std::function<std::vector<SettingOverride>(const std::string& text)>& edit) {
    const std::string sectionName(section);
    ThrowUnlessSaved(file, EditProfileStringsExplained(
                               sectionName.c_str(),
                               [&](const std::string& text) {
                                   // Owned strings, unlike in WriteSettings: the vector edit
                                   // returns is gone once the loop ends, so pointers into it would
                                   // dangle.
                                   std::vector<std::pair<std::string, std::string>> strings;
                                   for (SettingOverride& change : edit(text)) {
                                       strings.emplace_back(std::move(change.key), std::move(change.value));
                                   }
                                   return strings;
                               },
                               file.c_str()));
}

TemporarySettings::TemporarySettings(const std::optional<std::filesystem::path>& source, std::string_view section,
                                     std::span<const SettingOverride> changes) {
    std::string name = (TemporaryFolder() / "gridwhirl-settings-XXXXXX.ini").string();
    // Fills in the X's within name itself; 4 is the length of the ".ini" that must stay behind
    // them.
    const int fd = mkostemps(name.data(), 4, O_CLOEXEC);
    if (fd < 0) throw HostError("cannot create a temporary settings file " + name + ": " + std::strerror(errno));
    path_ = name;
    removeOnAbort_.emplace(path_, AbortCleanup::Kind::kFile);
    removeLockOnAbort_.emplace(path_.string() + ".lock", AbortCleanup::Kind::kFile);
    bool closed = false;
    try {
        if (source) CopyInto(fd, *source, name);
        // Set before the call because Linux releases the descriptor even when close reports an
        // error; the handler must not close it twice.
        closed = true;
        if (close(fd) != 0) throw HostError("cannot write temporary settings file " + name + ": " + std::strerror(errno));
        // Comes after close because the settings layer opens the file by path and may replace it
        // with a new one.
        if (!changes.empty()) WriteSettings(path_, section, changes);
    } catch (...) {
        // The destructor does not run for a constructor that throws, so the files are removed
        // here.
        if (!closed) close(fd);
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
        std::filesystem::remove(path_.string() + ".lock", ignored);
        throw;
    }
}

TemporarySettings::~TemporarySettings() {
    std::error_code ignored;
    // Runs before the AbortCleanup members are destroyed, so an abort during the removal is still
    // covered.
    std::filesystem::remove(path_, ignored);
    std::filesystem::remove(path_.string() + ".lock", ignored);
}
