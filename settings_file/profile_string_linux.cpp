// The settings-file layer over POSIX files: GetPrivateProfileStringA,
// WritePrivateProfileStringA and WriteProfileStrings with the contract of
// settings_file/profile_string.h, the text rules being settings_file/ini_text.cpp's.
//
// The player's INI file is shared with the player, other plug-ins and other
// programs, so a save takes care of their settings as of its own:
//   - It edits the file as text and keeps every byte outside its keys.
//   - It is one step. Under an exclusive flock on the lock file beside the
//     INI file ("<name>.lock", see README), held from the read to the
//     replace, it reads the file, sets every key of the save, writes the new
//     text to a temporary file beside it and renames that over it, so that a
//     crash or a full disk leaves the old file whole and no other locking
//     writer's keys are lost. Just before the rename the file must still be
//     the one it read (device, inode, size, modification time): a program
//     that writes without the lock shows that way, and the edit is redone on
//     what the file holds now, a few times, before the save fails.
//   - A file with more than one hard link is edited in place instead (under
//     the lock, with room for a longer text reserved first and the result
//     flushed), since a rename would split it from its other names.
//   - The new file carries the old one's mode, owner and extended
//     attributes, POSIX ACLs (system.posix_acl_access) among them.
//   - Temporary files are ".<name>.<pid>.<random>.tmp", <name> shortened
//     where the whole would pass the folder's name limit. A save removes
//     those a killed save left behind: their process is gone, and under the
//     lock no live save of ours can own one.
//   - A file in UTF-16 or UTF-32 is refused, not mixed with 8-bit lines.
// Reads take the lock shared when the lock file is there, so that they never
// see an in-place edit half done.
//
// Depends on: POSIX (open, read, write, fsync, rename, lstat, readlink,
// flock, posix_fallocate, opendir), and settings_file/extended_attributes.h.
//
// [SECTION] Files: read whole, resolve links
// [SECTION] The lock
// [SECTION] Temporary files: names, the ones killed saves left
// [SECTION] Replacing the file
// [SECTION] The save
// [SECTION] The functions
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "settings_file/extended_attributes.h"
#include "settings_file/ini_text.h"
#include "settings_file/profile_string.h"

