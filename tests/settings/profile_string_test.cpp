// The Linux profile-string layer on its own: what GetPrivateProfileStringA
// reads from a table of INI texts, what WritePrivateProfileStringA makes of
// a table of files (byte for byte), and how both treat paths that are not
// plain files: links, folders, FIFOs, missing folders, read-only and
// unreadable files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "settings_file/profile_string.h"
#include "tests/settings/settings_test_support.h"

namespace {

using namespace std::string_literals;
using settings_test::Escaped;
using settings_test::Exists;
using settings_test::FolderEntries;
using settings_test::ReadBytes;
using settings_test::RunInChild;
using settings_test::TempFolder;
using settings_test::WriteBytes;

// Checks an INI reader and an INI writer against real files. Each test, or each table row, makes
// its own temporary folder, puts bytes, links or special files there, calls the functions and
// compares what they return with what is then on disk. A read returns the number of characters
// copied and falls back to the caller's default; a write returns non-zero on success and zero on
// refusal. After a refused write the tests also look for changed bytes or stray files, since the
// return value alone would not show them.
constexpr uint32_t kSettingsBufferSize = 128;  // what the plug-in passes

// Reads key of section "gridwhirl" from a file holding text.
struct ReadCase {
    const char* name;
    // A std::string and not a char pointer, because a row may hold NUL bytes, which need an
    // explicit length (the rows with the s suffix).
    std::string text;
    const char* key;
    // May be null, which the reader must treat as an empty default.
    const char* defaultText;
    // Counts the terminating NUL: a size of 4 has room for three characters, so "0645" comes back
    // as "064".
    uint32_t bufferSize;
    // Also gives the expected return value, which is this text's length without the terminator.
    std::string expected;
};

// Longer than the 127 characters that fit a 128-byte buffer. This and kLongLine must stay above
// the two tables that use them, because such objects are initialised in the order they are
// defined.
const std::string kLongValue(200, '7');
// One line of 100007 bytes in a foreign section, so a reader or writer that handles lines in small
// fixed pieces would lose its place before it gets to [gridwhirl].
const std::string kLongLine = "[other]\nfiller=" + std::string(100000, 'x') + "\n";

// The rows fix the lookup rules. Names match whole and without regard to case, and only the first
// matching section is searched: in "first section wins" the second [gridwhirl] holds
// resolution=100, yet the default 32 comes back. A pair of like quotes is removed after the outer
// blanks, so blanks inside the quotes survive. A CR ends a line only in a file that has no LF; in
// an LF file it stays in the value, as in "06\r4". The default is cut to the buffer like a value
// and loses its trailing blanks.
const ReadCase kReadCases[] = {
    {"plain", "[gridwhirl]\nresolution=064\n", "resolution", "32", 128, "064"},
    {"names ignore case", "[GridWhirl]\nRESOLUTION=064\n", "resolution", "32", 128, "064"},
    {"blanks around names and value", "  [ gridwhirl ]  \n\t resolution \t=\t 064 \t\n",
     "resolution", "32", 128, "064"},
    {"double quotes dropped", "[gridwhirl]\nresolution=\"064\"\n", "resolution", "32", 128, "064"},
    {"single quotes dropped", "[gridwhirl]\nresolution='064'\n", "resolution", "32", 128, "064"},
    {"blanks inside quotes kept", "[gridwhirl]\nresolution=\" 64\"\n", "resolution", "32", 128, " 64"},
    {"unmatched quotes kept", "[gridwhirl]\nresolution=\"064'\n", "resolution", "32", 128, "\"064'"},
    {"a lone quote kept", "[gridwhirl]\nresolution=\"\n", "resolution", "32", 128, "\""},
    {"comment skipped", "[gridwhirl]\n;resolution=100\nresolution=064\n", "resolution", "32", 128,
     "064"},
    {"commented key is missing", "[gridwhirl]\n  ; resolution=100\n", "resolution", "32", 128, "32"},
    {"key of another section", "[other]\nresolution=100\n[gridwhirl]\nfadeout=1\n", "resolution",
     "32", 128, "32"},
    {"key before any section", "resolution=100\n[gridwhirl]\n", "resolution", "32", 128, "32"},
    {"section name is not a prefix", "[gridwhirl2]\nresolution=064\n", "resolution", "32", 128, "32"},
    {"key name is not a prefix", "[gridwhirl]\nresolutions=064\n", "resolution", "32", 128, "32"},
    {"first section wins", "[gridwhirl]\nfadeout=1\n[gridwhirl]\nresolution=100\n", "resolution",
     "32", 128, "32"},
    {"first key wins", "[gridwhirl]\nresolution=100\nResolution=200\n", "resolution", "32", 128,
     "100"},
    {"CRLF endings", "[gridwhirl]\r\nresolution=064\r\n", "resolution", "32", 128, "064"},
    {"CR-only endings", "[player]\rx=1\r[gridwhirl]\rresolution=064\rfadeout=1\r", "resolution", "32",
     128, "064"},
    {"a lone CR in a LF file is text", "[gridwhirl]\nresolution=06\r4\n", "resolution", "32", 128,
     "06\r4"},
    {"last line without ending", "[gridwhirl]\nresolution=064", "resolution", "32", 128, "064"},
    {"UTF-8 BOM", "\xEF\xBB\xBF[gridwhirl]\nresolution=064\n", "resolution", "32", 128, "064"},
    {"header with a trailing note", "[gridwhirl] ; ours\nresolution=064\n", "resolution", "32", 128,
     "064"},
    {"empty value", "[gridwhirl]\nresolution=\n", "resolution", "32", 128, ""},
    {"value holding '='", "[gridwhirl]\nresolution=a=b\n", "resolution", "32", 128, "a=b"},
    {"';' inside a value is text", "[gridwhirl]\nresolution=064 ; note\n", "resolution", "32", 128,
     "064 ; note"},
    {"NULs elsewhere", "[other]\nblob=\0\0\xFF\n[gridwhirl]\nresolution=064\n"s, "resolution", "32",
     128, "064"},
    {"a very long line elsewhere", kLongLine + "[gridwhirl]\nresolution=064\n", "resolution", "32",
     128, "064"},
    {"long value cut to 127", "[gridwhirl]\nprefs=" + kLongValue + "\n", "prefs", "111010", 128,
     kLongValue.substr(0, 127)},
    {"value cut to a small buffer", "[gridwhirl]\nresolution=0645\n", "resolution", "32", 4, "064"},
    {"value that just fits", "[gridwhirl]\nresolution=064\n", "resolution", "32", 4, "064"},
    {"buffer of one byte", "[gridwhirl]\nresolution=064\n", "resolution", "32", 1, ""},
    {"empty file gives the default", "", "resolution", "32", 128, "32"},
    {"default cut to the buffer", "", "prefs", "111010", 4, "111"},
    {"null default is empty", "", "prefs", nullptr, 128, ""},
    {"default loses trailing blanks", "", "prefs", "11 \t ", 128, "11"},
};

// Runs each row in a fresh folder and checks four things: the text, the returned count, the byte
// just past the buffer, and that the file is unchanged by the read.
TEST(ProfileStringRead, TableOfIniTexts) {
    for (const ReadCase& c : kReadCases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        ASSERT_TRUE(folder.Created());
        const std::string path = folder.File("player.ini");
        WriteBytes(path, c.text);
        std::vector<char> buffer(c.bufferSize + 1, '#');  // one guard byte beyond the buffer
        const uint32_t count = GetPrivateProfileStringA("gridwhirl", c.key, c.defaultText,
                                                        buffer.data(), c.bufferSize, path.c_str());
        // Building the string from the pointer stops at the first NUL, so the result is right only
        // if the reader terminated the text. With a buffer size of 1 the terminator is all that
        // fits.
        EXPECT_EQ(std::string(buffer.data()), c.expected);
        EXPECT_EQ(count, c.expected.size()) << "the count copied";
        EXPECT_EQ(buffer[c.bufferSize], '#') << "wrote beyond the buffer";
        EXPECT_EQ(ReadBytes(path), c.text) << "reading changed the file";
    }
}

// Reads the resolution key into out and returns the count. The default "dflt" has four characters,
// which is where the 4u in the callers comes from; a caller that expects the default compares with
// that word.
uint32_t ReadInto(std::string& out, const char* path, const char* defaultText = "dflt") {
    char buffer[kSettingsBufferSize];
    // The filler makes a call that wrote nothing differ from one that wrote an empty text.
    std::memset(buffer, '#', sizeof buffer);
    const uint32_t count =
        GetPrivateProfileStringA("gridwhirl", "resolution", defaultText, buffer, sizeof buffer, path);
    out = buffer;
    return count;
}

// A path that cannot be opened is no error for the caller: the default arrives with its own length
// as the count, just as for a missing key.
TEST(ProfileStringRead, MissingFileOrFolderGivesTheDefault) {
    TempFolder folder;
    std::string text;
    EXPECT_EQ(ReadInto(text, folder.File("none.ini").c_str()), 4u);
    EXPECT_EQ(text, "dflt");
    EXPECT_EQ(ReadInto(text, folder.File("no/such/folder/player.ini").c_str()), 4u);
    EXPECT_EQ(text, "dflt");
    EXPECT_EQ(ReadInto(text, ""), 4u);
    EXPECT_EQ(text, "dflt");
}

TEST(ProfileStringRead, FolderOrFifoAtThePathGivesTheDefault) {
    TempFolder folder;
    const std::string directory = folder.File("player.ini");
    // Linux lets a folder be opened for reading and fails only at the read itself, so a successful
    // open does not prove that there is a file to parse.
    ASSERT_EQ(mkdir(directory.c_str(), 0755), 0);
    std::string text;
    ReadInto(text, directory.c_str());
    EXPECT_EQ(text, "dflt");

    // A FIFO nobody writes to must not hang the read.
    const std::string fifo = folder.File("fifo.ini");
    // A plain open of a FIFO for reading blocks until some process opens it for writing, and none
    // does here.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    const auto start = std::chrono::steady_clock::now();
    ReadInto(text, fifo.c_str());
    EXPECT_EQ(text, "dflt");
    // The generous bound catches a reader that waits for a while before it gives up, without
    // failing on a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

// With no buffer, or one of size zero, the reader returns 0 and writes nothing. A null path,
// section or key gives the default. On Windows a null section or key asks for a list of names
// instead; that is not offered here.
TEST(ProfileStringRead, NullArgumentsDoNotCrash) {
    TempFolder folder;
    const std::string path = folder.File("player.ini");
    WriteBytes(path, "[gridwhirl]\nresolution=064\n");
    char buffer[16] = "untouched";
    EXPECT_EQ(GetPrivateProfileStringA("gridwhirl", "resolution", "32", nullptr, 16, path.c_str()), 0u);
    EXPECT_EQ(GetPrivateProfileStringA("gridwhirl", "resolution", "32", buffer, 0, path.c_str()), 0u);
    EXPECT_STREQ(buffer, "untouched") << "a zero-sized buffer is not written";
    GetPrivateProfileStringA("gridwhirl", "resolution", "32", buffer, sizeof buffer, nullptr);
    EXPECT_STREQ(buffer, "32");
    // The file does hold resolution=064, so getting "32" shows that the null section was not taken
    // to match any section.
    GetPrivateProfileStringA(nullptr, "resolution", "32", buffer, sizeof buffer, path.c_str());
    EXPECT_STREQ(buffer, "32");
    GetPrivateProfileStringA("gridwhirl", nullptr, "32", buffer, sizeof buffer, path.c_str());
    EXPECT_STREQ(buffer, "32");
}

// Writes key=value into section "gridwhirl" of a file holding before.
struct WriteCase {
    const char* name;
    // The file's bytes before the call, written as they are, with their line endings, BOM and
    // NULs.
    std::string before;
    const char* key;
    const char* value;
    // The whole file expected afterwards, not just the changed line, so a row also proves that the
    // rest was left alone.
    std::string after;
};

// The rows fix how an edit is placed. An existing key has only its value text replaced: blanks
// around it stay, while quotes around the old value go. A missing key goes after the last key line
// of the first matching section, ahead of blank lines and comments, or straight after the header
// if the section has no keys; hence fadeout=032 lands above ";fadeout=1". A missing section is
// appended at the end. Added lines use the file's own ending, LF for an empty file, and a last
// line without an ending gets one before anything is added below it.
const WriteCase kWriteCases[] = {
    {"existing key", "[gridwhirl]\nresolution=064\n", "resolution", "128",
     "[gridwhirl]\nresolution=128\n"},
    {"only the value's text changes", "[GridWhirl]\r\n  Resolution = 064  \r\nfadeout=1\r\n",
     "resolution", "128", "[GridWhirl]\r\n  Resolution = 128  \r\nfadeout=1\r\n"},
    {"quoted value replaced", "[gridwhirl]\nresolution=\"064\"\n", "resolution", "128",
     "[gridwhirl]\nresolution=128\n"},
    {"empty value filled", "[gridwhirl]\nresolution=\nfadeout=1\n", "resolution", "128",
     "[gridwhirl]\nresolution=128\nfadeout=1\n"},
    {"longer value", "[gridwhirl]\nresolution=1\n[b]\n", "resolution", "128",
     "[gridwhirl]\nresolution=128\n[b]\n"},
    {"shorter value", "[gridwhirl]\nresolution=12345\n[b]\n", "resolution", "1",
     "[gridwhirl]\nresolution=1\n[b]\n"},
    {"missing key after the last key line",
     "[gridwhirl]\nresolution=064\n\n; the player's own\n[player]\nx=1\n", "fadeout", "032",
     "[gridwhirl]\nresolution=064\nfadeout=032\n\n; the player's own\n[player]\nx=1\n"},
    {"missing key in an empty section", "[gridwhirl]\n\n[player]\n", "fadeout", "032",
     "[gridwhirl]\nfadeout=032\n\n[player]\n"},
    {"missing key, header is the last line", "[a]\nx=1\n[gridwhirl]", "fadeout", "032",
     "[a]\nx=1\n[gridwhirl]\nfadeout=032\n"},
    {"missing key, last line without ending", "[gridwhirl]\nresolution=064", "fadeout", "032",
     "[gridwhirl]\nresolution=064\nfadeout=032\n"},
    {"missing key, CRLF file", "[gridwhirl]\r\nresolution=064\r\n", "fadeout", "032",
     "[gridwhirl]\r\nresolution=064\r\nfadeout=032\r\n"},
    {"CR-only file: existing key", "[gridwhirl]\rresolution=064\r[b]\r", "resolution", "128",
     "[gridwhirl]\rresolution=128\r[b]\r"},
    {"CR-only file: missing key", "[gridwhirl]\rresolution=064\r\r[b]\rx=1", "fadeout", "032",
     "[gridwhirl]\rresolution=064\rfadeout=032\r\r[b]\rx=1"},
    {"CR-only file: missing section", "[player]\rx=1", "fadeout", "032",
     "[player]\rx=1\r[gridwhirl]\rfadeout=032\r"},
    {"missing section appended", "[player]\nx=1\n", "fadeout", "032",
     "[player]\nx=1\n[gridwhirl]\nfadeout=032\n"},
    {"missing section, last line without ending", "[player]\nx=1", "fadeout", "032",
     "[player]\nx=1\n[gridwhirl]\nfadeout=032\n"},
    {"missing section, CRLF file", "[player]\r\nx=1\r\n\r\n", "fadeout", "032",
     "[player]\r\nx=1\r\n\r\n[gridwhirl]\r\nfadeout=032\r\n"},
    {"missing section, CRLF file without last ending", "[player]\r\nx=1", "fadeout", "032",
     "[player]\r\nx=1\r\n[gridwhirl]\r\nfadeout=032\r\n"},
    {"empty file", "", "fadeout", "032", "[gridwhirl]\nfadeout=032\n"},
    {"BOM only", "\xEF\xBB\xBF", "fadeout", "032", "\xEF\xBB\xBF[gridwhirl]\nfadeout=032\n"},
    {"BOM kept", "\xEF\xBB\xBF[gridwhirl]\nfadeout=1\n", "fadeout", "032",
     "\xEF\xBB\xBF[gridwhirl]\nfadeout=032\n"},
    {"NULs kept", "[other]\nblob=\0\x01\xFF\n[gridwhirl]\nfadeout=1\n"s, "fadeout", "032",
     "[other]\nblob=\0\x01\xFF\n[gridwhirl]\nfadeout=032\n"s},
    {"very long line kept", kLongLine + "[gridwhirl]\nfadeout=1", "fadeout", "032",
     kLongLine + "[gridwhirl]\nfadeout=032"},
    {"first section changed", "[gridwhirl]\nx=1\n[gridwhirl]\nfadeout=1\n", "fadeout", "032",
     "[gridwhirl]\nx=1\nfadeout=032\n[gridwhirl]\nfadeout=1\n"},
    {"first key changed", "[gridwhirl]\nfadeout=1\nFADEOUT=2\n", "fadeout", "032",
     "[gridwhirl]\nfadeout=032\nFADEOUT=2\n"},
    {"same key in another section untouched", "[player]\nfadeout=1\n", "fadeout", "032",
     "[player]\nfadeout=1\n[gridwhirl]\nfadeout=032\n"},
    {"key before any section untouched", "fadeout=1\n", "fadeout", "032",
     "fadeout=1\n[gridwhirl]\nfadeout=032\n"},
    {"commented key untouched", "[gridwhirl]\n;fadeout=1\n", "fadeout", "032",
     "[gridwhirl]\nfadeout=032\n;fadeout=1\n"},
    {"same value", "[gridwhirl]\r\nfadeout = 032\r\n", "fadeout", "032",
     "[gridwhirl]\r\nfadeout = 032\r\n"},
};

// Each row must report success, even "same value", where the bytes stay as they were.
TEST(ProfileStringWrite, TableOfEdits) {
    for (const WriteCase& c : kWriteCases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        ASSERT_TRUE(folder.Created());
        const std::string path = folder.File("player.ini");
        WriteBytes(path, c.before);
        EXPECT_NE(WritePrivateProfileStringA("gridwhirl", c.key, c.value, path.c_str()), 0);
        const std::string after = ReadBytes(path);
        EXPECT_EQ(after, c.after) << "got      " << Escaped(after) << "\nexpected " << Escaped(c.after);
        // The lock file stays behind after a successful write and belongs to the expected listing.
        // The comparison is exact, so any other leftover fails the row.
        EXPECT_EQ(FolderEntries(folder.Path()), (std::vector<std::string>{"player.ini", "player.ini.lock"}))
            << "a temporary file was left behind, or the lock file is missing";

        // What was written reads back.
        char buffer[kSettingsBufferSize];
        // The default "missing" equals none of the written values, so a key that the reader cannot
        // find shows up at once. In the rows with duplicates this also proves that reader and
        // writer pick the same key.
        GetPrivateProfileStringA("gridwhirl", c.key, "missing", buffer, sizeof buffer, path.c_str());
        EXPECT_STREQ(buffer, c.value);
    }
}

// The first call creates the file with its section, and the second adds a key to what the first
// one wrote.
TEST(ProfileStringWrite, NewFileInAnExistingFolder) {
    TempFolder folder;
    const std::string path = folder.File("player.ini");
    // The umask belongs to the whole process, so it is set to a known value and put back right
    // after the writes. With 022 the expected mode is 0666 & ~022 = 0644.
    const mode_t oldMask = umask(022);
    EXPECT_NE(WritePrivateProfileStringA("gridwhirl", "resolution", "032", path.c_str()), 0);
    EXPECT_NE(WritePrivateProfileStringA("gridwhirl", "fadeout", "032", path.c_str()), 0);
    umask(oldMask);
    EXPECT_EQ(ReadBytes(path), "[gridwhirl]\nresolution=032\nfadeout=032\n");
    struct stat status;
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    // 07777 strips the file type from st_mode and keeps the permission, set-id and sticky bits.
    EXPECT_EQ(status.st_mode & 07777, 0644u) << "a new file takes 0666 less the umask";
}

// A writer that puts a new file in place of the old one has to carry the mode over. Creating the
// file with that mode is not enough: under a umask of 022, 0664 would come out as 0644.
TEST(ProfileStringWrite, KeepsPermissionBits) {
    for (const mode_t mode : {0600u, 0640u, 0664u, 0604u, 0660u}) {
        // The trace prints the mode in decimal, so 0640 appears as 416 in a failure message.
        SCOPED_TRACE(mode);
        TempFolder folder;
        const std::string path = folder.File("player.ini");
        WriteBytes(path, "[gridwhirl]\nresolution=064\n");
        ASSERT_EQ(chmod(path.c_str(), mode), 0);
        EXPECT_NE(WritePrivateProfileStringA("gridwhirl", "resolution", "128", path.c_str()), 0);
        struct stat status;
        ASSERT_EQ(stat(path.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, mode);
        // Opens the file to its owner again, so that reading it back does not depend on the mode
        // under test.
        chmod(path.c_str(), 0600);
        EXPECT_EQ(ReadBytes(path), "[gridwhirl]\nresolution=128\n");
    }
}

TEST(ProfileStringWrite, KeepsTheOwnerWhenRoot) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can give a file away";
    TempFolder folder;
    const std::string path = folder.File("player.ini");
    WriteBytes(path, "[gridwhirl]\nresolution=064\n");
    // A file newly created by root would belong to root. Giving the old one to another user and
    // group first makes a lost owner visible.
    ASSERT_EQ(chown(path.c_str(), settings_test::kNobodyId, settings_test::kNobodyId), 0);
    EXPECT_NE(WritePrivateProfileStringA("gridwhirl", "resolution", "128", path.c_str()), 0);
    struct stat status;
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, settings_test::kNobodyId);
    EXPECT_EQ(status.st_gid, settings_test::kNobodyId);
}

// lstat looks at the link itself, where stat would follow it. The answer is therefore true for a
// dangling link too, and false for a path that does not exist.
bool IsSymlink(const std::string& path) {
    struct stat status;
    return lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

// readlink adds no terminator, so the string is built from the returned length. A failed call
// gives an empty text.
std::string LinkTarget(const std::string& path) {
    char target[4096];
    const ssize_t length = readlink(path.c_str(), target, sizeof target);
    return length > 0 ? std::string(target, static_cast<size_t>(length)) : "";
}

// Three writes through three different links must all reach the one real file, each building on
// the one before, while the links keep their type and their targets.
TEST(ProfileStringWrite, SymbolicLinkStaysALink) {
    TempFolder folder;
    ASSERT_EQ(mkdir(folder.File("real").c_str(), 0755), 0);
    const std::string target = folder.File("real/player.ini");
    WriteBytes(target, "[player]\nx=1\n");

    // An absolute link, a relative one into another folder, and a chain of both.
    const std::string absolute = folder.File("absolute.ini");
    const std::string relative = folder.File("relative.ini");
    const std::string chained = folder.File("chained.ini");
    ASSERT_EQ(symlink(target.c_str(), absolute.c_str()), 0);
    // A relative target counts from the folder that holds the link, not from the process's current
    // folder, so a writer that resolves links itself must join the two.
    ASSERT_EQ(symlink("real/player.ini", relative.c_str()), 0);
    // Takes two steps to resolve: chained.ini to absolute.ini, then to real/player.ini. Following
    // just one would end at another link.
    ASSERT_EQ(symlink("absolute.ini", chained.c_str()), 0);

    EXPECT_NE(WritePrivateProfileStringA("gridwhirl", "resolution", "064", absolute.c_str()), 0);
    EXPECT_NE(WritePrivateProfileStringA("gridwhirl", "fadeout", "032", relative.c_str()), 0);
    EXPECT_NE(WritePrivateProfileStringA("gridwhirl", "prefs", "111010", chained.c_str()), 0);

    // Renaming a finished file onto the link's own path would replace the link with a regular file
    // and leave the real one stale.
    EXPECT_TRUE(IsSymlink(absolute));
    EXPECT_TRUE(IsSymlink(relative));
    EXPECT_TRUE(IsSymlink(chained));
    EXPECT_EQ(LinkTarget(relative), "real/player.ini");
    EXPECT_EQ(LinkTarget(chained), "absolute.ini");
    EXPECT_EQ(ReadBytes(target),
              "[player]\nx=1\n[gridwhirl]\nresolution=064\nfadeout=032\nprefs=111010\n");
    // The lock goes beside the data, where every program that follows the link finds it.
    EXPECT_EQ(FolderEntries(folder.File("real")), (std::vector<std::string>{"player.ini", "player.ini.lock"}));
}

// The link exists but its target does not. The write must create target.ini beside the link and
// not treat the path as missing or put a file in the link's place.
TEST(ProfileStringWrite, DanglingLinkCreatesItsTarget) {
    TempFolder folder;
    const std::string link = folder.File("player.ini");
    ASSERT_EQ(symlink("target.ini", link.c_str()), 0);
    EXPECT_NE(WritePrivateProfileStringA("gridwhirl", "resolution", "064", link.c_str()), 0);
    EXPECT_TRUE(IsSymlink(link));
    EXPECT_EQ(ReadBytes(folder.File("target.ini")), "[gridwhirl]\nresolution=064\n");
}

// Each link points to the other, so following them never ends at a file. The writer must give up
// with 0, the reader with the default.
TEST(ProfileStringWrite, LinkLoopChangesNothing) {
    TempFolder folder;
    const std::string a = folder.File("a.ini");
    const std::string b = folder.File("b.ini");
    ASSERT_EQ(symlink("b.ini", a.c_str()), 0);
    ASSERT_EQ(symlink("a.ini", b.c_str()), 0);
    EXPECT_EQ(WritePrivateProfileStringA("gridwhirl", "resolution", "064", a.c_str()), 0);
    // No lock file appears either: with no final target there is no place beside the data to put
    // one.
    EXPECT_EQ(FolderEntries(folder.Path()), (std::vector<std::string>{"a.ini", "b.ini"}));
    std::string text;
    ReadInto(text, a.c_str());
    EXPECT_EQ(text, "dflt");
}

// Each refusal must return 0 and leave the path as it was. The listing at the end covers them all,
// and it holds no lock files, so a refused write must not leave one of those behind either.
TEST(ProfileStringWrite, RefusesWhatIsNotAWritableRegularFile) {
    TempFolder folder;
    // A folder at the path.
    const std::string directory = folder.File("folder.ini");
    ASSERT_EQ(mkdir(directory.c_str(), 0755), 0);
    EXPECT_EQ(WritePrivateProfileStringA("gridwhirl", "resolution", "064", directory.c_str()), 0);
    EXPECT_TRUE(FolderEntries(directory).empty());

    // A FIFO at the path: refused at once, not opened for writing.
    const std::string fifo = folder.File("fifo.ini");
    // Opening a FIFO for writing blocks until a reader comes, so the writer has to check the file
    // type before such an open.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    EXPECT_EQ(WritePrivateProfileStringA("gridwhirl", "resolution", "064", fifo.c_str()), 0);

    // A read-only file (for root too, as the read-only attribute on Windows).
    const std::string readOnly = folder.File("readonly.ini");
    const std::string text = "[gridwhirl]\r\nresolution=064\r\n";
    WriteBytes(readOnly, text);
    // Root may open a 0444 file for writing, so a failed open cannot be relied on to refuse it;
    // the mode bits themselves have to be looked at.
    ASSERT_EQ(chmod(readOnly.c_str(), 0444), 0);
    EXPECT_EQ(WritePrivateProfileStringA("gridwhirl", "resolution", "128", readOnly.c_str()), 0);
    // Adding a key must be refused just like changing one, as the two take different edits.
    EXPECT_EQ(WritePrivateProfileStringA("gridwhirl", "fadeout", "032", readOnly.c_str()), 0);
    EXPECT_EQ(ReadBytes(readOnly), text);

    // A missing folder is not created.
    const std::string missing = folder.File("missing/player.ini");
    EXPECT_EQ(WritePrivateProfileStringA("gridwhirl", "resolution", "064", missing.c_str()), 0);
    EXPECT_FALSE(Exists(folder.File("missing")));

    EXPECT_EQ(FolderEntries(folder.Path()),
              (std::vector<std::string>{"fifo.ini", "folder.ini", "readonly.ini"}))
        << "a temporary file was left behind";
}

// A writer that cannot read the old text cannot keep the other sections, so it must refuse and not
// start from an empty file. The check runs as an ordinary user, because root can read the file
// whatever its mode.
TEST(ProfileStringWrite, UnreadableFileGivesDefaultsAndIsNotWritten) {
    TempFolder folder;
    // Lets the unprivileged child create and rename files here. A refusal then comes from the
    // unreadable file and not from the folder's own permissions.
    ASSERT_EQ(chmod(folder.Path().c_str(), 0777), 0);
    const std::string path = folder.File("player.ini");
    const std::string text = "[gridwhirl]\nresolution=064\n";
    WriteBytes(path, text);
    // As root, the file stays root's with 0600, which shuts out the child once it has changed
    // user. Otherwise the owner itself loses the right to read but keeps the right to write, so
    // opening for writing alone would succeed.
    ASSERT_EQ(chmod(path.c_str(), geteuid() == 0 ? 0600 : 0200), 0);  // root's own; or write-only
    // The change of user happens in a child process, so the later tests keep their rights. The
    // child reports by the text it returns: empty for success, otherwise a message that the parent
    // prints with the exit code.
    const auto outcome = RunInChild([&]() -> std::string {
        settings_test::DropToNobodyOrSkip(folder.Path());
        char buffer[kSettingsBufferSize];
        GetPrivateProfileStringA("gridwhirl", "resolution", "32", buffer, sizeof buffer, path.c_str());
        if (std::string(buffer) != "32") return "read gave '" + std::string(buffer) + "', not the default";
        if (WritePrivateProfileStringA("gridwhirl", "resolution", "128", path.c_str()) != 0) {
            return "the write into an unreadable file reported success";
        }
        return "";
    });
    // The child can only signal a skip through its exit code; GTEST_SKIP has to be called in the
    // parent, where the test is running.
    if (outcome.exited && outcome.exitCode == settings_test::kChildSkipped) {
        GTEST_SKIP() << "cannot run as an ordinary user that reaches " << folder.Path();
    }
    EXPECT_TRUE(outcome.exited) << "signal " << outcome.signal;
    EXPECT_EQ(outcome.exitCode, 0) << outcome.message;
    // Back in the parent, the file is made readable again so that its bytes can be compared, which
    // matters after the 0200 case.
    chmod(path.c_str(), 0600);
    EXPECT_EQ(ReadBytes(path), text);
    EXPECT_EQ(FolderEntries(folder.Path()), std::vector<std::string>{"player.ini"});
}

// Refuses names and values that would read back as something else. As each call must change
// nothing, one comparison of the file at the end covers them all.
TEST(ProfileStringWrite, RefusesTextTheFileCannotHold) {
    TempFolder folder;
    const std::string path = folder.File("player.ini");
    const std::string text = "[gridwhirl]\nresolution=064\n";
    WriteBytes(path, text);
    // Written out, this value would end its line early and start a section [x] on the next.
    EXPECT_EQ(WritePrivateProfileStringA("gridwhirl", "resolution", "1\n[x]", path.c_str()), 0);
    EXPECT_EQ(WritePrivateProfileStringA("gridwhirl", "resolution", "1\r2", path.c_str()), 0);
    // The line a=b=1 would read back as key a with value b=1, since the first '=' ends the key.
    EXPECT_EQ(WritePrivateProfileStringA("gridwhirl", "a=b", "1", path.c_str()), 0);
    // Blanks around a key are ignored on reading, so a key made of blanks alone would have no name
    // left to find.
    EXPECT_EQ(WritePrivateProfileStringA("gridwhirl", " ", "1", path.c_str()), 0);
    // A line that starts with ';' is a comment, so the key could never be read again.
    EXPECT_EQ(WritePrivateProfileStringA("gridwhirl", ";x", "1", path.c_str()), 0);
    // The ']' would close the header early and leave a section named "grid".
    EXPECT_EQ(WritePrivateProfileStringA("grid]whirl", "x", "1", path.c_str()), 0);
    EXPECT_EQ(WritePrivateProfileStringA("grid\nwhirl", "x", "1", path.c_str()), 0);
    // Null arguments (Windows would delete a key or section; we do nothing).
    EXPECT_EQ(WritePrivateProfileStringA(nullptr, "x", "1", path.c_str()), 0);
    EXPECT_EQ(WritePrivateProfileStringA("gridwhirl", nullptr, "1", path.c_str()), 0);
    EXPECT_EQ(WritePrivateProfileStringA("gridwhirl", "resolution", nullptr, path.c_str()), 0);
    EXPECT_EQ(WritePrivateProfileStringA("gridwhirl", "resolution", "1", nullptr), 0);
    EXPECT_EQ(WritePrivateProfileStringA("gridwhirl", "resolution", "1", ""), 0);
    EXPECT_EQ(ReadBytes(path), text);
    // A refusal over the arguments leaves no lock file beside the data.
    EXPECT_EQ(FolderEntries(folder.Path()), std::vector<std::string>{"player.ini"});
}

}  // namespace
