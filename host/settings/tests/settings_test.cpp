// The settings as the host changes them: --set on hostile INI texts read
// back through the plug-in itself, gridwhirl's keys checked and written in
// their stored form, another plug-in's keys passed through, where the files
// go, and `gridwhirl settings` run as a user runs it.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "host/settings/gridwhirl_settings.h"
#include "host/system/host_error.h"
#include "host/system/plugin_host.h"
#include "host/settings/settings_location.h"
#include "host/settings/settings_override.h"
#include "settings_file/ini_text.h"
#include "settings_file/profile_string.h"
#include "host/system/tests/test_support.h"

namespace {

using namespace std::string_literals;

// Reads through the same layer as the plug-in. The "(missing)" default tells an absent key from
// one with an empty value.
std::string Read(const std::filesystem::path& file, const std::string& section, const std::string& key) {
    char buffer[256];
    GetPrivateProfileStringA(section.c_str(), key.c_str(), "(missing)", buffer, sizeof buffer, file.c_str());
    return buffer;
}

// Binary mode and the string's own length keep CRLF, lone CR and NUL bytes exactly as the test
// spells them.
void Write(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
}

// Sets an environment variable for one scope, and puts back what was there.
class ScopedVariable {
public:
    // A null value unsets the variable, which differs from setting it to an empty text. The name
    // is kept as a pointer, so it must outlive the object; the tests pass literals.
    ScopedVariable(const char* name, const char* value) : name_(name) {
        // Copied into a string because the setenv below may invalidate what getenv returned.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedVariable() {
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }
    // A copy would put the old value back a second time, possibly over a later change.
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* name_;
    // Empty when the variable was not set, so that the destructor unsets it instead of leaving an
    // empty one.
    std::optional<std::string> old_;
};

// The other fields stay zero or null, which is enough for code that goes by the module name alone.
// The name is not copied, so it must outlive the descriptor.
PluginDescriptor DescriptorNamed(const char* name) {
    PluginDescriptor descriptor{};
    descriptor.moduleName = name;
    return descriptor;
}

// ---------------------------------------------------------------------------
// --set on the files players and other programs leave
// ---------------------------------------------------------------------------

TEST(SettingOverrides, HostileFilesReadBackThroughThePlugIn) {
    // Each file holds resolution 16 and the flags 111010 somewhere the
    // plug-in's reader finds them; --set must land where it reads.
    const std::string files[] = {
        "\xEF\xBB\xBF[gridwhirl]\r\nresolution=016\r\n",
        "[GridWhirl] ; the visualiser\r\nResolution = 016\r\nprefs=111010\r\n[player]\r\nvolume=80\r\n",
        "[gridwhirl]\nresolution=016\n[gridwhirl]\nresolution=100\nfadeout=200\n",
        "; the player's\n[player]\nresolution=99\n\n[gridwhirl]\nresolution='016'\n\n[other plugin]\nprefs=000000\n",
        "[player]\rx=1\r[gridwhirl]\rresolution=016\r",
        "[gridwhirl]\nresolution=016\nprefs=111010",
        "[other]\nblob=\0\x01\xFF\n[gridwhirl]\nresolution=016\n"s,
        "",
    };
    // Typed without padding, so the test also covers the stored form: 64 becomes 064 and 7 becomes
    // 007. showFps has no key of its own; it changes the last character of prefs, 111010 to
    // 111011.
    const std::vector<SettingOverride> overrides = {{"resolution", "64"}, {"fadeout", "7"}, {"showFps", "1"}};
    PluginHost plugin = PluginHost::Load(GRIDWHIRL_SVP_PATH);
    ScratchFolder folder;
    for (const std::string& original : files) {
        SCOPED_TRACE(original);
        const std::filesystem::path file = folder / "player.ini";
        Write(file, original);
        // Worked out from the user's file, not the copy, because showFps needs the prefs already
        // stored there.
        const std::vector<SettingOverride> changes = OverridesFor(plugin.Descriptor(), overrides, file);
        std::filesystem::path copyPath;
        {
            // The inner scope ends the copy's life, so that its removal can be checked right
            // after.
            const TemporarySettings copy(file, PluginSettingsSection(plugin.Descriptor()), changes);
            copyPath = copy.Path();
            EXPECT_EQ(copyPath.parent_path(), TemporaryFolder());
            plugin.LoadSettings(copy.Path());

            // Every key of other programs reads back from the copy as before.
            std::ostringstream bytes;
            // For the empty file this insertion sets failbit, but str() still gives the empty
            // text, and the loop below then visits no key.
            bytes << std::ifstream(file, std::ios::binary).rdbuf();
            ForEachIniKey(bytes.str(), [&](std::string_view section, std::string_view key, std::string_view) {
                // gridwhirl's own section is meant to change. The two spellings are those the
                // files above use.
                if (section == "gridwhirl" || section == "GridWhirl") return;
                // Both sides go through the same reader, so quotes and repeated keys are treated
                // alike, and a lost key shows as "(missing)" against its old value.
                EXPECT_EQ(Read(copy.Path(), std::string(section), std::string(key)),
                          Read(file, std::string(section), std::string(key)))
                    << section << "/" << key;
            });
        }
        EXPECT_FALSE(std::filesystem::exists(copyPath)) << "the copy outlived the load";
        std::ostringstream after;
        after << std::ifstream(file, std::ios::binary).rdbuf();
        // Compared byte for byte, so a changed line ending or a dropped byte order mark would show
        // too.
        EXPECT_EQ(after.str(), original) << "the user's file changed";

        // What the plug-in loaded, seen through its own save.
        const std::filesystem::path saved = folder / "saved.ini";
        // The name is reused in each round; without the removal, keys from the round before could
        // pass for this one's.
        std::filesystem::remove(saved);
        plugin.SaveSettings(saved);
        EXPECT_EQ(Read(saved, "gridwhirl", "resolution"), "064");
        EXPECT_EQ(Read(saved, "gridwhirl", "fadeout"), "007");
        // Files without prefs start from the default 111010, so each file ends at the same text.
        // The one with prefs=000000 under [other plugin] would give 000001 if the wrong section
        // were read.
        EXPECT_EQ(Read(saved, "gridwhirl", "prefs"), "111011");
    }
}

// Runs CheckedChanges on its own, with no file and no plug-in: each case gives the overrides and
// the stored prefs, and expects either the exact changes or a refusal holding a piece of text.
TEST(SettingOverrides, GridwhirlKeysAreCheckedAndStoredAsThePlugInStoresThem) {
    struct Case {
        std::vector<SettingOverride> overrides;
        std::string storedPrefs;
        std::vector<std::pair<std::string, std::string>> expected;  // empty: refused
        std::string message;                                        // a piece of the refusal
    };
    // The flag cases show the positions within prefs: bgEqualizer is the first character (111010
    // to 011010), showFps the last. Changes build on each other in order: prefs=000000 followed by
    // showFps=1 gives 000001 even over a stored 111111. Flags given together end in one prefs
    // change, while a number key given twice yields two changes in the order typed.
    const Case cases[] = {
        {{{"resolution", "64"}}, "", {{"resolution", "064"}}, ""},
        {{{"resolution", "16"}}, "", {{"resolution", "016"}}, ""},
        {{{"resolution", "0128"}}, "", {{"resolution", "128"}}, ""},
        {{{"RESOLUTION", "2"}}, "", {{"resolution", "002"}}, ""},
        {{{"multiplier", "5"}}, "", {{"multiplier", "05"}}, ""},
        {{{"fadeout", "255"}, {"fadeout", "0"}}, "", {{"fadeout", "255"}, {"fadeout", "000"}}, ""},
        {{{"resolution", "abc"}}, "", {}, "resolution (grid nodes along each side) takes a whole number from 2 to 128"},
        {{{"resolution", "1"}}, "", {}, "from 2 to 128"},
        {{{"resolution", "129"}}, "", {}, "from 2 to 128"},
        {{{"resolution", "+64"}}, "", {}, "from 2 to 128"},
        {{{"resolution", ""}}, "", {}, "from 2 to 128"},
        {{{"multiplier", "100"}}, "", {}, "from 0 to 99"},
        {{{"fadeout", "-1"}}, "", {}, "from 0 to 255"},
        {{{"fadeout", "99999999999"}}, "", {}, "from 0 to 255"},
        {{{"foo", "1"}}, "", {}, "gridwhirl has no setting foo"},
        {{{"prefs", "yes"}}, "", {}, "prefs takes 6 characters, each 1 or 0"},
        {{{"prefs", "1110100"}}, "", {}, "6 characters"},
        {{{"prefs", "010101"}}, "", {{"prefs", "010101"}}, ""},
        {{{"showFps", "1"}}, "111010", {{"prefs", "111011"}}, ""},
        {{{"bgEqualizer", "0"}}, "111010", {{"prefs", "011010"}}, ""},
        {{{"showfps", "on"}, {"horLines", "off"}}, "000000", {{"prefs", "000001"}}, ""},
        {{{"showFps", "1"}}, "1x1", {{"prefs", "111011"}}, ""},      // a wrong length loads as the defaults
        {{{"showFps", "1"}}, "1x1010", {{"prefs", "101011"}}, ""},   // only '1' is on
        {{{"prefs", "000000"}, {"showFps", "1"}}, "111111", {{"prefs", "000001"}}, ""},
        {{{"showFps", "2"}}, "", {}, "showFps (frame-rate readout while the overlay is closed) is a flag: 1 or 0"},
        {{{"colorChange", "yes"}}, "", {}, "is a flag"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.overrides.front().key + "=" + c.overrides.front().value + " over prefs " + c.storedPrefs);
        // An accepted case yields at least one change, so an empty list can stand for a refusal.
        if (c.expected.empty()) {
            try {
                CheckedChanges(c.overrides, c.storedPrefs);
                // Reached when nothing was thrown. The failure is recorded without throwing, so
                // the remaining cases still run.
                ADD_FAILURE() << "accepted";
            } catch (const HostError& error) {
                // UsageError is caught as a HostError; comparing a piece of the message leaves the
                // rest of its wording free.
                EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
            }
            continue;
        }
        // SettingOverride has no operator==, so the changes are compared as pairs, which gtest can
        // also print.
        std::vector<std::pair<std::string, std::string>> got;
        for (const SettingOverride& change : CheckedChanges(c.overrides, c.storedPrefs)) {
            got.emplace_back(change.key, change.value);
        }
        // Order and number count as well as the texts: an extra change fails the case.
        EXPECT_EQ(got, c.expected);
    }
}

// The list holds an unknown key, a resolution gridwhirl would refuse, and a value with a space
// under a mixed-case key. For another plug-in they must come back unaltered and in order.
TEST(SettingOverrides, AnotherPlugInsKeysPassThroughIntoItsSection) {
    const PluginDescriptor other = DescriptorNamed("acme::sparkles");
    const std::vector<SettingOverride> overrides = {{"foo", "1"}, {"resolution", "abc"}, {"Colour", "deep red"}};
    // No settings file is needed, since stored prefs matter to gridwhirl alone.
    const std::vector<SettingOverride> changes = OverridesFor(other, overrides, std::nullopt);
    // An ASSERT, because the loop below indexes both lists by the size of one.
    ASSERT_EQ(changes.size(), overrides.size());
    for (size_t i = 0; i < changes.size(); ++i) {
        EXPECT_EQ(changes[i].key, overrides[i].key);
        EXPECT_EQ(changes[i].value, overrides[i].value);
    }
    EXPECT_EQ(PluginSettingsSection(other), "sparkles");
    EXPECT_EQ(PluginSettingsSection(DescriptorNamed("morvex::gridwhirl")), "gridwhirl");
    // A name without "::" is the section as it stands.
    EXPECT_EQ(PluginSettingsSection(DescriptorNamed("plain")), "plain");
    // The same list under gridwhirl's name is refused, which shows that the name decides whether
    // the checks run.
    EXPECT_THROW(OverridesFor(DescriptorNamed("morvex::gridwhirl"), overrides, std::nullopt), HostError);
}

TEST(SettingOverrides, TemporaryCopyOfAUnicodeFileIsRefusedWithTheReason) {
    ScratchFolder folder;
    // The s suffix keeps the text whole; as a plain C string it would end at its first NUL, after
    // three bytes.
    const std::string utf16 = "\xFF\xFE[\0g\0]\0"s;
    Write(folder / "utf16.ini", utf16);
    // The refusal comes from writing the change. With an empty list the constructor would copy the
    // bytes and succeed.
    const std::vector<SettingOverride> changes = {{"resolution", "064"}};
    try {
        TemporarySettings copy(folder / "utf16.ini", "gridwhirl", changes);
        ADD_FAILURE() << "a copy of a UTF-16 file took 8-bit lines";
    } catch (const HostError& error) {
        EXPECT_NE(std::string(error.what()).find("UTF-16"), std::string::npos) << error.what();
    }
    // Neither a copy nor a lock file may be left beside the user's file, although the constructor
    // failed halfway.
    EXPECT_EQ(folder.Files(), std::vector<std::string>{"utf16.ini"});
}

// ---------------------------------------------------------------------------
// Places
// ---------------------------------------------------------------------------

TEST(SettingsLocation, FollowsXdgConfigHomeElseHomeElseRefuses) {
    // A null xdg or home means the variable is unset for the case, not empty.
    struct Case {
        const char* xdg;
        const char* home;
        const char* expected;  // null: refused
    };
    // Empty and relative values must act like unset ones: "relative/ignored" falls through to
    // HOME, and two unusable values end in a refusal.
    const Case cases[] = {
        {"/x/config", "/home/someone", "/x/config/gridwhirl/settings.ini"},
        {"relative/ignored", "/home/someone", "/home/someone/.config/gridwhirl/settings.ini"},
        {nullptr, "/home/someone", "/home/someone/.config/gridwhirl/settings.ini"},
        {nullptr, nullptr, nullptr},
        {"", "", nullptr},
        {"relative", "also/relative", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.xdg ? c.xdg : "(unset)") + " / " + (c.home ? c.home : "(unset)"));
        // Both variables are put back at the end of each round, also when it leaves through
        // continue, so no case sees the values of the one before.
        const ScopedVariable xdg("XDG_CONFIG_HOME", c.xdg);
        const ScopedVariable home("HOME", c.home);
        if (c.expected != nullptr) {
            EXPECT_EQ(DefaultSettingsPath(), c.expected);
            continue;
        }
        try {
            DefaultSettingsPath();
            ADD_FAILURE() << "a settings path without HOME or XDG_CONFIG_HOME";
        } catch (const HostError& error) {
            // The message must name the option that lets the user go on without either variable.
            EXPECT_NE(std::string(error.what()).find("--settings"), std::string::npos) << error.what();
        }
    }
}

