#include "host/live/gpu_clues.h"

#include <gtest/gtest.h>

namespace {

TEST(GpuRuledOut, OnlyWithoutAGpuDeviceOrWithSoftwareOpenGlForced) {
    struct Case {
        GpuClues clues;
        bool ruledOut;
    };
    const Case cases[] = {
        {{"", false}, true},   // a container or a virtual server: no device at all
        {{"1", false}, true},
        {{"", true}, false},   // a device: only OpenGL can tell whether it draws windows
        {{"0", true}, false},
        {{"false", true}, false},
        {{"no", true}, false},
        {{"1", true}, true},
        {{"true", true}, true},
        {{"TRUE", true}, true},
        {{"Yes", true}, true},
        {{"y", true}, true},
        // Not a boolean: Mesa keeps its hardware driver.
        {{"2", true}, false},
        {{"software", true}, false},
        {{" 1", true}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GpuRuledOut(c.clues), c.ruledOut)
            << "LIBGL_ALWAYS_SOFTWARE='" << c.clues.alwaysSoftware << "', device " << c.clues.gpuDevice;
    }
}

}  // namespace
