// A plug-in whose every frame shows its own timestamp, so that a video can be
// read back frame by frame: sixteen vertical stripes, the highest bit first,
// white for a 1 and black for a 0, wide enough to come through any encoder.
#include "interface/plugin_api.h"

namespace {
constexpr int32_t kStripes = 16;

void Start() {}
int32_t Render(uint32_t* pixels, int32_t width, int32_t height, int32_t pitch, const AudioFrame* frame) {
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const int32_t bit = kStripes - 1 - x * kStripes / width;
            pixels[y * pitch + x] = (frame->timestamp >> bit & 1u) != 0 ? 0xFFFFFFFFu : 0xFF000000u;
        }
    }
    return 1;
}
int32_t Settings(const char*) { return 1; }
int32_t Stop() { return 1; }
int32_t Click(int32_t, int32_t) { return 1; }
constexpr PluginDescriptor kDescriptor = {1, "test::numbered-frames", 2, Start, Render, Settings, Settings, Stop,
                                          Click, 0, 0};
}  // namespace

extern "C" __attribute__((visibility("default"))) const PluginDescriptor* QueryModule() { return &kDescriptor; }
