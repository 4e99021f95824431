// Helpers shared by the settings tests: a temporary folder per test, whole
// files as byte strings, the nine settings as one comparable value, and a
// child process for the tests that must survive a kill, a signal or a
// privilege drop.
#pragma once

#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "plugin_state/plugin_state.h"

namespace settings_test {

// ---------------------------------------------------------------------------
// Files
// ---------------------------------------------------------------------------

// A fresh folder under $TMPDIR (or /tmp), removed with all it holds, even
// read-only parts, when the test ends.
class TempFolder {
public:
    TempFolder() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") +
                              "/gridwhirl-settings-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (mkdtemp(buffer.data()) != nullptr) path_ = buffer.data();
    }
    ~TempFolder() {
        if (path_.empty()) return;
        std::error_code error;
        // Make everything writable again first, so that read-only folders go too.
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, error);
        for (auto it = std::filesystem::recursive_directory_iterator(path_, error);
             !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
            if (it->is_directory(error) && !it->is_symlink(error)) {
                std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                             std::filesystem::perm_options::add, error);
            }
        }
        std::filesystem::remove_all(path_, error);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    bool Created() const { return !path_.empty(); }
    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

inline std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline bool Exists(const std::string& path) {
    struct stat status;
    return lstat(path.c_str(), &status) == 0;
}

// The names in a folder, sorted; a test compares it before and after to see
// that a save left no temporary file behind.
inline std::vector<std::string> FolderEntries(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Bytes made printable for failure messages: "\r", "\n", "\0" and other
// control or high bytes written as escapes.
inline std::string Escaped(const std::string& bytes) {
    std::string out;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\\') {
            out += "\\\\";
        } else if (byte < 0x20 || byte >= 0x7F) {
            static constexpr char kHex[] = "0123456789ABCDEF";
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        } else {
            out += c;
        }
    }
    return out;
}

// ---------------------------------------------------------------------------
// The nine settings as one value
// ---------------------------------------------------------------------------

struct Settings {
    int32_t resolution;
    int32_t multiplier;
    int32_t fadeout;
    int32_t flags[6];  // bgEqualizer, horLines, vertLines, bottomLines, colorChange, showFps

    bool operator==(const Settings&) const = default;
};

inline constexpr Settings kDefaultSettings = {32, 10, 32, {1, 1, 1, 0, 1, 0}};

inline Settings CurrentSettings() {
    return {gState.resolution,
            gState.rotationMultiplier,
            gState.fadeoutSpeed,
            {gState.bgEqualizer, gState.horLines, gState.vertLines, gState.bottomLines,
             gState.colorChange, gState.showFps}};
}

inline void SetSettings(const Settings& settings) {
    gState.resolution = settings.resolution;
    gState.rotationMultiplier = settings.multiplier;
    gState.fadeoutSpeed = settings.fadeout;
    gState.bgEqualizer = settings.flags[0];
    gState.horLines = settings.flags[1];
    gState.vertLines = settings.flags[2];
    gState.bottomLines = settings.flags[3];
    gState.colorChange = settings.flags[4];
    gState.showFps = settings.flags[5];
}

inline std::ostream& operator<<(std::ostream& out, const Settings& s) {
    out << "{resolution " << s.resolution << ", multiplier " << s.multiplier << ", fadeout "
        << s.fadeout << ", flags ";
    for (const int32_t flag : s.flags) out << flag;
    return out << "}";
}

// ---------------------------------------------------------------------------
// Child processes
// ---------------------------------------------------------------------------

struct ChildOutcome {
    bool exited;          // ended by _exit, not by a signal
    int exitCode;         // 0: body returned no complaint
    int signal;           // the signal that ended it, when !exited
    std::string message;  // what the body complained of
};

// Runs body in a forked child and waits for it. body returns "" when all it
// checked held, else a description of what did not; a crash or a signal
// shows in the outcome instead.
inline ChildOutcome RunInChild(const std::function<std::string()>& body) {
    int channel[2];
    if (pipe(channel) != 0) return {false, -1, 0, "pipe failed"};
    const pid_t child = fork();
    if (child < 0) {
        close(channel[0]);
        close(channel[1]);
        return {false, -1, 0, "fork failed"};
    }
    if (child == 0) {
        close(channel[0]);
        std::string message;
        try {
            message = body();
        } catch (...) {
            message = "exception in child";
        }
        size_t written = 0;
        while (written < message.size()) {
            const ssize_t count = write(channel[1], message.data() + written, message.size() - written);
            if (count <= 0) break;
            written += static_cast<size_t>(count);
        }
        _exit(message.empty() ? 0 : 1);
    }
    close(channel[1]);
    std::string message;
    char chunk[4096];
    for (;;) {
        const ssize_t count = read(channel[0], chunk, sizeof chunk);
        if (count > 0) {
            message.append(chunk, static_cast<size_t>(count));
        } else if (count == 0 || errno != EINTR) {
            break;
        }
    }
    close(channel[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) return {true, WEXITSTATUS(status), 0, message};
    return {false, -1, WIFSIGNALED(status) ? WTERMSIG(status) : 0, message};
}

// The exit code of a child that found the test cannot run here; the
// parent turns it into GTEST_SKIP.
inline constexpr int kChildSkipped = 77;

inline constexpr uid_t kNobodyId = 65534;

// In a child: become an ordinary user, so that file permissions bind
// (root passes every access check), and make sure that user can still
// reach folder. Ends the child with kChildSkipped when either fails.
inline void DropToNobodyOrSkip(const std::string& folder) {
    if (geteuid() == 0) {
        const gid_t group = kNobodyId;
        if (setgroups(1, &group) != 0 || setgid(kNobodyId) != 0 || setuid(kNobodyId) != 0) {
            _exit(kChildSkipped);
        }
    }
    if (access(folder.c_str(), X_OK) != 0) _exit(kChildSkipped);
}

}  // namespace settings_test