TEST(SettingsLocation, TemporaryFilesNeverGoToTheCurrentFolder) {
    ScratchFolder folder;
    struct Case {
        // No value means TMPDIR is unset, which is a different case from the empty text.
        std::optional<std::string> tmpdir;
        std::filesystem::path expected;
    };
    // A missing folder is not created, and a relative one is not resolved against the current
    // folder; both give /tmp.
    const Case cases[] = {
        {folder.Path().string(), folder.Path()},
        {(folder / "missing").string(), "/tmp"},
        {"relative", "/tmp"},
        {"", "/tmp"},
        {std::nullopt, "/tmp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tmpdir.value_or("(unset)"));
        // The pointer comes from the case itself, which outlives the variable's scope.
        const ScopedVariable tmpdir("TMPDIR", c.tmpdir ? c.tmpdir->c_str() : nullptr);
        EXPECT_EQ(TemporaryFolder(), c.expected);
        // The change makes the constructor go through the settings layer too, so the test covers a
        // copy that has been written to and not just created.
        const TemporarySettings copy(std::nullopt, "gridwhirl", std::vector<SettingOverride>{{"resolution", "064"}});
        EXPECT_EQ(copy.Path().parent_path(), c.expected);
    }
}

// ---------------------------------------------------------------------------
// gridwhirl settings, render --defaults, as a user runs them
// ---------------------------------------------------------------------------

TEST(SettingsCommand, ShowsSetsAndResetsKeepingOtherSections) {
    // Follows one file through the command's life: shown while missing, changed by --set, left
    // alone by a refused value, then reset. Each step starts from the file the step before left,
    // so the order matters.
    ScratchFolder folder;
    const std::vector<std::string> environment = IsolatedEnvironment(folder);
    // The first run must print this very path, which ties the isolated environment to the file the
    // later steps write and read.
    const std::filesystem::path file = folder / "config" / "gridwhirl" / "settings.ini";

    RunResult run = RunGridwhirl({"settings"}, folder.Path(), environment);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find(file.string() + " (not there yet"), std::string::npos) << run.out;
    // The spacing is part of the expectation: the columns for name, stored text and meaning line
    // up.
    EXPECT_NE(run.out.find("resolution   032     grid nodes along each side; 2 to 128"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("showFps      0       frame-rate readout"), std::string::npos) << run.out;
    EXPECT_FALSE(std::filesystem::exists(file)) << "showing the settings wrote them";

    std::filesystem::create_directories(file.parent_path());
    // Holds what a careless rewrite would lose: a byte order mark, a comment, CRLF line ends,
    // another program's section, and a key in [gridwhirl] that gridwhirl does not know.
    const std::string player = "\xEF\xBB\xBF; the player's\r\n[player]\r\nvolume=80\r\n[gridwhirl]\r\nextra=kept\r\n";
    Write(file, player);
    run = RunGridwhirl({"settings", "--set", "resolution=64", "--set", "showFps=1", "--set", "bgEqualizer=0"},
                       folder.Path(), environment);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(Read(file, "gridwhirl", "resolution"), "064");
    // The file has no prefs yet, so both flags change the default: 111010 with showFps on is
    // 111011, and with bgEqualizer off 011011.
    EXPECT_EQ(Read(file, "gridwhirl", "prefs"), "011011");
    EXPECT_EQ(Read(file, "gridwhirl", "extra"), "kept");
    EXPECT_EQ(Read(file, "player", "volume"), "80");
    EXPECT_NE(run.out.find("resolution   064"), std::string::npos) << run.out;

    run = RunGridwhirl({"settings", "--set", "resolution=300"}, folder.Path(), environment);
    // A value out of range counts as a usage error, unlike the missing settings location at the
    // end, which exits with 1.
    EXPECT_EQ(run.exitCode, kExitUsage);
    EXPECT_NE(run.err.find("from 2 to 128"), std::string::npos) << run.err;
    EXPECT_EQ(Read(file, "gridwhirl", "resolution"), "064") << "a refused value changed the file";

    run = RunGridwhirl({"settings", "--reset"}, folder.Path(), environment);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::ostringstream bytes;
    bytes << std::ifstream(file, std::ios::binary).rdbuf();
    // resolution goes from 064 to 032 and prefs from 011011 to 111010 where they stand. multiplier
    // and fadeout were not in the file, so they are added after them, with the CRLF ends the file
    // already uses.
    EXPECT_EQ(bytes.str(), "\xEF\xBB\xBF; the player's\r\n[player]\r\nvolume=80\r\n[gridwhirl]\r\nextra=kept\r\n"
                           "resolution=032\r\nprefs=111010\r\nmultiplier=10\r\nfadeout=032\r\n")
        << "the keys --set wrote change in place, the others follow them";

    // Empty values count as unusable, so the command has no place to look for the file and must
    // say so.
    run = RunGridwhirl({"settings"}, folder.Path(), {"XDG_CONFIG_HOME=", "HOME="});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("neither XDG_CONFIG_HOME nor HOME"), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(folder / ".config")) << "settings went into the current folder";
}

