// Faults during a save: the process killed at random moments, a file size
// limit, a read-only folder, a full filesystem. What holds after each:
// every byte of the file outside the four values is as it was, the four keys
// hold all their old values or all their new ones (a save is one step), the
// file loads, the plug-in did not crash, and once a save has run again no
// temporary file is left.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "plugin/plugin.h"
#include "plugin_state/settings.h"
#include "plugin_state/plugin_state.h"
#include "settings_file/profile_string.h"
#include "tests/settings/settings_test_support.h"

namespace {

using settings_test::CurrentSettings;
using settings_test::Escaped;
using settings_test::FolderEntries;
using settings_test::ReadBytes;
using settings_test::RunInChild;
using settings_test::SetSettings;
using settings_test::Settings;
using settings_test::TempFolder;
using settings_test::WriteBytes;

// ---------------------------------------------------------------------------
// The shared file and its two settings
// ---------------------------------------------------------------------------

constexpr size_t kKeyCount = 4;
constexpr const char* kKeys[kKeyCount] = {"resolution", "multiplier", "fadeout", "prefs"};
using Values = std::array<std::string, kKeyCount>;  // the four value texts, in save order

// The settings before the fault and the ones being saved; same text lengths,
// different in every key.
constexpr Settings kOld = {64, 5, 100, {0, 1, 0, 1, 0, 1}};
constexpr Settings kNew = {128, 99, 255, {1, 0, 1, 0, 1, 0}};
const Values kOldValues = {"064", "05", "100", "010101"};
const Values kNewValues = {"128", "99", "255", "101010"};

// The player's file: other sections before and after ours, comments, blank
// lines, CRLF endings, fillerLines lines of another plug-in's, and a last
// line without an ending.
std::string SharedFile(const Values& values, int fillerLines) {
    std::string text =
        "; shared by the player and its plug-ins\r\n"
        "[player]\r\n"
        "volume=80\r\n"
        "skin = classic\r\n"
        "\r\n"
        "[gridwhirl]\r\n";
    for (size_t i = 0; i < kKeyCount; ++i) text += std::string(kKeys[i]) + "=" + values[i] + "\r\n";
    text += "\r\n[other plugin]\r\n";
    for (int i = 0; i < fillerLines; ++i) {
        text += "entry" + std::to_string(i) + " = some value the other plug-in keeps, line " +
                std::to_string(i) + "\r\n";
    }
    text += "; the end, without a line ending";
    return text;
}


// "" when bytes is one of the files; else what is wrong.
std::string CheckOneOf(const std::string& bytes, const std::vector<std::string>& files) {
    if (std::find(files.begin(), files.end(), bytes) != files.end()) return "";
    const std::string head = bytes.substr(0, 400);
    return "the file is neither the old one nor the new one (" + std::to_string(bytes.size()) +
           " bytes), starting: " + Escaped(head);
}

// "" when the file loads to the old settings or the new ones; else what is
// wrong.
std::string CheckLoadsOldOrNew(const std::string& path) {
    SetSettings({7, 7, 7, {5, 5, 5, 5, 5, 5}});
    VisLoadSettings(path.c_str());
    const Settings loaded = CurrentSettings();
    if (loaded == kOld || loaded == kNew) return "";
    std::ostringstream message;
    message << "loaded " << loaded;
    return message.str();
}

// Temporary files of a save into a file called name: ".name.<...>.tmp".
bool IsTemporaryOf(const std::string& entry, const std::string& name) {
    const std::string prefix = "." + name + ".";
    return entry.size() > prefix.size() + 4 && entry.compare(0, prefix.size(), prefix) == 0 &&
           entry.compare(entry.size() - 4, 4, ".tmp") == 0;
}

class SaveFault : public testing::Test {
protected:
    void SetUp() override {
        ResetPluginState();
        ASSERT_TRUE(folder_.Created());
    }
    void TearDown() override { ResetPluginState(); }

