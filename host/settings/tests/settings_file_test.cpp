// Whether the settings file can take the settings, checked before the
// plug-in (which reports nothing) is asked to write it, and whether the save
// landed, read back after it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/system/plugin_host.h"
#include "host/settings/settings_file.h"
#include "settings_file/profile_string.h"

namespace {

namespace fs = std::filesystem;

class SettingsWriteProblemTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() /
                  ("gridwhirl-settings-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(folder_, ignored);
    }
    static void Write(const fs::path& file, const std::string& text) { std::ofstream(file) << text; }

    fs::path folder_;
};

TEST_F(SettingsWriteProblemTest, AcceptsANewFileAndCreatesItsFolder) {
    const fs::path settings = folder_ / "config" / "gridwhirl" / "settings.ini";
    EXPECT_EQ(SettingsWriteProblem(settings), "");
    EXPECT_TRUE(fs::is_directory(settings.parent_path())) << "first run: the folder is made";
}

TEST_F(SettingsWriteProblemTest, AcceptsAWritableFile) {
    Write(folder_ / "settings.ini", "[player]\nvolume=7\n");
    EXPECT_EQ(SettingsWriteProblem(folder_ / "settings.ini"), "");
}

TEST_F(SettingsWriteProblemTest, NamesWhatStandsInTheWay) {
    Write(folder_ / "read-only.ini", "[gridwhirl]\n");
    fs::permissions(folder_ / "read-only.ini", fs::perms::owner_read | fs::perms::group_read);
    fs::create_directory(folder_ / "a-folder.ini");
    Write(folder_ / "plain-file", "");
    struct Case {
        fs::path settings;
        const char* problemPart;
    };
    const Case cases[] = {
        {folder_ / "read-only.ini", "read-only"},
        {folder_ / "a-folder.ini", "not a regular file"},
        {folder_ / "plain-file" / "settings.ini", "cannot create the folder"},
        {folder_ / "loop.ini", "loop of symbolic links"},
        {folder_ / "utf16.ini", "UTF-16"},
    };
    fs::create_symlink("loop.ini", folder_ / "loop.ini");
    std::ofstream(folder_ / "utf16.ini", std::ios::binary).write("\xFF\xFE[\0x\0]\0", 8);
    for (const Case& c : cases) {
        const std::string problem = SettingsWriteProblem(c.settings);
        EXPECT_NE(problem.find(c.problemPart), std::string::npos) << c.settings << ": '" << problem << "'";
    }
}

std::string Bytes(const fs::path& file) {
    std::ostringstream bytes;
    bytes << std::ifstream(file, std::ios::binary).rdbuf();
    return bytes.str();
}

std::string Key(const fs::path& file, const char* key) {
    char buffer[64];
    GetPrivateProfileStringA("gridwhirl", key, "(missing)", buffer, sizeof buffer, file.c_str());
    return buffer;
}

TEST_F(SettingsWriteProblemTest, SaveIsReadBackAndAFailedOneReported) {
    PluginHost plugin = PluginHost::Load(GRIDWHIRL_SVP_PATH);
    plugin.LoadSettings(folder_ / "none.ini");  // the defaults

    // A save that lands.
    const fs::path good = folder_ / "config" / "settings.ini";
    EXPECT_TRUE(SaveSettingsFile(plugin, good));
    EXPECT_EQ(Key(good, "resolution"), "032");
    EXPECT_EQ(Key(good, "prefs"), "111010");

    // Files the checks before the save refuse: nothing written, false.
    const fs::path utf16 = folder_ / "utf16.ini";
    const std::string unicode("\xFF\xFE[\0x\0]\0", 8);
    std::ofstream(utf16, std::ios::binary) << unicode;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(SaveSettingsFile(plugin, utf16));
    std::string warning = testing::internal::GetCapturedStderr();
    EXPECT_NE(warning.find("settings not saved to " + utf16.string()), std::string::npos) << warning;
    EXPECT_NE(warning.find("UTF-16"), std::string::npos) << warning;
    EXPECT_EQ(Bytes(utf16), unicode);

    // A save that passes the checks but does not land (here: past a file
    // size limit, the way a full disk stops it) is seen when read back.
    const fs::path big = folder_ / "big.ini";
    const std::string other = "[other]\n" + std::string(4000, 'x') + "=1\n";
    std::ofstream(big, std::ios::binary) << other;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit = {other.size() + 10, other.size() + 10};
        setrlimit(RLIMIT_FSIZE, &limit);
        testing::internal::CaptureStderr();
        const bool saved = SaveSettingsFile(plugin, big);
        const std::string said = testing::internal::GetCapturedStderr();
        const bool named = said.find("not saved: resolution, multiplier, fadeout, prefs") != std::string::npos;
        _exit(!saved && named ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the failed save was not reported";
    EXPECT_EQ(Bytes(big), other);
}

TEST_F(SettingsWriteProblemTest, AWriterAfterTheSaveIsNoFailedSave) {
    // Another program changes a key of ours between the plug-in's save and
    // the read-back, as `settings --set` does while play runs: the save
    // landed and must not be reported as lost (it was, as "the disk may be
    // full", and play exited 1).
    PluginHost plugin = PluginHost::Load(GRIDWHIRL_SVP_PATH);
    plugin.LoadSettings(folder_ / "none.ini");  // the defaults: prefs 111010
    const fs::path file = folder_ / "settings.ini";
    ASSERT_TRUE(SaveSettingsFile(plugin, file));
    const pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        for (int round = 0;; ++round) {
            const ProfileString prefs = {"prefs", round % 2 == 0 ? "000001" : "000010"};
            WriteProfileStrings("gridwhirl", &prefs, 1, file.c_str());
        }
    }
    constexpr int kSaves = 50;
    int reported = 0;
    testing::internal::CaptureStderr();
    for (int save = 0; save < kSaves; ++save) reported += SaveSettingsFile(plugin, file) ? 0 : 1;
    const std::string said = testing::internal::GetCapturedStderr();
    kill(writer, SIGKILL);
    waitpid(writer, nullptr, 0);
    EXPECT_EQ(reported, 0) << said;
}

}  // namespace
