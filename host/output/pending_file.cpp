#include "host/output/pending_file.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <system_error>

#include "host/system/folder_of.h"
#include "host/system/host_error.h"

namespace {

[[noreturn]] void Fail(const std::filesystem::path& target, const std::string& reason) {
    throw HostError("cannot write " + target.string() + ": " + reason);
}

constexpr size_t kTagBytes = 17;  // ".partial-" and eight hex digits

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
        std::snprintf(tag, sizeof tag, ".partial-%08x", static_cast<unsigned>(entropy()));
        std::string name(1, '.');
        name.append(stem).append(tag).append(extension);
        const std::filesystem::path candidate = FolderOf(target) / name;
        const int fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            close(fd);
            temporary_ = candidate;
            removeOnAbort_.emplace(temporary_, AbortCleanup::Kind::kFile);
            return;
        }
        if (errno != EEXIST || attempt == 100) Fail(target, std::strerror(errno));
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
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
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
    std::string name = (folder / ".gridwhirl-XXXXXX").string();
    if (mkdtemp(name.data()) == nullptr) throw HostError("cannot write " + writing + ": " + std::strerror(errno));
    path_ = name;
    removeOnAbort_.emplace(path_, AbortCleanup::Kind::kFolder);
}

PendingFolder::~PendingFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}
