// GetPrivateProfileStringA and WritePrivateProfileStringA for platforms
// without kernel32: a small line-oriented INI layer over POSIX files, with
// the contract of plugin/profile_string.h.
//
// The player's INI file is shared with the player and with other plug-ins,
// so a write edits the file as text rather than re-serialising it: it
// changes the one line of its key (or inserts the key, or appends the
// section) and keeps every other byte, line ending, comment, BOM and NUL as
// it was. The new file is written beside the old one and renamed over it,
// so a crash or a full disk mid-save leaves the old file whole.
//
// Depends on: POSIX (open, read, write, fsync, rename, lstat, readlink).
//
// [SECTION] Reading the text into lines
// [SECTION] Finding a section and a key
// [SECTION] Files: read whole, resolve links, replace atomically
// [SECTION] The two functions
//
// The file's syntax, as Windows reads it:
//   - a line is its bytes up to "\n"; a "\r" just before the "\n" is part of
//     the line's ending, not of its text. A UTF-8 BOM before the first line is
//     skipped.
//   - blanks (space, tab) at the start of a line are ignored; a line then
//     starting with ';' is a comment, one starting with '[' is a section
//     header whose name runs to the next ']', and any other line holding '='
//     is a key line: the key is the text before the first '=', the value the
//     text after it, both without blanks around them. A value wrapped in a
//     matching pair of double or single quotes is read without them.
//   - names compare case-insensitively (ASCII). The first matching section
//     and, in it, the first matching key win; a write changes that line.
//   - key lines before the first header belong to no section.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "plugin/profile_string.h"

