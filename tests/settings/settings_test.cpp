// VisSaveSettings and VisLoadSettings over the real file layer:
// a table of INI texts and the settings they load, the texts a save writes,
// the round trip over every value a setting can hold, a save into a shared
// file that changes only its own lines, and saves that fail.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "plugin/plugin.h"
#include "plugin_state/settings.h"
#include "plugin_state/plugin_state.h"
#include "tests/settings/settings_test_support.h"

namespace {

using settings_test::CurrentSettings;
using settings_test::Escaped;
using settings_test::FolderEntries;
using settings_test::kDefaultSettings;
using settings_test::ReadBytes;
using settings_test::SetSettings;
using settings_test::Settings;
using settings_test::TempFolder;
using settings_test::WriteBytes;

// Gives each test a zeroed plug-in state and an empty folder of its own, so that neither settings
// nor files carry over from one test to the next.
class SettingsFile : public testing::Test {
protected:
    void SetUp() override {
        // The settings live in the global gState, which outlasts a test.
        // SaveBeforeAnyLoadWritesZeros and EnsureSettingsLoadedGivesTheDefaultsOnce count on this
        // reset: both start from a state in which nothing has been loaded.
        ResetPluginState();
        // A fatal failure in SetUp keeps the test body from running, so no test works on paths in
        // a folder that was not made.
        ASSERT_TRUE(folder_.Created());
    }
    void TearDown() override { ResetPluginState(); }

    // Builds a path only and creates nothing; the tests for missing files and folders rely on
    // that.
    std::string Path(const char* name = "player.ini") const { return folder_.File(name); }

