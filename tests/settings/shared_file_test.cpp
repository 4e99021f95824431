// The settings file as other programs share it: writers in other processes
// at the same time, a program that holds the lock, hard links, attributes
// and ACLs, files this layer must not edit (UTF-16, UTF-32), very long
// names, and what killed saves left behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "plugin/plugin.h"
#include "plugin_state/plugin_state.h"
#include "settings_file/profile_string.h"
#include "tests/settings/settings_test_support.h"

namespace {

using namespace std::string_literals;
using settings_test::CurrentSettings;
using settings_test::Escaped;
using settings_test::FolderEntries;
using settings_test::ReadBytes;
using settings_test::RunInChild;
using settings_test::SetSettings;
using settings_test::Settings;
using settings_test::TempFolder;
using settings_test::WriteBytes;

// An absent key comes back as "(missing)", so a lost key cannot pass for any number a test
// expects.
std::string Read(const char* section, const char* key, const std::string& path) {
    char buffer[128];
    GetPrivateProfileStringA(section, key, "(missing)", buffer, sizeof buffer, path.c_str());
    return buffer;
}

// Starts body in a child that ends with its result as exit code (0: all held).
pid_t StartWriter(const std::function<int()>& body) {
    // The child works on a copy of the parent's memory, so a SetSettings in body leaves the
    // parent's gState as it was. It must end in _exit: if it returned into the test, its copy of
    // TempFolder would delete the folder the parent still uses.
    const pid_t child = fork();
    if (child == 0) _exit(body());
    return child;
}

// Also reaps the child, so its pid no longer belongs to a process once this returns.
int ExitCodeOf(pid_t child) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // A child killed by a signal gives 128 plus the signal number, for example 137 for SIGKILL
    // (9), so it cannot be taken for the 0 of a child that held.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// ---------------------------------------------------------------------------
// Writers at the same time
// ---------------------------------------------------------------------------

TEST(SharedFile, ConcurrentWritersLoseNoKey) {
    // Three programs, each adding a key of its own section per save, and the
    // plug-in saving its settings, all in a loop on one file that starts out
    // holding the player's settings. A lost update would drop keys.
    TempFolder folder;
    const std::string path = folder.File("player.ini");
    const std::string player = "; the player's\r\n[player]\r\nvolume=80\r\n\r\n";
    WriteBytes(path, player);
    constexpr int kWriters = 3;
    constexpr int kSavesEach = 150;
    // Differs from kDefaultSettings in the three numbers and in five of the six flags, so a load
    // that fell back to the defaults would not match it.
    constexpr Settings kLast = {128, 0, 255, {0, 1, 0, 1, 0, 1}};

    std::vector<pid_t> children;
    for (int writer = 0; writer < kWriters; ++writer) {
        children.push_back(StartWriter([&, writer] {
            const std::string section = "writer" + std::to_string(writer);
            for (int i = 0; i < kSavesEach; ++i) {
                const std::string key = "key" + std::to_string(i);
                // Values stay apart between writers because kSavesEach is below 1000: writer 0
                // uses 0 to 149, writer 2 uses 2000 to 2149. A value that landed in another
                // writer's section therefore counts as lost.
                const std::string value = std::to_string(writer * 1000 + i);
                const std::string count = std::to_string(i + 1);
                // Each save adds one key and overwrites "count", so both ways of changing a
                // section run under contention. The last save, with i = 149, leaves count=150. The
                // entries point into the strings above, which must live until the call returns.
                const ProfileString strings[] = {{key.c_str(), value.c_str()}, {"count", count.c_str()}};
                if (WriteProfileStrings(section.c_str(), strings, 2, path.c_str()) == 0) return 1;
            }
            return 0;
        }));
    }
    children.push_back(StartWriter([&] {
        for (int i = 0; i < kSavesEach; ++i) {
            // The values change on each round: resolution runs from 2 to 121 and starts again at i
            // = 120, multiplier from 0 to 99, fadeout from 0 to 148. Round 149 stores kLast, the
            // one state the parent can predict.
            SetSettings(i == kSavesEach - 1 ? kLast : Settings{2 + i % 120, i % 100, i, {i & 1, 1, 0, 1, 0, 1}});
            // The result is not checked, because VisSaveSettings returns 1 even when nothing could
            // be written. A lost save shows when the parent loads the file and compares it with
            // kLast.
            VisSaveSettings(path.c_str());
        }
        return 0;
    }));
    // All writers must have ended before the file is read. EXPECT rather than ASSERT keeps the
    // loop going after a failure, so that the remaining children are still waited for.
    for (const pid_t child : children) EXPECT_EQ(ExitCodeOf(child), 0) << "a save reported failure";

    const std::string bytes = ReadBytes(path);
    // The player's text must still be the very start of the file, byte for byte, with the new
    // sections after it.
    EXPECT_EQ(bytes.substr(0, player.size()), player) << "the player's lines changed";
    // Counted instead of expected one by one, so that a broken lock gives one message and not up
    // to 450.
    int lost = 0;
    for (int writer = 0; writer < kWriters; ++writer) {
        const std::string section = "writer" + std::to_string(writer);
        EXPECT_EQ(Read(section.c_str(), "count", path), std::to_string(kSavesEach));
        for (int i = 0; i < kSavesEach; ++i) {
            const std::string key = "key" + std::to_string(i);
            if (Read(section.c_str(), key.c_str(), path) != std::to_string(writer * 1000 + i)) ++lost;
        }
    }
    EXPECT_EQ(lost, 0) << "of " << kWriters * kSavesEach << " keys";
    // The settings were set in a child, so this process has to get them from the file. The reset
    // keeps values left by an earlier test from passing for loaded ones.
    ResetPluginState();
    VisLoadSettings(path.c_str());
    EXPECT_EQ(CurrentSettings(), kLast);
    // The lock file stays after the last save; a temporary file must not.
    EXPECT_EQ(FolderEntries(folder.Path()), (std::vector<std::string>{"player.ini", "player.ini.lock"}));
}

TEST(SharedFile, SaveWaitsForAProgramThatHoldsTheLock) {
    // Another program takes part as the README says: it locks
    // "<file>.lock", rewrites the file, unlocks. Our save waits for it and
    // then builds on what it wrote.
    TempFolder folder;
    const std::string path = folder.File("player.ini");
    WriteBytes(path, "[player]\nvolume=80\n");
    // The lock is taken on a file beside player.ini, so it stays valid for all who wait on it even
    // when a save puts a new file in place of player.ini.
    const int lock = open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);

