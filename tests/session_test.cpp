// A whole session driven as a player drives it: through the module's
// descriptor alone, with its own copy of the state.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "interface/plugin_api.h"
#include "settings/settings_test_support.h"
#include "test_frame.h"

namespace {

// Opens the plug-in library, asks it for its descriptor and drives load, start, click, render,
// save and stop through the descriptor's function pointers. Settings go in and come out as INI
// files in a scratch folder, so the effect of clicks shows both in the saved bytes and in the
// drawn pixels. The audio frame belongs to the fixture, and its timestamp moves on with each
// render.
class SessionTest : public testing::Test {
protected:
    void SetUp() override {
        // RTLD_NOW resolves the library's functions at once, so an unresolved one fails here with
        // a dlerror text and not at some later call.
        module = dlopen(GRIDWHIRL_SVP_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module, nullptr) << dlerror();
        const auto query = reinterpret_cast<QueryModuleFn>(dlsym(module, kQueryModuleSymbol));
        ASSERT_NE(query, nullptr);
        plugin = query();
        ASSERT_TRUE(scratch.Created());
        folder = scratch.Path();
    }
    void TearDown() override {
        // gtest runs TearDown even after a failed ASSERT in SetUp, so module may still be null.
        // The descriptor must not be used after this.
        if (module != nullptr) dlclose(module);
    }

    void Render(TestFrame& frame) {
        audio.timestamp += 40;
        for (int i = 0; i < 256; ++i) {
            // Channel 0 shifts by one step per frame: at timestamp 40 bin 0 holds 1, at 80 it
            // holds 2. The modulo keeps values within a byte.
            audio.spectrum[0][i] = static_cast<uint8_t>((i * 3 + audio.timestamp / 40) % 200);
            audio.spectrum[1][i] = static_cast<uint8_t>((i * 5) % 180);
        }
        EXPECT_EQ(plugin->renderFn(frame.Pixels(), frame.Width(), frame.Height(), frame.Pitch(), &audio), 1);
        EXPECT_TRUE(frame.OutsideIntact());
    }

    void* module = nullptr;
    const PluginDescriptor* plugin = nullptr;
    settings_test::TempFolder scratch;  // one per test: tests run as parallel processes
    std::filesystem::path folder;
    AudioFrame audio{};
};

TEST_F(SessionTest, ClicksChangeEverySettingAndTheSaveKeepsThem) {
    // The numbers start off their defaults and each prefs digit at 0, so one click per control
    // shows in the saved text.
    const std::filesystem::path ini = folder / "player.ini";
    settings_test::WriteBytes(ini, "[player]\r\nvolume=80\r\n\r\n[gridwhirl]\r\nresolution=016\r\nmultiplier=05\r\n"
                   "fadeout=255\r\nprefs=000000\r\n");
    EXPECT_EQ(plugin->loadSettingsFn(ini.c_str()), 1);
    plugin->startFn();

    TestFrame frame(640, 480, 672);
    Render(frame);
    EXPECT_EQ(frame.At(5, 10), 0u) << "the overlay is closed after a load";

    EXPECT_EQ(plugin->clickFn(300, 300), 1);  // opens the overlay
    Render(frame);
    EXPECT_NE(frame.At(5, 10), 0u) << "the title's first stroke";

    const std::pair<int, int> clicks[] = {
        {178, 22},                                   // resolution 16 -> 17
        {178, 45},                                   // multiplier 5 -> 4
        {178, 62},                                   // fadeout 255 -> 254
        {10, 70}, {10, 80}, {10, 92},                // the left column of check boxes
        {100, 70}, {100, 80}, {100, 92},             // and the right one
    };
    for (auto [x, y] : clicks) {
        EXPECT_EQ(plugin->clickFn(x, y), 1);
        Render(frame);
        EXPECT_NE(frame.At(5, 10), 0u) << "a hit keeps the overlay open";
    }
    EXPECT_EQ(plugin->clickFn(400, 400), 1);  // closes it
    Render(frame);
    Render(frame);
    EXPECT_EQ(plugin->saveSettingsFn(ini.c_str()), 1);
    EXPECT_EQ(settings_test::ReadBytes(ini), "[player]\r\nvolume=80\r\n\r\n[gridwhirl]\r\nresolution=017\r\nmultiplier=04\r\n"
                             "fadeout=254\r\nprefs=111111\r\n");

    // Loading the saved file and saving again elsewhere gives the same values.
    EXPECT_EQ(plugin->loadSettingsFn(ini.c_str()), 1);
    const std::filesystem::path copy = folder / "copy.ini";
    EXPECT_EQ(plugin->saveSettingsFn(copy.c_str()), 1);
    // The copy is a new file, so it holds just the plug-in's section, with LF endings and no
    // [player] text.
    EXPECT_EQ(settings_test::ReadBytes(copy), "[gridwhirl]\nresolution=017\nmultiplier=04\nfadeout=254\nprefs=111111\n");
    EXPECT_EQ(plugin->stopFn(), 1);
}

TEST_F(SessionTest, MissingSettingsFileGivesTheDefaults) {
    const std::filesystem::path none = folder / "none.ini";
    plugin->loadSettingsFn(none.c_str());
    EXPECT_FALSE(std::filesystem::exists(none)) << "a load never creates the file";
    plugin->startFn();
    TestFrame frame(320, 200);
    for (int i = 0; i < 5; ++i) Render(frame);
    const std::filesystem::path saved = folder / "saved.ini";
    plugin->saveSettingsFn(saved.c_str());
    // Numbers are padded with zeros: three digits for resolution and fadeout, two for multiplier.
    EXPECT_EQ(settings_test::ReadBytes(saved), "[gridwhirl]\nresolution=032\nmultiplier=10\nfadeout=032\nprefs=111010\n");
}

}  // namespace