TEST(SettingsCommand, ConcurrentSetsOfDifferentFlagsAllLand) {
    // Two --set of different flags of the one prefs key at once: each reads
    // prefs, changes its flag and writes it back, and one used to read
    // before the other had written (it read outside the file's lock), so its
    // save put the other's flag back.
    ScratchFolder folder;
    const std::vector<std::string> environment = IsolatedEnvironment(folder);
    const std::filesystem::path file = folder / "config" / "gridwhirl" / "settings.ini";
    // Whether the two processes overlap is a matter of timing, so a single round could pass by
    // luck.
    constexpr int kRounds = 40;
    for (int round = 0; round < kRounds; ++round) {
        // Puts both flags off again; otherwise the result of the round before would hide a lost
        // change.
        ASSERT_EQ(RunGridwhirl({"settings", "--set", "prefs=000000"}, folder.Path(), environment).exitCode, 0);
        // Both are started before either is waited for; running them one after the other would
        // test nothing.
        const int first = StartGridwhirl({"settings", "--set", "horLines=1"}, folder.Path(), environment);
        const int second = StartGridwhirl({"settings", "--set", "showFps=1"}, folder.Path(), environment);
        EXPECT_EQ(WaitForGridwhirl(first, folder.Path()).exitCode, 0);
        EXPECT_EQ(WaitForGridwhirl(second, folder.Path()).exitCode, 0);
        // horLines is the second character and showFps the sixth. A lost change would show as
        // 010000 or 000001, and ASSERT stops at the first such round.
        ASSERT_EQ(Read(file, "gridwhirl", "prefs"), "010001") << "round " << round << ": a flag was lost";
    }
}

