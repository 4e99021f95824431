// Output that appears whole or not at all: a file is written under a hidden
// temporary name in the target's own folder (so the final rename stays on one
// file system and is atomic) and renamed onto the target only when complete.
// The temporary name is never longer than the folder allows, however long
// the target's name. Output made of pieces (a video's chunks, a sequence's
// frames) waits in a hidden folder of its own there, PendingFolder. What a
// killed render left of these, a later one removes (RemoveLeftovers).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/system/interrupt.h"

class PendingFile {
public:
    // Creates the empty temporary file; throws HostError naming the target
    // when its folder is missing or cannot be written.
    explicit PendingFile(const std::filesystem::path& target);
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;
    ~PendingFile();  // removes the temporary file unless committed

    const std::filesystem::path& TemporaryPath() const { return temporary_; }
    const std::filesystem::path& Target() const { return target_; }

    // Writes bytes into the temporary file, replacing its contents.
    void Write(std::span<const uint8_t> bytes);
    // Renames the temporary file onto the target.
    void Commit();

private:
    std::filesystem::path target_;
    std::filesystem::path temporary_;
    bool committed_ = false;
    std::optional<AbortCleanup> removeOnAbort_;
};

// A hidden folder of our own (.gridwhirl-XXXXXX) in `folder`, with a short
// name, so that any name legal for an output does beside it. Removed with its
// contents when the object goes, and by an abort. Throws HostError "cannot
// write WRITING: reason" when it cannot be made.
class PendingFolder {
public:
    PendingFolder(const std::filesystem::path& folder, const std::string& writing);
    PendingFolder(const PendingFolder&) = delete;
    PendingFolder& operator=(const PendingFolder&) = delete;
    ~PendingFolder();
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
    std::optional<AbortCleanup> removeOnAbort_;
};

// Removes from folder the temporary files and folders of ours whose
// render is gone (killed with -9, or the machine lost power): a name of our
// kinds, owned by us, whose pid names no process. Nothing else is touched.
// Returns the names removed.
std::vector<std::string> RemoveLeftovers(const std::filesystem::path& folder);

// Writes bytes into `file`, created or emptied first; throws HostError
// naming `named` (the name the user knows it by) on any fault.
void WriteWholeFile(const std::filesystem::path& file, std::span<const uint8_t> bytes,
                    const std::filesystem::path& named);

// Throws HostError when the folder that would hold target does not exist or
// is not a folder; used to refuse a render before any work is done.
void CheckOutputFolder(const std::filesystem::path& target);
