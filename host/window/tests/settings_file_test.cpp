// Whether the settings file can take the settings, checked before the
// plug-in (which reports nothing) is asked to write it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "host/window/settings_file.h"

namespace {

namespace fs = std::filesystem;

// Gives each test its own folder under the temporary directory, emptied before and removed after
// it, so leftovers of an earlier run cannot sway the result.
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
        // The owner gets full rights back first, so that the removal can go through; errors land
        // in ignored instead of throwing out of the clean-up.
        fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(folder_, ignored);
    }
    // The temporary stream closes at the end of the statement, so the text is written out before
    // the check runs.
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
    // Replaces the mode with 0440: no write bit is left, so the answer is the same when the tests
    // run as root.
    fs::permissions(folder_ / "read-only.ini", fs::perms::owner_read | fs::perms::group_read);
    fs::create_directory(folder_ / "a-folder.ini");
    Write(folder_ / "plain-file", "");
    struct Case {
        fs::path settings;
        const char* problemPart;
    };
    // The last path has a regular file where its folder should be, so the folder step fails before
    // the settings file is looked at.
    const Case cases[] = {
        {folder_ / "read-only.ini", "read-only"},
        {folder_ / "a-folder.ini", "not a regular file"},
        {folder_ / "plain-file" / "settings.ini", "cannot create the folder"},
    };
    for (const Case& c : cases) {
        const std::string problem = SettingsWriteProblem(c.settings);
        EXPECT_NE(problem.find(c.problemPart), std::string::npos) << c.settings << ": '" << problem << "'";
    }
}

}  // namespace