namespace {

// ---------------------------------------------------------------------------
// [SECTION] Files: read whole, resolve links
// ---------------------------------------------------------------------------

// Closes a descriptor when it goes out of scope.
struct OpenFile {
    int fd = -1;
    OpenFile() = default;
    explicit OpenFile(int descriptor) : fd(descriptor) {}
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    ~OpenFile() {
        if (fd >= 0) close(fd);
    }
};

enum class ReadResult { kRead, kMissing, kFailed };

// Reads the whole regular file at path into text, with its status. A
// missing file is kMissing; a directory, device, FIFO or unreadable file is
// kFailed (errno says why). Opened without blocking, so that a FIFO at the
// path cannot hang us.
ReadResult ReadWholeFile(const char* path, std::string& text, struct stat& status) {
    text.clear();
    const OpenFile file(open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (file.fd < 0) return errno == ENOENT ? ReadResult::kMissing : ReadResult::kFailed;
    if (fstat(file.fd, &status) != 0) return ReadResult::kFailed;
    if (!S_ISREG(status.st_mode)) {
        errno = S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
        return ReadResult::kFailed;
    }
    if (status.st_size > 0) text.reserve(static_cast<size_t>(status.st_size));
    char chunk[65536];
    for (;;) {
        const ssize_t count = read(file.fd, chunk, sizeof chunk);
        if (count > 0) {
            text.append(chunk, static_cast<size_t>(count));
        } else if (count == 0) {
            return ReadResult::kRead;
        } else if (errno != EINTR) {
            return ReadResult::kFailed;
        }
    }
}

std::string DirectoryOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The path the data lives at: path with every symbolic link at its end
// followed (also a link to a file not yet there), so that the replace puts
// the new file where the link points and the link stays a link. False, with
// errno set, for a loop of links or a link that cannot be read.
bool ResolveLinks(const char* path, std::string& resolved) {
    constexpr int kMaxLinks = 40;  // as the kernel's own limit
    resolved = path;
    for (int hop = 0; hop < kMaxLinks; ++hop) {
        struct stat status;
        if (lstat(resolved.c_str(), &status) != 0) return errno == ENOENT;
        if (!S_ISLNK(status.st_mode)) return true;
        std::vector<char> target(static_cast<size_t>(status.st_size > 0 ? status.st_size : 255) + 2);
        const ssize_t length = readlink(resolved.c_str(), target.data(), target.size());
        if (length <= 0 || static_cast<size_t>(length) >= target.size()) {
            if (length >= 0) errno = ENAMETOOLONG;
            return false;
        }
        const std::string link(target.data(), static_cast<size_t>(length));
        resolved = link[0] == '/' ? link : DirectoryOf(resolved) + "/" + link;
    }
    errno = ELOOP;
    return false;
}

// The longest file name the folder's file system takes.
size_t NameLimit(const std::string& directory) {
    const long limit = pathconf(directory.c_str(), _PC_NAME_MAX);
    return limit > 0 ? static_cast<size_t>(limit) : 255;
}

// ---------------------------------------------------------------------------
// [SECTION] The lock
// ---------------------------------------------------------------------------

constexpr char kLockSuffix[] = ".lock";
constexpr size_t kLockSuffixLength = sizeof kLockSuffix - 1;

// "<name>.lock" beside the file; a name too long for the suffix loses its
// end first, so that every program computes the same lock name.
std::string LockPathOf(const std::string& path) {
    const std::string directory = DirectoryOf(path);
    std::string name = NameOf(path);
    const size_t limit = NameLimit(directory);
    if (name.size() + kLockSuffixLength > limit) name.resize(limit - kLockSuffixLength);
    return directory + "/" + name + kLockSuffix;
}

// How long a save waits for a program that holds the lock: far beyond any
// save, short enough that a stuck program cannot hang the player. A read,
// of which a load makes four, waits less and then reads anyway.
constexpr int64_t kSaveLockWaitNs = int64_t{10} * 1000 * 1000 * 1000;
constexpr int64_t kReadLockWaitNs = int64_t{1} * 1000 * 1000 * 1000;
constexpr long kLockPollNs = 200L * 1000;

int64_t ElapsedNs(const struct timespec& since) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec - since.tv_sec) * 1000 * 1000 * 1000 + (now.tv_nsec - since.tv_nsec);
}

// Takes the flock (LOCK_EX or LOCK_SH) on fd, waiting up to waitNs.
bool TakeLock(int fd, int operation, int64_t waitNs) {
    struct timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        if (flock(fd, operation | LOCK_NB) == 0) return true;
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return false;
        if (ElapsedNs(start) > waitNs) return false;
        const struct timespec pause = {0, kLockPollNs};
        nanosleep(&pause, nullptr);
    }
}

// The lock file, opened for a save: created when missing, with the umask
// applied to rw for all, so that every user who may write the INI file can
// take part. The file stays: removing it would let two writers hold locks on
// two different files of the same name.
int OpenLockForSave(const std::string& lockPath) {
    int fd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0666);
    if (fd < 0 && errno == EACCES) fd = open(lockPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY);
    return fd;
}

// ---------------------------------------------------------------------------
// [SECTION] Temporary files: names, the ones killed saves left
// ---------------------------------------------------------------------------

// ".<base>.<pid>.<8 hex digits>.tmp"; the widest pid has 10 digits.
constexpr size_t kTemporaryNameExtra = 1 + 1 + 10 + 1 + 8 + 4;

// The file's name as temporary names carry it: cut so that the longest
// temporary name still fits the folder's limit.
std::string TemporaryBase(const std::string& path) {
    std::string name = NameOf(path);
    const size_t limit = NameLimit(DirectoryOf(path));
    if (name.size() + kTemporaryNameExtra > limit) name.resize(limit > kTemporaryNameExtra ? limit - kTemporaryNameExtra : 1);
    return name;
}

