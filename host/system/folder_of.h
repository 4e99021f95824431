// The folder that holds the file a path names: its parent, or "." for a bare
// name, so that a file in the current folder needs no case of its own.
#pragma once

#include <filesystem>

inline std::filesystem::path FolderOf(const std::filesystem::path& file) {
    const std::filesystem::path folder = file.parent_path();
    return folder.empty() ? std::filesystem::path(".") : folder;
}