    const pid_t saver = StartWriter([&] {
        SetSettings(settings_test::kDefaultSettings);
        VisSaveSettings(path.c_str());
        return 0;
    });
    // Gives the saver time to reach the lock, so that a save which ignored it would show in the
    // bytes compared next.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(ReadBytes(path), "[player]\nvolume=80\n") << "the save did not wait for the lock";
    // Written while the lock is still held. A save that had read the file before it got the lock
    // would bring back volume=80 and drop the skin line.
    WriteBytes(path, "[player]\nvolume=20\nskin=dark\n");
    // The explicit unlock is needed: a flock belongs to the open file description, which the
    // forked saver shares through its inherited descriptor. Closing only the parent's descriptor
    // would leave the lock held, and the saver would wait for itself forever.
    ASSERT_EQ(flock(lock, LOCK_UN), 0);
    close(lock);
    EXPECT_EQ(ExitCodeOf(saver), 0);
    // The defaults 32, 10, 32 and flags 1, 1, 1, 0, 1, 0 are written with fixed widths, as 032,
    // 10, 032 and 111010. The new section takes the "\n" line ends of the file.
    EXPECT_EQ(ReadBytes(path),
              "[player]\nvolume=20\nskin=dark\n[gridwhirl]\nresolution=032\nmultiplier=10\nfadeout=032\n"
              "prefs=111010\n");
}

// ---------------------------------------------------------------------------
// What the file is: links, attributes, ACLs
// ---------------------------------------------------------------------------