// The pid in a temporary name of base (".<base>.<pid>.<...>.tmp", also the
// older ".<base>.<pid>.<attempt>.<clock>.tmp"), or 0 for any other name.
pid_t TemporaryOwner(const char* entry, const std::string& base) {
    const std::string_view name(entry);
    const std::string prefix = "." + base + ".";
    if (!name.starts_with(prefix) || !name.ends_with(".tmp")) return 0;
    size_t at = prefix.size();
    long pid = 0;
    while (at < name.size() && name[at] >= '0' && name[at] <= '9' && pid < 1000000000L) {
        pid = pid * 10 + (name[at] - '0');
        ++at;
    }
    if (at == prefix.size() || at >= name.size() || name[at] != '.') return 0;
    if (name.size() - at < 1 + 1 + 4) return 0;  // ".x.tmp" at least
    return static_cast<pid_t>(pid);
}

// Removes the temporary files of path whose process no longer exists.
// Called under the lock, so none of them belongs to a save in progress.
void RemoveLeftTemporaries(const std::string& path, const std::string& base) {
    DIR* directory = opendir(DirectoryOf(path).c_str());
    if (directory == nullptr) return;
    while (const struct dirent* entry = readdir(directory)) {
        const pid_t owner = TemporaryOwner(entry->d_name, base);
        if (owner <= 0 || owner == getpid()) continue;
        if (kill(owner, 0) == 0 || errno != ESRCH) continue;  // alive, or not ours to judge
        unlinkat(dirfd(directory), entry->d_name, 0);
    }
    closedir(directory);
}

// Creates a new file beside path under a temporary name of base, with mode
// (the umask applies, as it would to a newly created settings file). O_EXCL
// makes the name ours alone; a taken name is tried again. Returns its
// descriptor and name, or -1 with errno set.
int CreateTemporaryBeside(const std::string& path, const std::string& base, mode_t mode,
                          std::string& temporaryPath) {
    constexpr int kAttempts = 100;
    const std::string directory = DirectoryOf(path);
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        struct timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        const unsigned long random =
            (static_cast<unsigned long>(now.tv_nsec) ^ (static_cast<unsigned long>(attempt) * 0x9E3779B9UL)) &
            0xFFFFFFFFUL;
        char suffix[48];
        std::snprintf(suffix, sizeof suffix, ".%ld.%08lx.tmp", static_cast<long>(getpid()), random);
        temporaryPath = directory + "/." + base + suffix;
        const int fd = open(temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd >= 0) return fd;
        if (errno != EEXIST) return -1;
    }
    return -1;
}

// ---------------------------------------------------------------------------
// [SECTION] Replacing the file
// ---------------------------------------------------------------------------

bool WriteAllAt(int fd, const char* data, size_t size, off_t offset) {
    size_t written = 0;
    while (written < size) {
        const ssize_t count = pwrite(fd, data + written, size - written, offset + static_cast<off_t>(written));
        if (count > 0) {
            written += static_cast<size_t>(count);
        } else if (count < 0 && errno == EINTR) {
            continue;
        } else {
            if (count == 0) errno = ENOSPC;
            return false;  // a full disk, a size limit or an I/O error
        }
    }
    return true;
}

// True when the file at path is still the one read (or still missing):
// same device, inode, size and modification time.
bool Unchanged(const std::string& path, const struct stat* read) {
    struct stat now;
    if (lstat(path.c_str(), &now) != 0) return read == nullptr && errno == ENOENT;
    return read != nullptr && now.st_dev == read->st_dev && now.st_ino == read->st_ino &&
           now.st_size == read->st_size && now.st_mtim.tv_sec == read->st_mtim.tv_sec &&
           now.st_mtim.tv_nsec == read->st_mtim.tv_nsec;
}

enum class StepResult { kDone, kChanged, kFailed };

struct Step {
    StepResult result;
    ProfileWriteOutcome outcome;
};

constexpr Step kDone = {StepResult::kDone, {nullptr, 0}};
constexpr Step kChanged = {StepResult::kChanged, {nullptr, 0}};

