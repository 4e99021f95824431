/*
 * Turns what the user named into one ordered vector of tracks, each paired with the subfolder its
 * output is to mirror. GatherMusic drives the work: it expands named folders through FolderMusic,
 * passes other names through unchanged, then appends the entries of the list. For a list, the
 * subfolder is measured from the deepest folder its files share. Each helper returns its own
 * vector and keeps no state between calls, and input that yields no tracks ends in a UsageError
 * rather than an empty result.
 */
#include "host/music/music_library.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <fstream>
#include <iostream>
#include <string_view>

#include "host/system/host_error.h"
#include "host/system/lower_case.h"

namespace {

// What a folder's music files end in: the formats libsndfile reads and the
// common ones ffmpeg decodes. Pictures, playlists and notes beside the music
// are left alone.
constexpr std::array<std::string_view, 17> kMusicExtensions = {
    ".wav", ".wave", ".flac", ".ogg", ".oga", ".opus", ".mp3", ".m4a", ".aac",
    ".aif", ".aiff", ".aifc", ".wv", ".ape", ".mka", ".wma", ".caf"};

// The number must fill the whole text: "4x" stops at the x and is refused, as is a value too large
// for int. The sign test also refuses "-0", which from_chars would accept. On failure value may
// already have been overwritten.
bool ParseCount(std::string_view text, int& value) {
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    return !text.empty() && error == std::errc() && stop == end && text.front() != '-' && text.front() != '+';
}

// Hidden files and folders (".git", a Mac's "._song.mp3" resource forks) are
// not the user's music, whatever their extension says.
bool IsHidden(const std::filesystem::path& path) { return path.filename().string().starts_with('.'); }

// The generic form, so that sorting follows the folders ("a/b" before "a b").
bool ByPath(const MusicInput& left, const MusicInput& right) {
    return left.file.generic_string() < right.file.generic_string();
}

std::vector<MusicInput> FolderMusic(const std::filesystem::path& folder, bool recursive) {
    std::vector<MusicInput> found;
    const auto add = [&](const std::filesystem::directory_entry& entry) {
        // A separate error code from the walk's own, so an entry that cannot be examined is
        // skipped without ending the walk.
        std::error_code error;
        if (IsHidden(entry.path()) || !entry.is_regular_file(error) || !IsMusicFileName(entry.path())) return;
        found.push_back({entry.path(), entry.path().parent_path().lexically_relative(folder)});
    };
    std::error_code error;
    if (recursive) {
        for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
             !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
            if (it->is_directory(error) && IsHidden(it->path())) {
                // The continue still runs the loop's increment, which then steps past the hidden
                // folder instead of into it. Only entries are tested, so a hidden folder the user
                // names directly is still read.
                it.disable_recursion_pending();
                continue;
            }
            add(*it);
        }
    } else {
        for (auto it = std::filesystem::directory_iterator(folder, error);
             !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
            add(*it);
        }
    }
    // A failed step also ends the loop, so the error is checked here, before a partial listing
    // could pass for the whole folder.
    if (error) throw UsageError(folder.string() + ": cannot read the folder: " + error.message());
    if (found.empty()) {
        throw UsageError(folder.string() + ": no music files in the folder" +
                         (recursive ? std::string() : std::string(" (add -r for its subfolders)")));
    }
    for (MusicInput& input : found) {
        if (input.subfolder == ".") input.subfolder.clear();
    }
    // Directory iteration has no specified order; sorting gives separate jobs over the same files
    // the same sequence, which TakeShard needs for their shares not to overlap.
    std::sort(found.begin(), found.end(), ByPath);
    return found;
}

std::vector<std::filesystem::path> ListedFiles(const std::string& list) {
    std::ifstream file;
    if (list != "-") {
        file.open(list, std::ios::binary);
        if (!file) throw UsageError("--from " + list + ": cannot read the list");
    }
    std::istream& in = list == "-" ? std::cin : file;
    std::vector<std::filesystem::path> files;
    for (std::string line; std::getline(in, line);) {
        // The file is opened in binary, so a list with CRLF line ends leaves a carriage return
        // that would become part of the name.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) files.emplace_back(line);
    }
    if (in.bad()) throw UsageError("--from " + list + ": cannot read the list");
    if (files.empty()) throw UsageError("--from " + list + ": the list names no music files");
    return files;
}

// The folder all the listed files sit under, so that their outputs keep
// the subfolders below it.
std::filesystem::path CommonFolder(const std::vector<std::filesystem::path>& files) {
    std::filesystem::path common;
    bool first = true;
    for (const std::filesystem::path& file : files) {
        const std::filesystem::path folder = std::filesystem::absolute(file).lexically_normal().parent_path();
        if (first) {
            common = folder;
            first = false;
            continue;
        }
        std::filesystem::path shared;
        // Whole path components are compared, not characters: /m/a and /m/b share /m, and /m/ab
        // with /m/a also gives /m.
        for (auto a = common.begin(), b = folder.begin(); a != common.end() && b != folder.end() && *a == *b; ++a, ++b) {
            shared /= *a;
        }
        common = shared;
    }
    return common;
}

std::vector<MusicInput> ListMusic(const std::string& list) {
    const std::vector<std::filesystem::path> files = ListedFiles(list);
    const std::filesystem::path common = CommonFolder(files);
    std::vector<MusicInput> found;
    for (const std::filesystem::path& file : files) {
        // Normalised exactly as in CommonFolder, so the common folder is a true prefix here. The
        // input keeps the path as the list wrote it.
        std::filesystem::path subfolder =
            std::filesystem::absolute(file).lexically_normal().parent_path().lexically_relative(common);
        if (subfolder == ".") subfolder.clear();
        found.push_back({file, subfolder});
    }
    return found;
}

}  // namespace

Shard ParseShard(const std::string& text) {
    const size_t slash = text.find('/');
    Shard shard;
    if (slash == std::string::npos || !ParseCount(std::string_view(text).substr(0, slash), shard.index) ||
        !ParseCount(std::string_view(text).substr(slash + 1), shard.count)) {
        throw UsageError("--shard " + text + ": expected K/N, such as 0/4 for the first of four shares");
    }
    // TakeShard advances by count, so a zero here would keep its loop from ever moving on.
    if (shard.count < 1) throw UsageError("--shard " + text + ": N must be 1 or more");
    if (shard.index >= shard.count) {
        throw UsageError("--shard " + text + ": K counts from 0, so it must be below N (0 to " +
                         std::to_string(shard.count - 1) + ")");
    }
    return shard;
}

bool IsMusicFileName(const std::filesystem::path& file) {
    const std::string extension = LowerCase(file.extension().string());
    return std::find(kMusicExtensions.begin(), kMusicExtensions.end(), extension) != kMusicExtensions.end();
}

std::vector<MusicInput> GatherMusic(const MusicSources& sources) {
    std::vector<MusicInput> music;
    for (const std::filesystem::path& named : sources.named) {
        std::error_code error;
        // A missing path is not a directory either, so it goes on as a file, with no check of its
        // extension.
        if (std::filesystem::is_directory(named, error)) {
            for (MusicInput& input : FolderMusic(named, sources.recursive)) music.push_back(std::move(input));
        } else {
            music.push_back({named, {}});
        }
    }
    if (sources.list) {
        for (MusicInput& input : ListMusic(*sources.list)) music.push_back(std::move(input));
    }
    if (music.empty()) throw UsageError("no music files: name some, a folder of them, or a list with --from");
    return music;
}