TEST(SharedFile, HardLinkedFileIsEditedInPlace) {
    TempFolder folder;
    const std::string path = folder.File("player.ini");
    const std::string other = folder.File("backup-name.ini");
    WriteBytes(path, "[gridwhirl]\r\nresolution=064\r\n[player]\r\nx=1\r\n");
    // Both names now lead to one inode. A save that renamed a new file over path would leave the
    // old contents under the other name.
    ASSERT_EQ(link(path.c_str(), other.c_str()), 0);
    struct stat before;
    ASSERT_EQ(stat(path.c_str(), &before), 0);

    // One save at the upper end of the values and one at the lower end. The first makes the file
    // longer, since three of the four keys are missing; the second overwrites values of equal
    // width.
    for (const Settings& settings : {Settings{128, 99, 255, {1, 1, 1, 1, 1, 1}}, Settings{2, 0, 0, {0, 0, 0, 0, 0, 0}}}) {
        SetSettings(settings);
        VisSaveSettings(path.c_str());
        struct stat after;
        ASSERT_EQ(stat(path.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino) << "the save split the file from its other name";
        EXPECT_EQ(after.st_nlink, 2u);
        EXPECT_EQ(ReadBytes(other), ReadBytes(path));
        ResetPluginState();
        VisLoadSettings(other.c_str());
        EXPECT_EQ(CurrentSettings(), settings);
    }
    // The resolution line is changed where it stood, and the three missing keys go to the end of
    // their section, before [player], with the file's CRLF line ends.
    EXPECT_EQ(ReadBytes(path),
              "[gridwhirl]\r\nresolution=002\r\nmultiplier=00\r\nfadeout=000\r\nprefs=000000\r\n[player]\r\nx=1\r\n");
}

// A POSIX ACL as the kernel stores it in system.posix_acl_access: version 2,
// then (tag, permissions, id) entries in tag order.
std::string AccessAcl(uint32_t extraUser) {
    std::string acl;
    // Appends the low byte first, as the stored format wants on any machine: put(2, 4) gives 02 00
    // 00 00, and the user id 4242 (0x1092) gives 92 10 00 00.
    const auto put = [&acl](uint32_t value, size_t bytes) {
        for (size_t i = 0; i < bytes; ++i) acl += static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    put(2, 4);
    const uint32_t kUndefined = 0xFFFFFFFF;
    // Only the second entry names a user, so only it carries a real id. The permissions 6, 4 and 0
    // agree with the mode 0640 that the test sets, so adding the ACL does not change the mode
    // checked after the save. The whole value is 4 + 5 * 8 = 44 bytes.
    const struct {
        uint16_t tag;
        uint16_t permissions;
        uint32_t id;
    } entries[] = {{0x01, 6, kUndefined}, {0x02, 4, extraUser}, {0x04, 4, kUndefined}, {0x10, 4, kUndefined},
                   {0x20, 0, kUndefined}};
    for (const auto& entry : entries) {
        put(entry.tag, 2);
        put(entry.permissions, 2);
        put(entry.id, 4);
    }
    return acl;
}

// The length comes from getxattr and not from a terminator, since an ACL is full of zero bytes. A
// failed read gives "(none)", which matches neither of the expected values.
std::string Attribute(const std::string& path, const char* name) {
    char value[1024];
    const ssize_t size = getxattr(path.c_str(), name, value, sizeof value);
    return size >= 0 ? std::string(value, static_cast<size_t>(size)) : "(none)";
}

TEST(SharedFile, ReplacementKeepsAttributesAndAcl) {
    TempFolder folder;
    const std::string path = folder.File("player.ini");
    WriteBytes(path, "[gridwhirl]\nresolution=064\n");
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    const std::string acl = AccessAcl(4242);
    // The two attributes are tried separately, because a file system may take one and refuse the
    // other. Each is checked later only if it was set here, and the test is skipped only when both
    // were refused.
    const bool hasAcl = setxattr(path.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) == 0;
    const bool hasUserAttribute = setxattr(path.c_str(), "user.origin", "player", 6, 0) == 0;
    if (!hasAcl && !hasUserAttribute) GTEST_SKIP() << "the test folder's file system takes no extended attributes";

    // A file created to replace the old one starts with none of these, so mode, ACL and attribute
    // survive only if the save carries them over.
    EXPECT_NE(WritePrivateProfileStringA("gridwhirl", "resolution", "128", path.c_str()), 0);
    EXPECT_EQ(ReadBytes(path), "[gridwhirl]\nresolution=128\n");
    struct stat status;
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    if (hasAcl) {
        EXPECT_EQ(Attribute(path, "system.posix_acl_access"), acl) << "the ACL was lost";
    }
    if (hasUserAttribute) {
        EXPECT_EQ(Attribute(path, "user.origin"), "player");
    }
}

// ---------------------------------------------------------------------------
// Files that are not edited
// ---------------------------------------------------------------------------

TEST(SharedFile, UnicodeFilesAreRefusedAndKept) {
    struct Case {
        const char* name;
        std::string text;
    };
    // The s suffix keeps the zero bytes; as plain C strings these texts would end at the first
    // one, and UTF-32BE would be empty. UTF-32LE begins with the same two bytes, FF FE, as
    // UTF-16LE.
    const Case cases[] = {
        {"UTF-16LE", "\xFF\xFE[\0g\0]\0\r\0\n\0"s},
        {"UTF-16BE", "\xFE\xFF\0[\0g\0]\0\r\0\n"s},
        {"UTF-32LE", "\xFF\xFE\0\0[\0\0\0]\0\0\0"s},
        {"UTF-32BE", "\0\0\xFE\xFF\0\0\0[\0\0\0]"s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const std::string path = folder.File("player.ini");
        WriteBytes(path, c.text);
        const ProfileString strings[] = {{"resolution", "064"}, {"prefs", "111010"}};
        const ProfileWriteOutcome outcome = WriteProfileStringsExplained("gridwhirl", strings, 2, path.c_str());
        ASSERT_NE(outcome.problem, nullptr);
        EXPECT_NE(std::strstr(outcome.problem, "UTF-"), nullptr) << outcome.problem;
        EXPECT_EQ(ReadBytes(path), c.text) << Escaped(ReadBytes(path));
        SetSettings({128, 0, 255, {0, 1, 0, 1, 0, 1}});
        // The plug-in's save reports 1 although it refuses the file, so only the unchanged bytes
        // show the refusal.
        EXPECT_EQ(VisSaveSettings(path.c_str()), 1);
        EXPECT_EQ(ReadBytes(path), c.text);
    }
}

TEST(SharedFile, ReasonsForAFailedSave) {
    TempFolder folder;
    const std::string a = folder.File("a.ini");
    const std::string b = folder.File("b.ini");
    // The targets are relative to the folder, so a.ini leads to b.ini and back without end.
    ASSERT_EQ(symlink("b.ini", a.c_str()), 0);
    ASSERT_EQ(symlink("a.ini", b.c_str()), 0);
    const std::string readOnly = folder.File("readonly.ini");
    WriteBytes(readOnly, "[x]\n");
    ASSERT_EQ(chmod(readOnly.c_str(), 0444), 0);
    struct Case {
        std::string path;
        const char* reasonHolds;
    };
    // The last path lies in a folder that does not exist, so not even the lock file can be made
    // there, and the reason names that file.
    const Case cases[] = {
        {a, "loop of symbolic links"},
        {folder.Path(), "not a regular file"},
        {readOnly, "read-only"},
        {folder.File("missing/player.ini"), "lock file"},
    };
    const ProfileString string = {"resolution", "064"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const ProfileWriteOutcome written = WriteProfileStringsExplained("gridwhirl", &string, 1, c.path.c_str());
        ASSERT_NE(written.problem, nullptr);
        EXPECT_NE(std::strstr(written.problem, c.reasonHolds), nullptr) << written.problem;
        // The check made without saving must give the same reason, word for word, as the save that
        // failed.
        const ProfileWriteOutcome checked = ProfileWriteProblem(c.path.c_str());
        ASSERT_NE(checked.problem, nullptr) << "the check before a save finds no problem";
        EXPECT_STREQ(checked.problem, written.problem);
    }
    // A file that does not exist yet is no problem as long as its folder can take it, and asking
    // must not create it.
    EXPECT_EQ(ProfileWriteProblem(folder.File("new.ini").c_str()).problem, nullptr);
    EXPECT_FALSE(settings_test::Exists(folder.File("new.ini"))) << "the check wrote the file";
}

// ---------------------------------------------------------------------------
// Names and leftovers
// ---------------------------------------------------------------------------

TEST(SharedFile, LongestLegalNamesSave) {
    // The temporary name must not push a legal name past the 255-byte limit.
    for (const size_t length : {200u, 230u, 231u, 250u, 255u}) {
        SCOPED_TRACE(length);
        TempFolder folder;
        // The four characters of ".ini" count towards the length: 255 means 251 times 'n' plus the
        // ending.
        const std::string name = std::string(length - 4, 'n') + ".ini";
        const std::string path = folder.File(name);
        WriteBytes(path, "[player]\nx=1\n");
        SetSettings(settings_test::kDefaultSettings);
        const ProfileString string = {"resolution", "064"};
        const ProfileWriteOutcome outcome = WriteProfileStringsExplained("gridwhirl", &string, 1, path.c_str());
        EXPECT_EQ(outcome.problem, nullptr) << outcome.problem << ": " << std::strerror(outcome.error);
        EXPECT_EQ(ReadBytes(path), "[player]\nx=1\n[gridwhirl]\nresolution=064\n");
        const std::vector<std::string> entries = FolderEntries(folder.Path());
        ASSERT_EQ(entries.size(), 2u) << "a temporary file was left, or no lock file made";
        // Which name sorts first depends on the length. At 200 the lock name is the file name plus
        // ".lock" and comes second; at 255 it is cut after 250 times 'n', and its '.' sorts before
        // the next 'n' of the file name.
        const std::string lockName = entries[0] == name ? entries[1] : entries[0];
        EXPECT_TRUE(lockName.ends_with(".lock")) << lockName;
        EXPECT_LE(lockName.size(), 255u);
        // ".lock" takes 5 of the 255 bytes, so at most 250 bytes of the file name fit before it.
        // Names up to 250 bytes must appear whole, longer ones as their first 250.
        EXPECT_EQ(lockName.substr(0, std::min<size_t>(length, 250)), name.substr(0, std::min<size_t>(length, 250)));
    }
}

TEST(SharedFile, SaveRemovesTemporaryFilesOfDeadSavesOnly) {
    TempFolder folder;
    const std::string path = folder.File("player.ini");
    WriteBytes(path, "[player]\nx=1\n");
    // A pid that is surely gone: a child that has ended and been waited for.
    const pid_t dead = StartWriter([] { return 0; });
    ASSERT_EQ(ExitCodeOf(dead), 0);
    // Two forms of temporary name, both with the pid right after the file name; a save must
    // recognise either as left by a dead process.
    const std::string deadNew = ".player.ini." + std::to_string(dead) + ".0badf00d.tmp";
    const std::string deadOld = ".player.ini." + std::to_string(dead) + ".3.1f2e3d.tmp";
    // The parent of the test process is still running, so this file may belong to a save in
    // progress and must stay.
    const std::string alive = ".player.ini." + std::to_string(getppid()) + ".0badf00d.tmp";
    const std::string otherFile = ".other.ini." + std::to_string(dead) + ".0badf00d.tmp";
    const std::string notOurs = ".player.ini.backup.tmp";
    for (const std::string& name : {deadNew, deadOld, alive, otherFile, notOurs}) {
        WriteBytes(folder.File(name), std::string(1000, 'x'));
    }
    SetSettings(settings_test::kDefaultSettings);
    VisSaveSettings(path.c_str());
    // Only the two files with the dead pid are gone. The live pid, the other file's name and the
    // name without a pid each protect their file. Sorted because FolderEntries returns sorted
    // names.
    std::vector<std::string> expected = {alive, otherFile, notOurs, "player.ini", "player.ini.lock"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(FolderEntries(folder.Path()), expected);
}

}  // namespace