namespace {

// ---------------------------------------------------------------------------
// [SECTION] Reading the text into lines
// ---------------------------------------------------------------------------

constexpr char kUtf8Bom[] = "\xEF\xBB\xBF";
constexpr size_t kUtf8BomLength = 3;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// One line of the file, as offsets into its text: [begin, textEnd) is the
// line's text, [textEnd, end) its ending ("\n", "\r\n" or nothing at all for
// a last line without one).
struct Line {
    size_t begin;
    size_t textEnd;
    size_t end;
};

enum class LineKind { kOther, kComment, kSection, kKey };

// What a line holds; the spans are offsets into the file's text.
struct ParsedLine {
    LineKind kind;
    size_t nameBegin;   // section name or key, without blanks
    size_t nameEnd;
    size_t valueBegin;  // key lines: the value without blanks (quotes kept)
    size_t valueEnd;
};

std::vector<Line> SplitLines(const std::string& text) {
    std::vector<Line> lines;
    size_t begin = text.compare(0, kUtf8BomLength, kUtf8Bom) == 0 ? kUtf8BomLength : 0;
    while (begin < text.size()) {
        const size_t newline = text.find('\n', begin);
        if (newline == std::string::npos) {
            lines.push_back({begin, text.size(), text.size()});
            break;
        }
        const size_t textEnd = newline > begin && text[newline - 1] == '\r' ? newline - 1 : newline;
        lines.push_back({begin, textEnd, newline + 1});
        begin = newline + 1;
    }
    return lines;
}

// Narrows [begin, end) of text to its part without blanks at either end.
void TrimBlanks(const std::string& text, size_t& begin, size_t& end) {
    while (begin < end && IsBlank(text[begin])) ++begin;
    while (end > begin && IsBlank(text[end - 1])) --end;
}

ParsedLine ParseLine(const std::string& text, const Line& line) {
    ParsedLine parsed{LineKind::kOther, 0, 0, 0, 0};
    size_t begin = line.begin;
    size_t end = line.textEnd;
    TrimBlanks(text, begin, end);
    if (begin == end) return parsed;
    if (text[begin] == ';') {
        parsed.kind = LineKind::kComment;
        return parsed;
    }
    if (text[begin] == '[') {
        size_t nameBegin = begin + 1;
        size_t nameEnd = nameBegin;
        while (nameEnd < end && text[nameEnd] != ']') ++nameEnd;
        TrimBlanks(text, nameBegin, nameEnd);
        parsed = {LineKind::kSection, nameBegin, nameEnd, 0, 0};
        return parsed;
    }
    size_t equals = begin;
    while (equals < end && text[equals] != '=') ++equals;
    if (equals == end) return parsed;
    size_t nameBegin = begin;
    size_t nameEnd = equals;
    size_t valueBegin = equals + 1;
    size_t valueEnd = end;
    TrimBlanks(text, nameBegin, nameEnd);
    TrimBlanks(text, valueBegin, valueEnd);
    parsed = {LineKind::kKey, nameBegin, nameEnd, valueBegin, valueEnd};
    return parsed;
}

// ---------------------------------------------------------------------------
// [SECTION] Finding a section and a key
// ---------------------------------------------------------------------------

// name, without the blanks around it, as the span [begin, end) of itself.
void TrimmedName(const char* name, size_t& begin, size_t& end) {
    begin = 0;
    end = std::strlen(name);
    while (begin < end && IsBlank(name[begin])) ++begin;
    while (end > begin && IsBlank(name[end - 1])) --end;
}

bool NameMatches(const std::string& text, size_t begin, size_t end, const char* name) {
    size_t nameBegin = 0;
    size_t nameEnd = 0;
    TrimmedName(name, nameBegin, nameEnd);
    if (end - begin != nameEnd - nameBegin) return false;
    for (size_t i = 0; i < end - begin; ++i) {
        if (LowerAscii(text[begin + i]) != LowerAscii(name[nameBegin + i])) return false;
    }
    return true;
}

// Where a section and a key stand in the file, as line indices.
struct Location {
    bool sectionFound;
    size_t sectionLine;   // the first matching header
    size_t lastKeyLine;   // the section's last key line, or its header
    bool keyFound;
    size_t keyLine;       // the section's first matching key line
    ParsedLine keyParsed;
};

Location Locate(const std::string& text, const std::vector<Line>& lines, const char* section,
                const char* key) {
    Location location{false, 0, 0, false, 0, {}};
    for (size_t i = 0; i < lines.size(); ++i) {
        const ParsedLine parsed = ParseLine(text, lines[i]);
        if (parsed.kind == LineKind::kSection) {
            if (location.sectionFound) break;  // the first matching section has ended
            if (NameMatches(text, parsed.nameBegin, parsed.nameEnd, section)) {
                location.sectionFound = true;
                location.sectionLine = i;
                location.lastKeyLine = i;
            }
        } else if (parsed.kind == LineKind::kKey && location.sectionFound) {
            location.lastKeyLine = i;
            if (!location.keyFound && NameMatches(text, parsed.nameBegin, parsed.nameEnd, key)) {
                location.keyFound = true;
                location.keyLine = i;
                location.keyParsed = parsed;
            }
        }
    }
    return location;
}

// The ending that new lines take: the file's first one, "\n" for a file
// with none.
std::string LineEnding(const std::string& text, const std::vector<Line>& lines) {
    for (const Line& line : lines) {
        if (line.end > line.textEnd) return text.substr(line.textEnd, line.end - line.textEnd);
    }
    return "\n";
}

// The ending that closes a last line which has none, before new lines go
// after it. A "\n" straight after a "\r" that ends the line's text would
// make that "\r" part of the ending and so change the value on the line.
std::string ClosingEnding(const std::string& text, const Line& last, const std::string& ending) {
    const bool textEndsInReturn = last.textEnd > last.begin && text[last.textEnd - 1] == '\r';
    return textEndsInReturn && ending == "\n" ? "\r\n" : ending;
}

// The file's text with key set to value in section, by the rules at the top.
std::string EditedText(const std::string& text, const char* section, const char* key,
                       const char* value) {
    const std::vector<Line> lines = SplitLines(text);
    const Location location = Locate(text, lines, section, key);
    const std::string ending = LineEnding(text, lines);
    std::string edited;
    edited.reserve(text.size() + std::strlen(section) + std::strlen(key) + std::strlen(value) + 8);

    if (location.keyFound) {
        // Only the value's own text changes; key spelling, blanks and ending stay.
        edited.append(text, 0, location.keyParsed.valueBegin);
        edited.append(value);
        edited.append(text, location.keyParsed.valueEnd, std::string::npos);
        return edited;
    }

    std::string keyLine = key;
    keyLine += '=';
    keyLine += value;
    keyLine += ending;
    if (location.sectionFound) {
        // After the section's last key line (or its header), so that blank
        // lines and comments before the next section stay where they are.
        const Line& after = lines[location.lastKeyLine];
        edited.append(text, 0, after.end);
        if (after.end == after.textEnd) {  // a last line without an ending
            edited.append(ClosingEnding(text, after, ending));
        }
        edited.append(keyLine);
        edited.append(text, after.end, std::string::npos);
        return edited;
    }

    edited = text;
    if (!lines.empty() && lines.back().end == lines.back().textEnd) {
        edited.append(ClosingEnding(text, lines.back(), ending));
    }
    edited += '[';
    edited += section;
    edited += ']';
    edited.append(ending);
    edited.append(keyLine);
    return edited;
}

// ---------------------------------------------------------------------------
// [SECTION] Files: read whole, resolve links, replace atomically
// ---------------------------------------------------------------------------

enum class ReadResult { kRead, kMissing, kFailed };

// Reads the whole regular file at path into text, with its status. A
// missing file is kMissing; a directory, device, FIFO or unreadable file is
// kFailed. Opened without blocking, so that a FIFO at the path cannot hang us.
ReadResult ReadWholeFile(const char* path, std::string& text, struct stat& status) {
    text.clear();
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return errno == ENOENT ? ReadResult::kMissing : ReadResult::kFailed;
    ReadResult result = ReadResult::kRead;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        result = ReadResult::kFailed;
    } else {
        char chunk[65536];
        for (;;) {
            const ssize_t count = read(fd, chunk, sizeof chunk);
            if (count > 0) {
                text.append(chunk, static_cast<size_t>(count));
            } else if (count == 0) {
                break;
            } else if (errno != EINTR) {
                result = ReadResult::kFailed;
                break;
            }
        }
    }
    close(fd);
    return result;
}