Step Failed(const char* problem) { return {StepResult::kFailed, {problem, errno}}; }

// Puts text at path through a temporary file beside it that gets all of it,
// the old file's mode, owner and attributes, is flushed to disk and renamed
// over path, once path is seen to be the file read. On any failure the
// temporary file goes and path is as it was. existing: path's status when it
// was read, else null.
Step ReplaceThroughRename(const std::string& path, const std::string& base, const std::string& text,
                          const struct stat* existing) {
    std::string temporaryPath;
    const OpenFile file(CreateTemporaryBeside(path, base, existing != nullptr ? 0600 : 0666, temporaryPath));
    if (file.fd < 0) return Failed("cannot create a new file beside it");
    const auto fail = [&](const char* problem) {
        const Step step = Failed(problem);
        unlink(temporaryPath.c_str());
        return step;
    };
    if (existing != nullptr) {
        // The owner carries over where we may set it (root, or our own
        // group); failing that the file is ours, which is no reason to stop.
        // The permission bits must carry over, and after fchown, which may
        // clear the set-id bits; the ACL after the bits, which it refines.
        const bool ownerKept = fchown(file.fd, existing->st_uid, existing->st_gid) == 0;
        static_cast<void>(ownerKept);
        if (fchmod(file.fd, existing->st_mode & 07777) != 0) return fail("cannot give the new file its mode");
        CopyExtendedAttributes(path.c_str(), file.fd);
    }
    if (!WriteAllAt(file.fd, text.data(), text.size(), 0)) return fail("cannot write the new file beside it");
    if (fsync(file.fd) != 0) return fail("cannot flush the new file to disk");
    if (!Unchanged(path, existing)) {
        unlink(temporaryPath.c_str());
        return kChanged;
    }
    if (rename(temporaryPath.c_str(), path.c_str()) != 0) return fail("cannot put the new file in its place");
    // Make the rename itself durable; the file is already complete either way.
    const OpenFile directory(open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.fd >= 0) fsync(directory.fd);
    return kDone;
}

