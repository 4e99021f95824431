#include "host/output/pending_file.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <system_error>

#include "host/system/folder_of.h"
#include "host/system/host_error.h"

namespace {

[[noreturn]] void Fail(const std::filesystem::path& target, const std::string& reason) {
    throw HostError("cannot write " + target.string() + ": " + reason);
}

// Every temporary name carries the pid of the render that made it, so that
// a later render can tell what a killed one left (see RemoveLeftovers):
//   .NAME.partial-PID-XXXXXXXX.EXT  a file (eight hex digits)
//   .gridwhirl-PID-XXXXXX           a folder (mkdtemp's six characters)
constexpr std::string_view kPartialMarker = ".partial-";
constexpr std::string_view kFolderMarker = ".gridwhirl-";
constexpr size_t kPidDigits = 10;  // the most a pid_t takes
constexpr size_t kFileRandom = 8;
constexpr size_t kFolderRandom = 6;
constexpr size_t kTagBytes = kPartialMarker.size() + kPidDigits + 1 + kFileRandom;  // the longest tag

// The target's stem, cut (at a character boundary) where the temporary name
// would pass the folder's limit on name length: any name legal for the
// target must do as an output, and only the temporary one grows.
std::string ShortenedStem(const std::filesystem::path& target, const std::filesystem::path& folder) {
    std::string stem = target.stem().string();
    const long limit = pathconf(folder.c_str(), _PC_NAME_MAX);
    const size_t nameMax = limit > 0 ? static_cast<size_t>(limit) : NAME_MAX;
    const size_t fixed = 1 + kTagBytes + target.extension().string().size();
    if (fixed >= nameMax) return {};
    if (stem.size() + fixed <= nameMax) return stem;
    size_t keep = nameMax - fixed;
    while (keep > 0 && (static_cast<unsigned char>(stem[keep]) & 0xC0) == 0x80) --keep;  // a UTF-8 continuation byte
    stem.resize(keep);
    return stem;
}

}  // namespace

void CheckOutputFolder(const std::filesystem::path& target) {
    const std::filesystem::path folder = FolderOf(target);
    std::error_code error;
    const auto status = std::filesystem::status(folder, error);
    if (!std::filesystem::exists(status)) Fail(target, "folder " + folder.string() + " does not exist");
    if (!std::filesystem::is_directory(status)) Fail(target, folder.string() + " is not a folder");
    if (std::filesystem::is_directory(target, error)) Fail(target, "it is a folder");
}

PendingFile::PendingFile(const std::filesystem::path& target) : target_(target) {
    CheckOutputFolder(target);
    // The temporary name keeps the extension, so that tools guessing the
    // format from the name (ffmpeg does) see the right one. It is created
    // with the permissions of an ordinary new file (mkstemp would make it
    // private), since it becomes the output.
    const std::string stem = ShortenedStem(target, FolderOf(target));
    const std::string extension = target.extension().string();
    std::random_device entropy;
    for (int attempt = 0;; ++attempt) {
        char tag[kTagBytes + 1];
        std::snprintf(tag, sizeof tag, "%s%d-%08x", kPartialMarker.data(), static_cast<int>(getpid()),
                      static_cast<unsigned>(entropy()));
        std::string name(1, '.');
        name.append(stem).append(tag).append(extension);
        const std::filesystem::path candidate = FolderOf(target) / name;
        // Registered before it exists, so that no moment has it unregistered.
        removeOnAbort_.emplace(candidate, AbortCleanup::Kind::kFile);
        int fd = -1;
        {
            const CreationWindow creating;
            fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        }
        if (fd >= 0) {
            close(fd);
            temporary_ = candidate;
            return;
        }
        const int failure = errno;
        removeOnAbort_.reset();  // the name is another file's
        if (failure != EEXIST || attempt == 100) Fail(target, std::strerror(failure));
    }
}

PendingFile::~PendingFile() {
    if (!committed_) {
        std::error_code ignored;
        std::filesystem::remove(temporary_, ignored);
    }
}

void PendingFile::Write(std::span<const uint8_t> bytes) { WriteWholeFile(temporary_, bytes, target_); }

void WriteWholeFile(const std::filesystem::path& file, std::span<const uint8_t> bytes,
                    const std::filesystem::path& named) {
    int fd = -1;
    {
        // The file is registered for a clean-up or lies in a folder that
        // is: it must not appear after that clean-up has looked.
        const CreationWindow creating;
        fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    }
    if (fd < 0) Fail(named, std::strerror(errno));
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote < 0) {
            const int saved = errno;
            close(fd);
            Fail(named, std::strerror(saved));
        }
        done += static_cast<size_t>(wrote);
    }
    if (close(fd) != 0) Fail(named, std::strerror(errno));
}

