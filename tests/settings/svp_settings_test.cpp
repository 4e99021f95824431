// The settings as a player meets them: gridwhirl.svp loaded with dlopen,
// QueryModule looked up by name, save and load reached only through the
// descriptor. The module has its own state record, which a test sees only
// through what a save writes.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "interface/plugin_api.h"
#include "tests/settings/settings_test_support.h"

namespace {

using settings_test::ReadBytes;
using settings_test::TempFolder;
using settings_test::WriteBytes;

// Gives each test its own folder and its own dlopen of the module. A failed ASSERT in SetUp keeps
// the test body from running, so the tests use descriptor_ and its two functions without checking
// for null.
class LoadedPlugin : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder_.Created());
        // RTLD_NOW makes a missing symbol fail here and not at the first call; RTLD_LOCAL keeps
        // the module's symbols out of later lookups by other libraries.
        module_ = dlopen(GRIDWHIRL_SVP_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module_, nullptr) << dlerror();
        const auto query = reinterpret_cast<QueryModuleFn>(dlsym(module_, kQueryModuleSymbol));
        ASSERT_NE(query, nullptr) << "QueryModule is not exported";
        descriptor_ = query();
        ASSERT_NE(descriptor_, nullptr);
        ASSERT_NE(descriptor_->saveSettingsFn, nullptr);
        ASSERT_NE(descriptor_->loadSettingsFn, nullptr);
    }
    void TearDown() override {
        // Runs after a failed SetUp too, when module_ may still be null. The descriptor must not
        // be used after this.
        if (module_ != nullptr) dlclose(module_);
    }

    // Loads the text through the descriptor, saves into a fresh file and
    // returns what the save wrote: the module's nine settings as text.
    std::string LoadThenSave(const std::string& text) {
        const std::string in = folder_.File("in.ini");
        const std::string out = folder_.File("out.ini");
        WriteBytes(in, text);
        // A save keeps the lines it finds, so an out.ini left by the previous case would mix into
        // this result.
        std::remove(out.c_str());
        EXPECT_EQ(descriptor_->loadSettingsFn(in.c_str()), 1);
        EXPECT_EQ(descriptor_->saveSettingsFn(out.c_str()), 1);
        return ReadBytes(out);
    }

    TempFolder folder_;
    void* module_ = nullptr;
    const PluginDescriptor* descriptor_ = nullptr;
};

TEST_F(LoadedPlugin, DescriptorOffersTheSettingsCalls) {
    EXPECT_EQ(descriptor_->version, kPluginInterfaceVersion);
    EXPECT_EQ(descriptor_->dataFlags, kPluginDataFlags);
    // Catches one function placed in both slots.
    EXPECT_NE(descriptor_->saveSettingsFn, descriptor_->loadSettingsFn);
}

TEST_F(LoadedPlugin, LoadWithoutAFileThenSaveWritesTheDefaults) {
    const std::string out = folder_.File("out.ini");
    EXPECT_EQ(descriptor_->loadSettingsFn(folder_.File("missing.ini").c_str()), 1);
    EXPECT_EQ(descriptor_->saveSettingsFn(out.c_str()), 1);
    EXPECT_EQ(ReadBytes(out),
              "[gridwhirl]\nresolution=032\nmultiplier=10\nfadeout=032\nprefs=111010\n");
}

struct Case {
    const char* name;
    std::string text;
    const char* saved;  // what a save writes after loading text
};

// Values of the right length are forced into range: 200 becomes 128, "-5" becomes 00, and the x in
// 1x1010 becomes 0. Values of another length, such as "64" or "0032", give the default. The
// literal after \xFF is split so that the zeros do not join the escape. The last case omits three
// keys and expects defaults, although the case before left 05, 000 and 000000 in the same module.
const Case kCases[] = {
    {"in range", "[gridwhirl]\nresolution=128\nmultiplier=00\nfadeout=255\nprefs=010101\n",
     "[gridwhirl]\nresolution=128\nmultiplier=00\nfadeout=255\nprefs=010101\n"},
    {"forced into range", "[gridwhirl]\nresolution=200\nmultiplier=-5\nfadeout=999\nprefs=1x1010\n",
     "[gridwhirl]\nresolution=128\nmultiplier=00\nfadeout=255\nprefs=101010\n"},
    {"wrong lengths fall back", "[gridwhirl]\nresolution=64\nmultiplier=5\nfadeout=0032\nprefs=11111\n",
     "[gridwhirl]\nresolution=032\nmultiplier=10\nfadeout=032\nprefs=111010\n"},
    {"signed characters", "[gridwhirl]\nresolution=\xFF" "00\nmultiplier=05\nfadeout=-10\nprefs=222222\n",
     "[gridwhirl]\nresolution=002\nmultiplier=05\nfadeout=000\nprefs=000000\n"},
    {"CRLF, other sections", "[a]\r\nresolution=7\r\n[GRIDWHIRL]\r\nResolution = 100\r\n",
     "[gridwhirl]\nresolution=100\nmultiplier=10\nfadeout=032\nprefs=111010\n"},
};

TEST_F(LoadedPlugin, LoadAndSaveThroughTheDescriptor) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LoadThenSave(c.text), c.saved);
    }
}

TEST_F(LoadedPlugin, SaveIntoTheSharedFileKeepsTheRest) {
    const std::string path = folder_.File("player.ini");
    WriteBytes(path, "; player\r\n[player]\r\nvolume=80\r\n\r\n[gridwhirl]\r\nfadeout=100\r\n");
    descriptor_->loadSettingsFn(path.c_str());  // 32, 10, 100, 111010
    EXPECT_EQ(descriptor_->saveSettingsFn(path.c_str()), 1);
    // The fadeout line stays where it was, and the three missing keys follow it in the order of a
    // fresh save.
    EXPECT_EQ(ReadBytes(path),
              "; player\r\n[player]\r\nvolume=80\r\n\r\n[gridwhirl]\r\nfadeout=100\r\n"
              "resolution=032\r\nmultiplier=10\r\nprefs=111010\r\n");
}

TEST_F(LoadedPlugin, SaveToAPathThatCannotBeWrittenReturnsOne) {
    EXPECT_EQ(descriptor_->saveSettingsFn(folder_.File("no/folder/player.ini").c_str()), 1);
    EXPECT_EQ(descriptor_->saveSettingsFn(folder_.Path().c_str()), 1);
    EXPECT_EQ(descriptor_->loadSettingsFn(folder_.Path().c_str()), 1);
    // Failed calls still return 1, but must leave nothing behind, not even a lock file.
    EXPECT_TRUE(settings_test::FolderEntries(folder_.Path()).empty());
}

}  // namespace