std::string DirectoryOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// The path the data lives at: path with every symbolic link at its end
// followed (also a link to a file not yet there), so that the replace puts
// the new file where the link points and the link stays a link. False for a
// loop of links or a link that cannot be read.
bool ResolveLinks(const char* path, std::string& resolved) {
    constexpr int kMaxLinks = 40;  // as the kernel's own limit
    resolved = path;
    for (int hop = 0; hop < kMaxLinks; ++hop) {
        struct stat status;
        if (lstat(resolved.c_str(), &status) != 0) return errno == ENOENT;
        if (!S_ISLNK(status.st_mode)) return true;
        std::vector<char> target(static_cast<size_t>(status.st_size > 0 ? status.st_size : 255) + 2);
        const ssize_t length = readlink(resolved.c_str(), target.data(), target.size());
        if (length <= 0 || static_cast<size_t>(length) >= target.size()) return false;
        const std::string link(target.data(), static_cast<size_t>(length));
        resolved = link[0] == '/' ? link : DirectoryOf(resolved) + "/" + link;
    }
    return false;
}

bool WriteAll(int fd, const std::string& text) {
    size_t written = 0;
    while (written < text.size()) {
        const ssize_t count = write(fd, text.data() + written, text.size() - written);
        if (count > 0) {
            written += static_cast<size_t>(count);
        } else if (count < 0 && errno == EINTR) {
            continue;
        } else {
            return false;  // a full disk, a size limit or an I/O error
        }
    }
    return true;
}

// Creates a new file beside path, named ".<name>.<pid>.<attempt>.<clock>.tmp"
// after it, with mode (the umask applies, as it would to a newly created
// settings file). O_EXCL makes the name ours alone; a taken name is tried
// again with the next attempt. Returns its descriptor and name, or -1.
int CreateTemporaryBeside(const std::string& path, mode_t mode, std::string& temporaryPath) {
    constexpr int kAttempts = 100;
    const std::string directory = DirectoryOf(path);
    const size_t slash = path.rfind('/');
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        struct timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        char suffix[80];
        std::snprintf(suffix, sizeof suffix, ".%ld.%d.%lx.tmp", static_cast<long>(getpid()), attempt,
                      static_cast<unsigned long>(now.tv_nsec));
        temporaryPath = directory + "/." + base + suffix;
        const int fd = open(temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                            mode);
        if (fd >= 0) return fd;
        if (errno != EEXIST) return -1;
    }
    return -1;
}