void PendingFile::Commit() {
    if (std::rename(temporary_.c_str(), target_.c_str()) != 0) Fail(target_, std::strerror(errno));
    committed_ = true;
    removeOnAbort_.reset();
}

PendingFolder::PendingFolder(const std::filesystem::path& folder, const std::string& writing) {
    // mkdtemp's form of name, chosen here so that the folder can be
    // registered for a clean-up before it exists.
    constexpr std::string_view kNameCharacters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device entropy;
    for (int attempt = 0;; ++attempt) {
        std::string name = std::string(kFolderMarker) + std::to_string(getpid()) + "-";
        for (size_t i = 0; i < kFolderRandom; ++i) name.push_back(kNameCharacters[entropy() % kNameCharacters.size()]);
        const std::filesystem::path candidate = folder / name;
        removeOnAbort_.emplace(candidate, AbortCleanup::Kind::kFolder);
        int made = -1;
        {
            const CreationWindow creating;
            made = mkdir(candidate.c_str(), 0700);
        }
        if (made == 0) {
            path_ = candidate;
            return;
        }
        const int failure = errno;
        removeOnAbort_.reset();  // the name is another folder's
        if (failure != EEXIST || attempt == 100) throw HostError("cannot write " + writing + ": " + std::strerror(failure));
    }
}

PendingFolder::~PendingFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

namespace {

// The pid in text[0..] up to `end`, when it is all digits and ends there.
std::optional<pid_t> PidAt(std::string_view text, char end, size_t& after) {
    size_t digits = 0;
    while (digits < text.size() && digits < kPidDigits && text[digits] >= '0' && text[digits] <= '9') ++digits;
    if (digits == 0 || digits >= text.size() || text[digits] != end) return std::nullopt;
    after = digits + 1;
    return static_cast<pid_t>(std::stol(std::string(text.substr(0, digits))));
}

bool AllOf(std::string_view text, const char* characters) {
    return text.find_first_not_of(characters) == std::string_view::npos;
}

// The pid in a name of one of our kinds (a folder when `folder`), else none.
std::optional<pid_t> LeftoverPid(const std::string& name, bool folder) {
    size_t after = 0;
    if (folder) {
        if (!name.starts_with(kFolderMarker)) return std::nullopt;
        const std::string_view rest = std::string_view(name).substr(kFolderMarker.size());
        const std::optional<pid_t> pid = PidAt(rest, '-', after);
        if (!pid || rest.size() - after != kFolderRandom ||
            !AllOf(rest.substr(after), "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789")) {
            return std::nullopt;
        }
        return pid;
    }
    const size_t marker = name.rfind(kPartialMarker);
    if (!name.starts_with('.') || marker == std::string::npos || marker == 0) return std::nullopt;
    const std::string_view rest = std::string_view(name).substr(marker + kPartialMarker.size());
    const std::optional<pid_t> pid = PidAt(rest, '-', after);
    if (!pid || rest.size() - after < kFileRandom || !AllOf(rest.substr(after, kFileRandom), "0123456789abcdef")) {
        return std::nullopt;
    }
    const std::string_view extension = rest.substr(after + kFileRandom);
    if (!extension.empty() && (extension[0] != '.' || extension.find('/') != std::string_view::npos)) return std::nullopt;
    return pid;
}

}  // namespace

std::vector<std::string> RemoveLeftovers(const std::filesystem::path& folder) {
    std::vector<std::string> removed;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        struct stat status {};
        if (lstat(entry.path().c_str(), &status) != 0 || status.st_uid != geteuid()) continue;
        const bool isFolder = S_ISDIR(status.st_mode);
        if (!isFolder && !S_ISREG(status.st_mode)) continue;
        const std::optional<pid_t> pid = LeftoverPid(name, isFolder);
        // A live process may be a render at work on it (or one that took a
        // dead render's pid): only a pid that names no process is gone.
        if (!pid || *pid <= 0 || *pid == getpid() || kill(*pid, 0) == 0 || errno != ESRCH) continue;
        std::error_code failed;
        std::filesystem::remove_all(entry.path(), failed);
        if (!failed) removed.push_back(name);
    }
    std::sort(removed.begin(), removed.end());
    return removed;
}