// Rewrites the file at path from old to text where it stands, keeping its
// inode and so its other hard links. Room for a longer text is reserved
// before the first byte changes, so that a full disk stops the save while
// the file is still whole.
Step EditInPlace(const std::string& path, const std::string& old, const std::string& text,
                 const struct stat& existing) {
    const OpenFile file(open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    if (file.fd < 0) return Failed("cannot open it for writing");
    struct stat now;
    if (fstat(file.fd, &now) != 0) return Failed("cannot look at it");
    if (now.st_dev != existing.st_dev || now.st_ino != existing.st_ino || now.st_size != existing.st_size ||
        now.st_mtim.tv_sec != existing.st_mtim.tv_sec || now.st_mtim.tv_nsec != existing.st_mtim.tv_nsec) {
        return kChanged;
    }
    if (text.size() > old.size()) {
        const int error = posix_fallocate(file.fd, static_cast<off_t>(old.size()),
                                          static_cast<off_t>(text.size() - old.size()));
        if (error != 0) {
            errno = error;
            const Step step = Failed("there is no room for its longer text");
            if (ftruncate(file.fd, static_cast<off_t>(old.size())) != 0) {
                // The reserved tail stays; the text itself is unchanged.
            }
            return step;
        }
    }
    size_t from = 0;
    while (from < old.size() && from < text.size() && old[from] == text[from]) ++from;
    if (!WriteAllAt(file.fd, text.data() + from, text.size() - from, static_cast<off_t>(from))) {
        const Step step = Failed("cannot write it");
        // Put the old bytes back where they can go; nothing else can be done.
        if (WriteAllAt(file.fd, old.data() + from, old.size() - from, static_cast<off_t>(from)) &&
            ftruncate(file.fd, static_cast<off_t>(old.size())) == 0) {
            fsync(file.fd);
        }
        return step;
    }
    if (text.size() < old.size() && ftruncate(file.fd, static_cast<off_t>(text.size())) != 0) {
        return Failed("cannot shorten it");
    }
    if (fsync(file.fd) != 0) return Failed("cannot flush it to disk");
    return kDone;
}

// True when we may change the existing file: one with a write permission
// bit that we may write. (Root passes access checks everywhere, so a file
// with no write bit at all counts as read-only for root as well, as the
// read-only attribute does on Windows.)
bool MayWrite(const std::string& path, const struct stat& status) {
    if ((status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
        errno = EACCES;
        return false;
    }
    return faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

// ---------------------------------------------------------------------------
// [SECTION] The save
// ---------------------------------------------------------------------------

// How often a save redoes its edit on a file that another program changed
// between the read and the rename.
constexpr int kSaveAttempts = 8;

bool ValidArguments(const char* section, const ProfileString* strings, uint32_t count, const char* iniPath) {
    if (section == nullptr || iniPath == nullptr || iniPath[0] == '\0') return false;
    if (count > 0 && strings == nullptr) return false;
    for (uint32_t i = 0; i < count; ++i) {
        // Deleting a key (null value) or a section (null key) is not supported.
        if (strings[i].key == nullptr || strings[i].value == nullptr) return false;
        if (!WritableIniNames(section, strings[i].key, strings[i].value)) return false;
    }
    return true;
}

// The save of settings_file/profile_string.h, or with dryRun only the checks
// that come before the first write; with edit, the strings are its answer to
// each text read under the lock.
ProfileWriteOutcome Save(const char* section, const ProfileString* strings, uint32_t count,
                         const char* iniPath, bool dryRun, const ProfileEdit* edit = nullptr) {
    if (!dryRun && !ValidArguments(section, strings, count, iniPath)) {
        return {"a section, key or value holds what the file cannot keep (a line break, or ']' or '=' in a name)",
                EINVAL};
    }
    if (dryRun && (iniPath == nullptr || iniPath[0] == '\0')) return {"it has no name", EINVAL};
    std::string path;
    if (!ResolveLinks(iniPath, path)) return {"it is a loop of symbolic links, or a link that cannot be read", errno};

    // What can be seen without the lock is refused before a lock file is
    // made for it; the checks are made again on what is read under the lock.
    struct stat before;
    if (lstat(path.c_str(), &before) == 0) {
        if (!S_ISREG(before.st_mode)) {
            errno = S_ISDIR(before.st_mode) ? EISDIR : EINVAL;
            return {"it is not a regular file", errno};
        }
        if (!MayWrite(path, before)) return {"it is read-only", errno};
        if (faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) != 0) return {"it cannot be read", errno};
    }

    const OpenFile lock(OpenLockForSave(LockPathOf(path)));
    if (lock.fd < 0) return {"cannot create or open its lock file beside it", errno};
    if (!TakeLock(lock.fd, LOCK_EX, kSaveLockWaitNs)) return {"cannot take its lock file: another program holds it", errno};
    const std::string base = TemporaryBase(path);
    if (!dryRun) RemoveLeftTemporaries(path, base);

    std::vector<IniAssignment> assignments;
    assignments.reserve(count);
    for (uint32_t i = 0; i < count; ++i) assignments.push_back({strings[i].key, strings[i].value});

    for (int attempt = 0; attempt < kSaveAttempts; ++attempt) {
        std::string text;
        struct stat status;
        const ReadResult read = ReadWholeFile(path.c_str(), text, status);
        if (read == ReadResult::kFailed) return {"it cannot be read, or is not a regular file", errno};
        const bool exists = read == ReadResult::kRead;
        if (exists) {
            if (const char* encoding = UnsupportedEncoding(text)) return {encoding, 0};
            if (!MayWrite(path, status)) return {"it is read-only", errno};
        }
        std::vector<std::pair<std::string, std::string>> answer;
        if (edit != nullptr) {
            answer = (*edit)(exists ? text : std::string());
            std::vector<ProfileString> edited;
            for (const auto& [key, value] : answer) edited.push_back({key.c_str(), value.c_str()});
            if (!ValidArguments(section, edited.data(), static_cast<uint32_t>(edited.size()), iniPath)) {
                return {"a section, key or value holds what the file cannot keep (a line break, or ']' or '=' in a name)",
                        EINVAL};
            }
            assignments.clear();
            for (const ProfileString& string : edited) assignments.push_back({string.key, string.value});
        }
        const bool inPlace = exists && status.st_nlink > 1;
        if (dryRun) {
            if (!inPlace && faccessat(AT_FDCWD, DirectoryOf(path).c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
                return {"cannot create files in its folder", errno};
            }
            return {nullptr, 0};
        }
        const std::string edited = SetIniValues(text, section, assignments.data(), assignments.size());
        if (exists && edited == text) return {nullptr, 0};  // already holds the values
        const Step step = inPlace ? EditInPlace(path, text, edited, status)
                                  : ReplaceThroughRename(path, base, edited, exists ? &status : nullptr);
        if (step.result != StepResult::kChanged) return step.outcome;
    }
    return {"it kept changing while being saved (another program writes it without taking the lock)", EAGAIN};
}

// Takes the lock of the INI file at iniPath shared, when the lock file is
// there and can be opened; the descriptor holds it (or is -1).
int ShareLock(const char* iniPath) {
    std::string path;
    if (!ResolveLinks(iniPath, path)) return -1;
    const int fd = open(LockPathOf(path).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return -1;
    // Past the wait the file is read anyway: a held lock must not make the
    // settings look missing.
    TakeLock(fd, LOCK_SH, kReadLockWaitNs);
    return fd;
}

}  // namespace

// ---------------------------------------------------------------------------
// [SECTION] The functions
// ---------------------------------------------------------------------------

uint32_t GetPrivateProfileStringA(const char* section, const char* key, const char* defaultText,
                                  char* buffer, uint32_t bufferSize, const char* iniPath) {
    if (buffer == nullptr || bufferSize == 0) return 0;
    buffer[0] = '\0';
    try {
        // As on Windows, the default loses its trailing blanks.
        std::string result = defaultText != nullptr ? defaultText : "";
        while (!result.empty() && (result.back() == ' ' || result.back() == '\t')) result.pop_back();

        if (section != nullptr && key != nullptr && iniPath != nullptr && iniPath[0] != '\0') {
            const OpenFile lock(ShareLock(iniPath));
            std::string text;
            struct stat status;
            std::string value;
            if (ReadWholeFile(iniPath, text, status) == ReadResult::kRead &&
                ReadIniValue(text, section, key, value)) {
                result = std::move(value);
            }
        }
        const size_t count = result.size() < bufferSize - 1 ? result.size() : bufferSize - 1;
        std::memcpy(buffer, result.data(), count);
        buffer[count] = '\0';
        return static_cast<uint32_t>(count);
    } catch (...) {
        buffer[0] = '\0';  // out of memory: an empty text, never a crash
        return 0;
    }
}

ProfileWriteOutcome WriteProfileStringsExplained(const char* section, const ProfileString* strings,
                                                 uint32_t count, const char* iniPath) {
    try {
        return Save(section, strings, count, iniPath, false);
    } catch (...) {
        return {"out of memory", ENOMEM};  // nothing written
    }
}

ProfileWriteOutcome EditProfileStringsExplained(const char* section, const ProfileEdit& edit, const char* iniPath) {
    try {
        return Save(section, nullptr, 0, iniPath, false, &edit);
    } catch (...) {
        return {"out of memory", ENOMEM};  // nothing written
    }
}

ProfileWriteOutcome ProfileWriteProblem(const char* iniPath) {
    try {
        return Save("", nullptr, 0, iniPath, true);
    } catch (...) {
        return {"out of memory", ENOMEM};
    }
}

int32_t WriteProfileStrings(const char* section, const ProfileString* strings, uint32_t count,
                            const char* iniPath) {
    return WriteProfileStringsExplained(section, strings, count, iniPath).problem == nullptr ? 1 : 0;
}

int32_t WritePrivateProfileStringA(const char* section, const char* key, const char* value,
                                   const char* iniPath) {
    const ProfileString string = {key, value};
    return WriteProfileStrings(section, &string, 1, iniPath);
}