// Puts text at path as one step: a temporary file in the same folder gets
// all of it, is flushed to disk and renamed over path. On any failure the
// temporary file goes and path is as it was. existing: path's status when
// it is there (its mode and owner carry over), else null.
bool ReplaceFile(const std::string& path, const std::string& text, const struct stat* existing) {
    std::string temporaryPath;
    const int fd = CreateTemporaryBeside(path, existing != nullptr ? 0600 : 0666, temporaryPath);
    if (fd < 0) return false;
    bool ok = true;
    if (existing != nullptr) {
        // The owner carries over where we may set it (root, or our own
        // group); failing that the file is ours, which is no reason to stop.
        // The permission bits must carry over, and after fchown, which may
        // clear the set-id bits.
        const bool ownerKept = fchown(fd, existing->st_uid, existing->st_gid) == 0;
        static_cast<void>(ownerKept);
        ok = fchmod(fd, existing->st_mode & 07777) == 0;
    }
    ok = ok && WriteAll(fd, text) && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    ok = ok && rename(temporaryPath.c_str(), path.c_str()) == 0;
    if (!ok) {
        unlink(temporaryPath.c_str());
        return false;
    }
    // Make the rename itself durable; the file is already complete either way.
    const int directoryFd = open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directoryFd >= 0) {
        fsync(directoryFd);
        close(directoryFd);
    }
    return true;
}

bool HasLineBreak(const char* text) { return std::strpbrk(text, "\r\n") != nullptr; }

// A name or value that the file's syntax can hold and give back unchanged.
bool WritableArguments(const char* section, const char* key, const char* value) {
    if (HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value)) return false;
    if (std::strchr(section, ']') != nullptr) return false;
    if (std::strchr(key, '=') != nullptr) return false;
    size_t begin = 0;
    size_t end = 0;
    TrimmedName(key, begin, end);
    if (begin == end || key[begin] == ';' || key[begin] == '[') return false;
    return true;
}

// True when we may replace the existing file: a regular file with a write
// permission bit that we may write. (Root passes access checks everywhere,
// so a file with no write bit at all counts as read-only for root as well,
// as the read-only attribute does on Windows.)
bool MayReplace(const std::string& path, const struct stat& status) {
    if (!S_ISREG(status.st_mode)) return false;
    if ((status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return false;
    return faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// [SECTION] The two functions
// ---------------------------------------------------------------------------

uint32_t GetPrivateProfileStringA(const char* section, const char* key, const char* defaultText,
                                  char* buffer, uint32_t bufferSize, const char* iniPath) {
    if (buffer == nullptr || bufferSize == 0) return 0;
    buffer[0] = '\0';
    try {
        // As on Windows, the default loses its trailing blanks.
        std::string result = defaultText != nullptr ? defaultText : "";
        while (!result.empty() && IsBlank(result.back())) result.pop_back();

        std::string text;
        struct stat status;
        if (section != nullptr && key != nullptr && iniPath != nullptr &&
            ReadWholeFile(iniPath, text, status) == ReadResult::kRead) {
            const std::vector<Line> lines = SplitLines(text);
            const Location location = Locate(text, lines, section, key);
            if (location.keyFound) {
                size_t begin = location.keyParsed.valueBegin;
                size_t end = location.keyParsed.valueEnd;
                if (end - begin >= 2 && (text[begin] == '"' || text[begin] == '\'') &&
                    text[end - 1] == text[begin]) {
                    ++begin;
                    --end;
                }
                result = text.substr(begin, end - begin);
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

int32_t WritePrivateProfileStringA(const char* section, const char* key, const char* value,
                                   const char* iniPath) {
    // Deleting a key (null value) or a section (null key) is not supported.
    if (section == nullptr || key == nullptr || value == nullptr || iniPath == nullptr ||
        iniPath[0] == '\0') {
        return 0;
    }
    if (!WritableArguments(section, key, value)) return 0;
    try {
        std::string path;
        if (!ResolveLinks(iniPath, path)) return 0;
        std::string text;
        struct stat status;
        const ReadResult read = ReadWholeFile(path.c_str(), text, status);
        if (read == ReadResult::kFailed) return 0;
        const bool exists = read == ReadResult::kRead;
        if (exists && !MayReplace(path, status)) return 0;
        const std::string edited = EditedText(text, section, key, value);
        if (exists && edited == text) return 1;  // already holds the value
        return ReplaceFile(path, edited, exists ? &status : nullptr) ? 1 : 0;
    } catch (...) {
        return 0;  // out of memory: nothing written
    }
}
