/*
 * Checks the record that QueryModule hands out and the global state behind it, first with the code
 * linked into the test, then through the built module opened with dlopen. The state tests share
 * the one gState, so each resets it before use. The module tests open the module afresh for each
 * test and reach it through dlsym and the function pointers in the record.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>

#include "overlay/overlay.h"
#include "interface/module_name.h"
#include "plugin/plugin.h"
#include "scene/scene.h"

namespace {

TEST(DescriptorTest, HoldsTheVersionNameFlagsAndEntryPointsInOrder) {
    const PluginDescriptor* descriptor = QueryModule();
    ASSERT_EQ(descriptor, QueryModule()) << "every call returns the same record";
    EXPECT_EQ(descriptor->version, 1u);
    EXPECT_STREQ(descriptor->moduleName, "morvex::gridwhirl");
    // Compares addresses, not characters: an equal copy of the text elsewhere would pass the check
    // above and fail here.
    EXPECT_EQ(descriptor->moduleName, kModuleName) << "the overlay's title is the same text";
    EXPECT_EQ(descriptor->dataFlags, 2u);
    EXPECT_EQ(descriptor->startFn, &VisStart);
    EXPECT_EQ(descriptor->renderFn, &VisRender);
    EXPECT_EQ(descriptor->saveSettingsFn, &VisSaveSettings);
    EXPECT_EQ(descriptor->loadSettingsFn, &VisLoadSettings);
    EXPECT_EQ(descriptor->stopFn, &VisStop);
    EXPECT_EQ(descriptor->clickFn, &VisClick);
    EXPECT_EQ(descriptor->reserved0, 0u);
    EXPECT_EQ(descriptor->reserved1, 0u);
}

TEST(StateTest, LoadTimeValuesAreZeroButTheTilt) {
    ResetPluginState();
    // memcmp also compares padding bytes, and static storage starts out zeroed, padding included;
    // a plain local would not promise that.
    static const PluginState zeros{};
    PluginState expected = zeros;
    expected.tiltAngle = -110.0;
    EXPECT_EQ(std::memcmp(&gState, &expected, sizeof gState), 0);
    EXPECT_EQ(gState.pixels, nullptr);
    EXPECT_EQ(gState.spinAngle, 0.0);
    EXPECT_STREQ(gState.fpsText, "");
    EXPECT_STREQ(gState.resolutionText, "");
}

TEST(StateTest, StopReturnsOneAndChangesNothing) {
    ResetPluginState();
    VisLoadSettings("/nonexistent-folder/none.ini");
    VisStart();
    // Load, start and click fill the state first, so a stop that cleared something would show up
    // in the comparison.
    VisClick(3, 4);
    static PluginState before;
    before = gState;
    EXPECT_EQ(VisStop(), 1);
    EXPECT_EQ(std::memcmp(&gState, &before, sizeof gState), 0);
}

TEST(StateTest, RandomSourceIsTheFixedLinearCongruentialSequence) {
    ResetPluginState();
    const int expected[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358};
    for (int value : expected) EXPECT_EQ(NextRandom(), value);
}

// The module a player loads: one exported name, and the same descriptor.
class ModuleTest : public testing::Test {
protected:
    void SetUp() override {
        // RTLD_NOW resolves every function symbol here, so an unresolved one fails the load
        // instead of a later call. RTLD_LOCAL keeps the module's symbols out of later lookups by
        // other libraries.
        module = dlopen(GRIDWHIRL_SVP_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module, nullptr) << dlerror();
    }
    void TearDown() override {
        // TearDown runs even when the assertion in SetUp failed, and then there is no handle to
        // close.
        if (module != nullptr) dlclose(module);
    }
    void* module = nullptr;
};

TEST_F(ModuleTest, ExportsOnlyQueryModuleAndTheParallelForSetter) {
    EXPECT_NE(dlsym(module, "QueryModule"), nullptr);
    EXPECT_NE(dlsym(module, "VisSetParallelFor"), nullptr);
    for (const char* hidden : {"VisStart", "VisRender", "VisSaveSettings", "VisLoadSettings", "VisStop",
                               "VisClick", "gState", "DrawLine", "NextRandom", "GetPrivateProfileStringA",
                               "WritePrivateProfileStringA", "LendParallelFor", "RunFrameTasks"}) {
        EXPECT_EQ(dlsym(module, hidden), nullptr) << hidden << " must not be exported";
    }
}

TEST_F(ModuleTest, DescriptorThroughTheModuleIsComplete) {
    const auto query = reinterpret_cast<QueryModuleFn>(dlsym(module, "QueryModule"));
    ASSERT_NE(query, nullptr);
    const PluginDescriptor* descriptor = query();
    EXPECT_EQ(descriptor, query());
    EXPECT_EQ(descriptor->version, 1u);
    EXPECT_STREQ(descriptor->moduleName, "morvex::gridwhirl");
    EXPECT_EQ(descriptor->dataFlags, 2u);
    // Only null can be ruled out here, as the module's functions have other addresses than the
    // ones linked into the test.
    for (const void* entry : {reinterpret_cast<const void*>(descriptor->startFn),
                              reinterpret_cast<const void*>(descriptor->renderFn),
                              reinterpret_cast<const void*>(descriptor->saveSettingsFn),
                              reinterpret_cast<const void*>(descriptor->loadSettingsFn),
                              reinterpret_cast<const void*>(descriptor->stopFn),
                              reinterpret_cast<const void*>(descriptor->clickFn)}) {
        EXPECT_NE(entry, nullptr);
    }
    EXPECT_NE(descriptor->renderFn, &VisRender) << "the module holds its own copy of the code and state";
    // Stop is called with no load or start before it and must still return 1.
    EXPECT_EQ(descriptor->stopFn(), 1);
}

}  // namespace