// Compares rendered pictures instead of settings texts: the same settings must give the same
// bytes, and different ones a different picture.
TEST(SettingsCommand, RenderDefaultsIgnoresTheUsersFile) {
    ScratchFolder folder;
    WriteAudio(folder / "song.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 2.0, TestMusic);
    const std::vector<std::string> environment = IsolatedEnvironment(folder);
    const std::filesystem::path file = folder / "config" / "gridwhirl" / "settings.ini";
    std::filesystem::create_directories(file.parent_path());
    const std::vector<std::string> frame = {"--size", "160x120", "--at", "1.5", "-q"};
    // Returns the bytes of the picture, so the comparisons below are exact. A failed render is
    // reported under its output name.
    const auto render = [&](const std::string& out, std::vector<std::string> extra) {
        std::vector<std::string> args = {"render", "song.wav", "-o", out};
        args.insert(args.end(), frame.begin(), frame.end());
        args.insert(args.end(), extra.begin(), extra.end());
        const RunResult run = RunGridwhirl(args, folder.Path(), environment);
        EXPECT_EQ(run.exitCode, 0) << out << ": " << run.err;
        return ReadFile(folder / out);
    };
    const std::string defaults = render("defaults.png", {});  // no file yet: the defaults
    // Written after the first render, which therefore had no file to read. Both values differ from
    // the defaults 032 and 111010.
    Write(file, "[gridwhirl]\nresolution=008\nprefs=000001\n");
    const std::string tweaked = render("tweaked.png", {});
    // Without this check the next one would prove little: --defaults would seem to work even if
    // the file had no effect at all.
    EXPECT_NE(tweaked, defaults) << "the user's file reaches the render";
    EXPECT_EQ(render("ignored.png", {"--defaults"}), defaults) << "--defaults still read the user's file";
    // Both sides come to resolution 008 and prefs 111011. The left changes the defaults, 032 and
    // 111010; the right starts from the user's 008 and 000001 and turns on the four flags that are
    // off there but on by default.
    EXPECT_EQ(render("set.png", {"--defaults", "--set", "resolution=8", "--set", "showFps=1"}),
              render("spelled.png", {"--set", "bgEqualizer=1", "--set", "horLines=1", "--set", "vertLines=1",
                                     "--set", "colorChange=1"}))
        << "--set over the defaults gives the user's file with the same keys";
    // The two options contradict each other, one naming a file and the other asking for none, so
    // the command line is refused.
    const RunResult refused = RunGridwhirl({"render", "song.wav", "-o", "x.png", "--defaults", "--settings", "a.ini"},
                                           folder.Path(), environment);
    EXPECT_EQ(refused.exitCode, 2) << refused.err;
}

// The same refusals as in the CheckedChanges cases, seen from outside: exit code, message on
// stderr, and no file left behind.
TEST(SettingsCommand, RenderRefusesWhatThePlugInWouldNotTake) {
    ScratchFolder folder;
    WriteAudio(folder / "song.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 1.0, TestMusic);
    const std::vector<std::string> environment = IsolatedEnvironment(folder);
    struct Case {
        std::string set;
        std::string message;
    };
    // The first message is checked from its start, including the --set text as typed, so that a
    // user with several --set options can tell which one was refused.
    const Case cases[] = {
        {"resolution=abc", "--set resolution=abc: resolution (grid nodes along each side) takes a whole number from 2 to 128"},
        {"resolution=500", "from 2 to 128"},
        {"multiplier=-3", "from 0 to 99"},
        {"foo=1", "gridwhirl has no setting foo"},
        {"prefs=yes", "prefs takes 6 characters, each 1 or 0"},
        {"showFps=yes", "showFps (frame-rate readout while the overlay is closed) is a flag: 1 or 0"},
    };
    // Taken after the song is written, so whatever appears later comes from the render.
    const std::vector<std::string> before = folder.Files();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set);
        const RunResult run = RunGridwhirl({"render", "song.wav", "-o", "out.png", "-q", "--set", c.set}, folder.Path(),
                                           environment);
        EXPECT_EQ(run.exitCode, kExitUsage) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        // The check has to come before the output is opened; otherwise an out.png, empty or
        // partial, would show up here.
        EXPECT_EQ(folder.Files(), before) << "a refused --set left a file";
    }
    // Without HOME or XDG_CONFIG_HOME a render needs --settings or --defaults.
    RunResult run = RunGridwhirl({"render", "song.wav", "-o", "out.png", "-q"}, folder.Path(), {"XDG_CONFIG_HOME=", "HOME="});
    // Exit code 1 and not kExitUsage: the command line is fine, the environment is what lacks a
    // folder.
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("neither XDG_CONFIG_HOME nor HOME"), std::string::npos) << run.err;
    // With --defaults the user's settings file is not needed, so the same environment no longer
    // stops the render.
    run = RunGridwhirl({"render", "song.wav", "-o", "out.png", "-q", "--defaults"}, folder.Path(), {"XDG_CONFIG_HOME=", "HOME="});
    EXPECT_EQ(run.exitCode, 0) << run.err;
}

}  // namespace