    TempFolder folder_;
};

// ---------------------------------------------------------------------------
// Killed mid-save
// ---------------------------------------------------------------------------

TEST_F(SaveFault, KilledAtRandomMomentsDuringRepeatedSaves) {
    constexpr int kFillerLines = 2000;  // about 150 KB, so that a kill often lands mid-write
    constexpr int kKills = 150;
    constexpr unsigned kSeed = 20240611;
    const std::string path = folder_.File("player.ini");
    WriteBytes(path, SharedFile(kOldValues, kFillerLines));

    const std::vector<std::string> valid = {SharedFile(kOldValues, kFillerLines),
                                            SharedFile(kNewValues, kFillerLines)};
    std::mt19937 random(kSeed);
    std::uniform_int_distribution<int> delayUs(0, 20000);
    int changedFiles = 0;
    int killsMidWrite = 0;
    for (int round = 0; round < kKills; ++round) {
        SCOPED_TRACE("kill " + std::to_string(round) + " of seed " + std::to_string(kSeed));
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Save the new settings and the old ones in turn until killed.
            for (unsigned save = 0;; ++save) {
                SetSettings(save % 2 == 0 ? kNew : kOld);
                VisSaveSettings(path.c_str());
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(delayUs(random)));
        ASSERT_EQ(kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "the saving child ended by itself: status " << status;

        const std::string bytes = ReadBytes(path);
        ASSERT_EQ(CheckOneOf(bytes, valid), "");
        ASSERT_EQ(CheckLoadsOldOrNew(path), "");
        if (bytes != valid[0]) ++changedFiles;
        // Only the save just killed can have left a file: every save removes
        // what earlier killed ones left.
        int temporaries = 0;
        for (const std::string& entry : FolderEntries(folder_.Path())) {
            if (entry == "player.ini" || entry == "player.ini.lock") continue;
            ASSERT_TRUE(IsTemporaryOf(entry, "player.ini")) << "unexpected file " << entry;
            ++temporaries;
        }
        ASSERT_LE(temporaries, 1) << "the temporary files of earlier killed saves are still there";
        killsMidWrite += temporaries;
    }
    // The next save, by a process of its own, tidies up after the last kill.
    const auto outcome = RunInChild([&]() -> std::string {
        SetSettings(kNew);
        VisSaveSettings(path.c_str());
        return "";
    });
    ASSERT_TRUE(outcome.exited);
    EXPECT_EQ(ReadBytes(path), valid[1]);
    EXPECT_EQ(FolderEntries(folder_.Path()), (std::vector<std::string>{"player.ini", "player.ini.lock"}))
        << "the next save left stray files behind";
    // Not asserted (timing differs from disk to disk), but shown: how many
    // kills found a changed file, and how many landed mid-write.
    RecordProperty("changed_files", changedFiles);
    RecordProperty("kills_mid_write", killsMidWrite);
    std::printf("%d of %d kills found a changed file; %d left a temporary file behind\n",
                changedFiles, kKills, killsMidWrite);
}

// ---------------------------------------------------------------------------
// File size limit
// ---------------------------------------------------------------------------

TEST_F(SaveFault, FileSizeLimitLeavesTheOldFileOrTheNew) {
    // Our section holds only "resolution" at first, so the save grows the
    // file by three lines: under a limit, it goes through exactly when the
    // whole new file fits, and otherwise changes nothing at all.
    constexpr int kFillerLines = 50;
    std::string old = SharedFile(kOldValues, kFillerLines);
    for (const char* key : {"multiplier=05\r\n", "fadeout=100\r\n", "prefs=010101\r\n"}) {
        old.erase(old.find(key), std::strlen(key));
    }
    const std::string saved = SharedFile(kNewValues, kFillerLines);
    std::vector<rlim_t> limits = {0, 1, 4096, old.size() - 1, old.size(), saved.size() - 1, saved.size()};
    for (rlim_t grown = old.size() + 10; grown < saved.size(); grown += 10) limits.push_back(grown);

    const std::string path = folder_.File("player.ini");
    for (const rlim_t limit : limits) {
        const bool fits = saved.size() <= limit;
        SCOPED_TRACE("limit " + std::to_string(limit) + " bytes, new file " + std::to_string(saved.size()));
        WriteBytes(path, old);

        const auto outcome = RunInChild([&]() -> std::string {
            // Ignored, so that the write past the limit fails with EFBIG
            // (after a short write) instead of killing the process.
            signal(SIGXFSZ, SIG_IGN);
            const struct rlimit rl = {limit, limit};
            if (setrlimit(RLIMIT_FSIZE, &rl) != 0) return "setrlimit failed";
            SetSettings(kNew);
            if (VisSaveSettings(path.c_str()) != 1) return "VisSaveSettings did not return 1";
            return "";
        });
        ASSERT_TRUE(outcome.exited) << "the saving child died of signal " << outcome.signal;
        EXPECT_EQ(outcome.exitCode, 0) << outcome.message;
        const std::string bytes = ReadBytes(path);
        EXPECT_EQ(bytes, fits ? saved : old) << "got " << Escaped(bytes.substr(0, 300));
        EXPECT_EQ(FolderEntries(folder_.Path()), (std::vector<std::string>{"player.ini", "player.ini.lock"}))
            << "a failed write left its temporary file";
        ResetPluginState();
        VisLoadSettings(path.c_str());
        EXPECT_EQ(CurrentSettings(), fits ? kNew : (Settings{kOld.resolution, 10, 32, {1, 1, 1, 0, 1, 0}}));
    }
}

TEST_F(SaveFault, FileSizeLimitSignalKillsMidWriteAndTheOldFileStays) {
    // With SIGXFSZ at its default the write past the limit ends the process
    // then and there: the temporary file stays behind, the file does not
    // change, and the next save removes the temporary file.
    const std::string path = folder_.File("player.ini");
    const std::string old = SharedFile(kOldValues, 50);
    WriteBytes(path, old);
    const auto outcome = RunInChild([&]() -> std::string {
        signal(SIGXFSZ, SIG_DFL);
        const rlim_t limit = old.size() / 2;
        const struct rlimit rl = {limit, limit};
        if (setrlimit(RLIMIT_FSIZE, &rl) != 0) return "setrlimit failed";
        SetSettings(kNew);
        VisSaveSettings(path.c_str());
        return "the save past the limit did not raise SIGXFSZ";
    });
    EXPECT_FALSE(outcome.exited) << outcome.message;
    EXPECT_EQ(outcome.signal, SIGXFSZ);
    EXPECT_EQ(ReadBytes(path), old);
    EXPECT_EQ(CheckLoadsOldOrNew(path), "");
    EXPECT_EQ(FolderEntries(folder_.Path()).size(), 3u) << "no temporary file beside the file and its lock";

    SetSettings(kNew);
    VisSaveSettings(path.c_str());
    EXPECT_EQ(ReadBytes(path), SharedFile(kNewValues, 50));
    EXPECT_EQ(FolderEntries(folder_.Path()), (std::vector<std::string>{"player.ini", "player.ini.lock"}));
}

// ---------------------------------------------------------------------------
// Read-only folder
// ---------------------------------------------------------------------------

TEST_F(SaveFault, ReadOnlyFolderChangesNothing) {
    // Root passes every permission check, so the saving child runs as nobody.
    const std::string inner = folder_.File("ro");
    const std::string path = inner + "/player.ini";
    const std::string old = SharedFile(kOldValues, 20);
    ASSERT_EQ(chmod(folder_.Path().c_str(), 0755), 0);
    ASSERT_EQ(mkdir(inner.c_str(), 0755), 0);
    WriteBytes(path, old);
    if (geteuid() == 0) {
        ASSERT_EQ(chown(inner.c_str(), settings_test::kNobodyId, settings_test::kNobodyId), 0);
        ASSERT_EQ(chown(path.c_str(), settings_test::kNobodyId, settings_test::kNobodyId), 0);
    }
    const auto saveAsUser = [&]() -> std::string {
        settings_test::DropToNobodyOrSkip(inner);
        SetSettings(kNew);
        if (VisSaveSettings(path.c_str()) != 1) return "VisSaveSettings did not return 1";
        return "";
    };

    ASSERT_EQ(chmod(inner.c_str(), 0555), 0);
    auto outcome = RunInChild(saveAsUser);
    if (outcome.exited && outcome.exitCode == settings_test::kChildSkipped) {
        GTEST_SKIP() << "cannot run as an ordinary user that reaches " << inner;
    }
    ASSERT_TRUE(outcome.exited) << "the saving child died of signal " << outcome.signal;
    ASSERT_EQ(outcome.exitCode, 0) << outcome.message;
    EXPECT_EQ(ReadBytes(path), old) << "the file (writable itself) changed in a read-only folder";
    EXPECT_EQ(FolderEntries(inner), std::vector<std::string>{"player.ini"});

    // The same save with the folder writable again goes through: it was the folder.
    ASSERT_EQ(chmod(inner.c_str(), 0755), 0);
    outcome = RunInChild(saveAsUser);
    ASSERT_TRUE(outcome.exited);
    ASSERT_EQ(outcome.exitCode, 0) << outcome.message;
    EXPECT_EQ(ReadBytes(path), SharedFile(kNewValues, 20));
    EXPECT_EQ(FolderEntries(inner), (std::vector<std::string>{"player.ini", "player.ini.lock"}));
}

// ---------------------------------------------------------------------------
// Full filesystem
// ---------------------------------------------------------------------------

// Fills the filesystem holding folder with a file until no byte more fits.
std::string FillUp(const std::string& filler) {
    const int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return "cannot create the filler";
    const std::string block(4096, 'f');
    for (;;) {
        const ssize_t count = write(fd, block.data(), block.size());
        if (count == static_cast<ssize_t>(block.size())) continue;
        if (count > 0) continue;  // the last partial block; the next write fails
        break;
    }
    const int error = errno;
    close(fd);
    return error == ENOSPC ? "" : "filling stopped with " + std::string(std::strerror(error));
}

// In a child: a 64 KB tmpfs on mountPoint, in a mount namespace of its own,
// so the mount goes with the child, even when the child is killed, and
// nobody else sees it. Ends the child with kChildSkipped where mounting is
// not permitted.
void MountSmallFilesystemOrSkip(const std::string& mountPoint) {
    if (unshare(CLONE_NEWNS) != 0) _exit(settings_test::kChildSkipped);
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(settings_test::kChildSkipped);
    if (mount("gridwhirl-test", mountPoint.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") != 0) {
        _exit(settings_test::kChildSkipped);
    }
}

TEST_F(SaveFault, FullFilesystemChangesNothing) {
    const std::string mountPoint = folder_.File("small");
    ASSERT_EQ(mkdir(mountPoint.c_str(), 0755), 0);
    constexpr int kFillerLines = 150;  // about 10 KB: the old file and a new one fit in 64 KB
    const auto outcome = RunInChild([&]() -> std::string {
        MountSmallFilesystemOrSkip(mountPoint);
        const std::string path = mountPoint + "/player.ini";
        const std::string filler = mountPoint + "/filler";
        const std::string old = SharedFile(kOldValues, kFillerLines);
        WriteBytes(path, old);
        if (ReadBytes(path) != old) return "cannot write the old file";

        // Full to the last byte: the temporary file gets no block at all.
        std::string problem = FillUp(filler);
        if (!problem.empty()) return problem;
        SetSettings(kNew);
        VisSaveSettings(path.c_str());
        if (ReadBytes(path) != old) return "a save into a full filesystem changed the file";
        if (FolderEntries(mountPoint) != std::vector<std::string>{"filler", "player.ini", "player.ini.lock"}) {
            return "a save into a full filesystem left a temporary file";
        }

        // Room for part of the new file only: the write comes up short.
        if (truncate(filler.c_str(), 0) != 0) return "cannot shrink the filler";
        problem = FillUp(filler);
        if (!problem.empty()) return problem;
        struct stat status;
        stat(filler.c_str(), &status);
        if (truncate(filler.c_str(), status.st_size - static_cast<off_t>(old.size() / 2)) != 0) {
            return "cannot shrink the filler";
        }
        VisSaveSettings(path.c_str());
        if (ReadBytes(path) != old) return "a save that ran out of room changed the file";
        if (FolderEntries(mountPoint) != std::vector<std::string>{"filler", "player.ini", "player.ini.lock"}) {
            return "a save that ran out of room left a temporary file";
        }

        // With room again the save goes through.
        if (unlink(filler.c_str()) != 0) return "cannot remove the filler";
        VisSaveSettings(path.c_str());
        if (ReadBytes(path) != SharedFile(kNewValues, kFillerLines)) {
            return "the save with room again did not write the new settings: " +
                   Escaped(ReadBytes(path).substr(0, 300));
        }
        umount(mountPoint.c_str());
        return "";
    });
    if (outcome.exited && outcome.exitCode == settings_test::kChildSkipped) {
        GTEST_SKIP() << "mounting a small tmpfs is not permitted here";
    }
    ASSERT_TRUE(outcome.exited) << "the saving child died of signal " << outcome.signal;
    EXPECT_EQ(outcome.exitCode, 0) << outcome.message;
    EXPECT_TRUE(FolderEntries(mountPoint).empty()) << "the mount or its files are still visible";
}

TEST_F(SaveFault, FullFilesystemKeepsAHardLinkedFileWhole) {
    // A file with two names is edited in place, where a write that runs out
    // of room would leave half a file: the room is reserved first.
    const std::string mountPoint = folder_.File("small");
    ASSERT_EQ(mkdir(mountPoint.c_str(), 0755), 0);
    constexpr int kFillerLines = 150;
    const auto outcome = RunInChild([&]() -> std::string {
        MountSmallFilesystemOrSkip(mountPoint);
        const std::string path = mountPoint + "/player.ini";
        const std::string other = mountPoint + "/other-name.ini";
        // Our section holds only resolution, so the save grows the file, and
        // a comment fills its last page: the growth needs a block of its own.
        const auto padded = [](std::string text) {
            const size_t end = text.rfind("; the end");
            const size_t room = 4096 - (text.size() + 4) % 4096;
            text.insert(end, "; " + std::string(room, 'p') + "\r\n");
            return text;
        };
        std::string old = SharedFile(kOldValues, kFillerLines);
        for (const char* key : {"multiplier=05\r\n", "fadeout=100\r\n", "prefs=010101\r\n"}) {
            old.erase(old.find(key), std::strlen(key));
        }
        old = padded(old);
        if (old.size() % 4096 != 0) return "the padding is off: " + std::to_string(old.size());
        WriteBytes(path, old);
        if (link(path.c_str(), other.c_str()) != 0) return "cannot make the second name";
        const std::string filler = mountPoint + "/filler";
        std::string problem = FillUp(filler);
        if (!problem.empty()) return problem;
        SetSettings(kNew);
        VisSaveSettings(path.c_str());
        if (ReadBytes(other) != old) return "a save into a full filesystem damaged the file: " + Escaped(ReadBytes(other).substr(0, 300));

        if (unlink(filler.c_str()) != 0) return "cannot remove the filler";
        VisSaveSettings(path.c_str());
        std::string saved = old;
        const std::string before = "resolution=064\r\n";
        saved.replace(saved.find(before), before.size(),
                      "resolution=128\r\nmultiplier=99\r\nfadeout=255\r\nprefs=101010\r\n");
        if (ReadBytes(other) != saved) return "the save with room again did not land";
        struct stat a;
        struct stat b;
        if (stat(path.c_str(), &a) != 0 || stat(other.c_str(), &b) != 0 || a.st_ino != b.st_ino) {
            return "the two names are no longer one file";
        }
        umount(mountPoint.c_str());
        return "";
    });
    if (outcome.exited && outcome.exitCode == settings_test::kChildSkipped) {
        GTEST_SKIP() << "mounting a small tmpfs is not permitted here";
    }
    ASSERT_TRUE(outcome.exited) << "the saving child died of signal " << outcome.signal;
    EXPECT_EQ(outcome.exitCode, 0) << outcome.message;
}

}  // namespace