    TempFolder folder_;
};

// A section "gridwhirl" holding one key.
std::string OneKey(const char* key, const std::string& value) {
    // The value goes in as it stands, quotes included. 064 is a valid resolution other than the
    // default 32, so an expected 64 shows that the section was read even where the key under test
    // is rejected and keeps its default.
    return "[gridwhirl]\nresolution=064\n" + std::string(key) + "=" + value + "\n";
}

struct LoadCase {
    const char* name;
    std::string text;
    // All the settings after the load, so keys that are missing or of the wrong length appear with
    // their defaults 32, 10, 32 and 111010. Numbers are summed as character minus '0' times the
    // place value, without a digit check, then clamped: "1a5" is 100 + 49*10 + 5 = 595, cut to
    // 128, and "-5" is -3*10 + 5 = -25, raised to 0. In prefs only the character 1 gives a 1.
    Settings expected;
};

// The loader's edge cases, and what the layer's reading of blanks, quotes,
// comments and line endings means for them. "resolution=064" stands in
// every one-key case so that the case shows which key it is about.
const LoadCase kLoadCases[] = {
    {"empty file", "", kDefaultSettings},
    {"only other sections", "[player]\nresolution=064\nprefs=000000\n", kDefaultSettings},
    {"all four keys", "[gridwhirl]\nresolution=064\nmultiplier=05\nfadeout=100\nprefs=010101\n",
     {64, 5, 100, {0, 1, 0, 1, 0, 1}}},
    {"resolution 64 is too short", "[gridwhirl]\nresolution=64\n", {32, 10, 32, {1, 1, 1, 0, 1, 0}}},
    {"resolution 0064 is too long", "[gridwhirl]\nresolution=0064\n", kDefaultSettings},
    {"resolution 200 is cut to 128", "[gridwhirl]\nresolution=200\n", {128, 10, 32, {1, 1, 1, 0, 1, 0}}},
    {"resolution 001 is raised to 2", "[gridwhirl]\nresolution=001\n", {2, 10, 32, {1, 1, 1, 0, 1, 0}}},
    {"resolution 1a5 is 595, so 128", "[gridwhirl]\nresolution=1a5\n", {128, 10, 32, {1, 1, 1, 0, 1, 0}}},
    {"resolution 0xFF 0 0 is -4900, so 2", "[gridwhirl]\nresolution=\xFF" "00\n",
     {2, 10, 32, {1, 1, 1, 0, 1, 0}}},
    {"resolution 1 blank 5 is -55, so 2", "[gridwhirl]\nresolution=\"1 5\"\n",
     {2, 10, 32, {1, 1, 1, 0, 1, 0}}},
    {"resolution ::: is 1110, so 128", "[gridwhirl]\nresolution=:::\n", {128, 10, 32, {1, 1, 1, 0, 1, 0}}},
    {"resolution empty", "[gridwhirl]\nresolution=\n", kDefaultSettings},
    {"resolution blanks only", "[gridwhirl]\nresolution=   \n", kDefaultSettings},
    {"resolution cut to 127 characters", "[gridwhirl]\nresolution=" + std::string(300, '1') + "\n",
     kDefaultSettings},
    {"multiplier 5 is too short", OneKey("multiplier", "5"), {64, 10, 32, {1, 1, 1, 0, 1, 0}}},
    {"multiplier -5 is -25, so 0", OneKey("multiplier", "-5"), {64, 0, 32, {1, 1, 1, 0, 1, 0}}},
    {"multiplier 9: is 100, so 99", OneKey("multiplier", "9:"), {64, 99, 32, {1, 1, 1, 0, 1, 0}}},
    {"multiplier 00", OneKey("multiplier", "00"), {64, 0, 32, {1, 1, 1, 0, 1, 0}}},
    {"fadeout 999 is cut to 255", OneKey("fadeout", "999"), {64, 10, 255, {1, 1, 1, 0, 1, 0}}},
    {"fadeout -10 is -290, so 0", OneKey("fadeout", "-10"), {64, 10, 0, {1, 1, 1, 0, 1, 0}}},
    {"fadeout 32 is too short", OneKey("fadeout", "32"), {64, 10, 32, {1, 1, 1, 0, 1, 0}}},
    {"prefs with an x second", OneKey("prefs", "1x1010"), {64, 10, 32, {1, 0, 1, 0, 1, 0}}},
    {"prefs of six 2s", OneKey("prefs", "222222"), {64, 10, 32, {0, 0, 0, 0, 0, 0}}},
    {"prefs of five", OneKey("prefs", "00000"), {64, 10, 32, {1, 1, 1, 0, 1, 0}}},
    {"prefs of seven", OneKey("prefs", "0000000"), {64, 10, 32, {1, 1, 1, 0, 1, 0}}},
    {"prefs of six 0s", OneKey("prefs", "000000"), {64, 10, 32, {0, 0, 0, 0, 0, 0}}},
    {"prefs in quotes", OneKey("prefs", "'000001'"), {64, 10, 32, {0, 0, 0, 0, 0, 1}}},
    {"names in any case, blanks around",
     "[GridWhirl]\n  RESOLUTION = 100 \n\tMultiplier\t=\t42\nFADEOUT=007\nPrefs= 100001\n",
     {100, 42, 7, {1, 0, 0, 0, 0, 1}}},
    {"CRLF endings", "[gridwhirl]\r\nresolution=064\r\nmultiplier=05\r\nfadeout=100\r\nprefs=010101\r\n",
     {64, 5, 100, {0, 1, 0, 1, 0, 1}}},
    {"commented keys are missing", "[gridwhirl]\n;resolution=064\n; prefs=000000\n", kDefaultSettings},
    {"keys of other sections do not count",
     "resolution=100\n[player]\nfadeout=100\n[gridwhirl]\nmultiplier=20\n[x]\nprefs=000000\n",
     {32, 20, 32, {1, 1, 1, 0, 1, 0}}},
};

TEST_F(SettingsFile, LoadTableOfIniTexts) {
    for (const LoadCase& c : kLoadCases) {
        SCOPED_TRACE(c.name);
        // The cases share one state and one path, so each round starts clean and overwrites the
        // file of the round before.
        ResetPluginState();
        SetSettings({7, 7, 7, {5, 5, 5, 5, 5, 5}});  // none of these is a loaded value
        // This and the next three lines mark fields that are not settings. The load must clear
        // menuVisible and leave the other three as they are.
        gState.menuVisible = 1;
        gState.spinAngle = 12.5;
        gState.width = 640;
        gState.nodes[3][4] = {1, -2, 3};
        WriteBytes(Path(), c.text);

        // The result is 1 for every case, even an empty file or a value that is rejected, so it
        // says nothing about whether a setting was found.
        EXPECT_EQ(VisLoadSettings(Path().c_str()), 1);
        EXPECT_EQ(CurrentSettings(), c.expected);
        EXPECT_EQ(gState.menuVisible, 0) << "loading closes the overlay";
        EXPECT_EQ(gState.spinAngle, 12.5) << "no other field changes";
        EXPECT_EQ(gState.width, 640);
        // y is the second member of the node set above, hence -2.
        EXPECT_EQ(gState.nodes[3][4].y, -2);
        EXPECT_EQ(ReadBytes(Path()), c.text) << "loading changed the file";
    }
}

TEST_F(SettingsFile, LoadWithoutAFileGivesTheDefaults) {
    gState.menuVisible = 1;
    // Three ways to have no readable file: a missing name in a folder that exists, a name in a
    // missing folder, and a path that is itself a folder.
    for (const std::string& path : {Path("missing.ini"), Path("no/folder/player.ini"), folder_.Path()}) {
        SCOPED_TRACE(path);
        // Set again in each round, so that the defaults seen below come from this load and not
        // from the one before.
        SetSettings({7, 7, 7, {5, 5, 5, 5, 5, 5}});
        EXPECT_EQ(VisLoadSettings(path.c_str()), 1);
        EXPECT_EQ(CurrentSettings(), kDefaultSettings);
        EXPECT_EQ(gState.menuVisible, 0);
    }
    EXPECT_FALSE(settings_test::Exists(Path("missing.ini"))) << "loading creates no file";
    EXPECT_FALSE(settings_test::Exists(Path("no")));
}

TEST_F(SettingsFile, SaveFromTheDefaultsWritesFourKeys) {
    SetSettings(kDefaultSettings);
    EXPECT_EQ(VisSaveSettings(Path().c_str()), 1);
    // No file existed, so the save makes it, with plain LF endings. Numbers are padded with zeros
    // to the width the loader insists on: 32 becomes 032, because a two-character resolution would
    // be rejected.
    EXPECT_EQ(ReadBytes(Path()),
              "[gridwhirl]\nresolution=032\nmultiplier=10\nfadeout=032\nprefs=111010\n");
    EXPECT_EQ(CurrentSettings(), kDefaultSettings) << "saving changes no field";
}

TEST_F(SettingsFile, SaveBeforeAnyLoadWritesZeros) {
    // A byte copy of the whole state, so the comparison below covers every field and not just the
    // four settings.
    const std::vector<unsigned char> before(reinterpret_cast<const unsigned char*>(&gState),
                                            reinterpret_cast<const unsigned char*>(&gState + 1));
    EXPECT_EQ(VisSaveSettings(Path().c_str()), 1);
    EXPECT_EQ(std::memcmp(before.data(), &gState, sizeof gState), 0) << "saving changed the state";
    EXPECT_EQ(ReadBytes(Path()),
              "[gridwhirl]\nresolution=000\nmultiplier=00\nfadeout=000\nprefs=000000\n");
    VisLoadSettings(Path().c_str());
    // The file's 000 has the right length and is read as 0, then raised to the lowest resolution,
    // 2. Multiplier and fadeout may be 0 and stay so.
    EXPECT_EQ(CurrentSettings(), (Settings{2, 0, 0, {0, 0, 0, 0, 0, 0}}));
}

TEST_F(SettingsFile, SaveAndLoadTheExtremes) {
    const Settings extremes = {128, 0, 255, {0, 1, 0, 1, 0, 1}};
    SetSettings(extremes);
    VisSaveSettings(Path().c_str());
    EXPECT_EQ(ReadBytes(Path()),
              "[gridwhirl]\nresolution=128\nmultiplier=00\nfadeout=255\nprefs=010101\n");
    // Wipes the values just saved, so that the comparison can only succeed with what the file
    // holds.
    ResetPluginState();
    VisLoadSettings(Path().c_str());
    EXPECT_EQ(CurrentSettings(), extremes);
}

TEST_F(SettingsFile, SaveWritesValuesAsTheyStand) {
    // Any non-zero flag gives "1"; numbers are not forced into range.
    SetSettings({5000, -3, 7, {2, 0, -1, 0, 1, 0}});
    VisSaveSettings(Path().c_str());
    // The widths are minimums: 7 is padded to 007, while 5000 keeps its four characters and -3
    // already fills its two.
    EXPECT_EQ(ReadBytes(Path()),
              "[gridwhirl]\nresolution=5000\nmultiplier=-3\nfadeout=007\nprefs=101010\n");
    VisLoadSettings(Path().c_str());
    EXPECT_EQ(CurrentSettings(), (Settings{32, 0, 7, {1, 0, 1, 0, 1, 0}}))
        << "5000 has four characters; '-' counts as -3, so -3 reads as -27 and becomes 0";
}

TEST_F(SettingsFile, RoundTripOfEveryValue) {
    // Every value of every setting and every flag pattern, 256 saves in all.
    for (int32_t i = 0; i < 256; ++i) {
        // Covers resolution 2 to 128, multiplier 0 to 99, fadeout 0 to 255 and the 64 flag
        // patterns, with bit 5 as the first flag. For i = 200 that is 2 + 73 = 75, 0, 200 and the
        // flags 0, 0, 1, 0, 0, 0.
        const Settings saved = {2 + i % 127, i % 100, i, {(i >> 5) & 1, (i >> 4) & 1, (i >> 3) & 1,
                                                          (i >> 2) & 1, (i >> 1) & 1, i & 1}};
        SetSettings(saved);
        VisSaveSettings(Path().c_str());
        // Flags of 5 are never loaded, so a load that left the state alone could not pass as a
        // good round trip.
        SetSettings({7, 7, 7, {5, 5, 5, 5, 5, 5}});
        VisLoadSettings(Path().c_str());
        ASSERT_EQ(CurrentSettings(), saved) << "file: " << Escaped(ReadBytes(Path()));
    }
    // The lock file stays after a save by design of this check; what must not pile up over 256
    // saves is temporary files.
    EXPECT_EQ(FolderEntries(folder_.Path()), (std::vector<std::string>{"player.ini", "player.ini.lock"}));
}

TEST_F(SettingsFile, SaveIntoASharedFileChangesOnlyItsLines) {
    const std::string before =
        "; written by the player\r\n"
        "[Player]\r\n"
        "volume=80\r\n"
        "skin = classic ; the default\r\n"
        "\r\n"
        "[GRIDWHIRL]\r\n"
        "Resolution = 064\r\n"
        "; fadeout comes later\r\n"
        "prefs=\"101010\"\r\n"
        "\r\n"
        "[other plugin]\r\n"
        "resolution=999\r\n"
        "prefs=000000";  // and no ending on the last line
    // Section and key names match in any case and keep their spelling, and so do the blanks around
    // "=", but the quotes around the old prefs value go. The two missing keys are added in save
    // order after the section's last line that is not blank, with CRLF like the rest. The comment
    // that mentions fadeout is not taken for the key, and the same key names under [other plugin]
    // stay untouched.
    const std::string after =
        "; written by the player\r\n"
        "[Player]\r\n"
        "volume=80\r\n"
        "skin = classic ; the default\r\n"
        "\r\n"
        "[GRIDWHIRL]\r\n"
        "Resolution = 128\r\n"
        "; fadeout comes later\r\n"
        "prefs=010101\r\n"
        "multiplier=00\r\n"
        "fadeout=255\r\n"
        "\r\n"
        "[other plugin]\r\n"
        "resolution=999\r\n"
        "prefs=000000";
    WriteBytes(Path(), before);
    // An explicit mode, independent of the umask. A save that puts a new file in place of the old
    // one has to carry this mode over.
    ASSERT_EQ(chmod(Path().c_str(), 0640), 0);
    SetSettings({128, 0, 255, {0, 1, 0, 1, 0, 1}});
    VisSaveSettings(Path().c_str());
    const std::string saved = ReadBytes(Path());
    EXPECT_EQ(saved, after) << "got\n" << Escaped(saved);
    struct stat status;
    ASSERT_EQ(stat(Path().c_str(), &status), 0);
    // The mask drops the file type bits and keeps the permission bits, including setuid, setgid
    // and sticky.
    EXPECT_EQ(status.st_mode & 07777, 0640u);

    ResetPluginState();
    VisLoadSettings(Path().c_str());
    EXPECT_EQ(CurrentSettings(), (Settings{128, 0, 255, {0, 1, 0, 1, 0, 1}}));
}

TEST_F(SettingsFile, FailedSaveLeavesTheOldFile) {
    const std::string old = "[player]\r\nx=1\r\n[gridwhirl]\r\nresolution=064\r\nprefs=000000\r\n";
    WriteBytes(Path(), old);
    // Only the file is read-only; its folder is still writable, so replacing the file by a rename
    // would be possible there. The save must leave it alone all the same.
    ASSERT_EQ(chmod(Path().c_str(), 0444), 0);
    SetSettings({128, 0, 255, {0, 1, 0, 1, 0, 1}});
    EXPECT_EQ(VisSaveSettings(Path().c_str()), 1) << "a failed write goes unnoticed";
    EXPECT_EQ(ReadBytes(Path()), old);
    // Not even a lock file appears here, unlike after a save that goes through.
    EXPECT_EQ(FolderEntries(folder_.Path()), std::vector<std::string>{"player.ini"});
    VisLoadSettings(Path().c_str());
    // The state held 128, 0 and 255 before this load. 64 and the zero flags come from the old
    // file, 10 and 32 are the defaults for its two missing keys.
    EXPECT_EQ(CurrentSettings(), (Settings{64, 10, 32, {0, 0, 0, 0, 0, 0}}));

    // A folder at the path, a missing folder: nothing made, nothing broken.
    const std::string directory = Path("folder.ini");
    ASSERT_EQ(mkdir(directory.c_str(), 0755), 0);
    EXPECT_EQ(VisSaveSettings(directory.c_str()), 1);
    EXPECT_TRUE(FolderEntries(directory).empty());
    EXPECT_EQ(VisSaveSettings(Path("missing/player.ini").c_str()), 1);
    EXPECT_FALSE(settings_test::Exists(Path("missing")));
}

TEST_F(SettingsFile, SaveThroughALinkKeepsTheLink) {
    ASSERT_EQ(mkdir(Path("real").c_str(), 0755), 0);
    WriteBytes(Path("real/player.ini"), "[player]\nx=1\n");
    // A relative target is resolved from the folder that holds the link, so this reaches the file
    // written above.
    ASSERT_EQ(symlink("real/player.ini", Path().c_str()), 0);
    SetSettings(kDefaultSettings);
    VisSaveSettings(Path().c_str());
    struct stat status;
    // lstat describes the link itself; stat would follow it and report a regular file even with
    // the link intact. A save that renamed a new file over the given path would turn the link into
    // a plain file.
    ASSERT_EQ(lstat(Path().c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
    EXPECT_EQ(ReadBytes(Path("real/player.ini")),
              "[player]\nx=1\n[gridwhirl]\nresolution=032\nmultiplier=10\nfadeout=032\nprefs=111010\n");
}

TEST_F(SettingsFile, EnsureSettingsLoadedGivesTheDefaultsOnce) {
    // Serves as a marker: a load clears menuVisible, so 0 after the first call shows that it
    // loaded, and 1 after the second shows that it did not.
    gState.menuVisible = 1;
    EnsureSettingsLoaded();
    EXPECT_EQ(CurrentSettings(), kDefaultSettings);
    EXPECT_EQ(gState.menuVisible, 0);
    // Differs from the defaults in each of the four settings, so a second load would show.
    SetSettings({64, 5, 100, {0, 1, 0, 1, 0, 1}});
    gState.menuVisible = 1;
    EnsureSettingsLoaded();
    EXPECT_EQ(CurrentSettings(), (Settings{64, 5, 100, {0, 1, 0, 1, 0, 1}})) << "after a load: no change";
    EXPECT_EQ(gState.menuVisible, 1);
}

}  // namespace
