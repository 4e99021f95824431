// A sound module from before the parallel-for: a descriptor and nothing
// else, which a host must still load and drive on its one thread.
#include "interface/plugin_api.h"

namespace {
void Start() {}
int32_t Render(uint32_t*, int32_t, int32_t, int32_t, const AudioFrame*) { return 1; }
int32_t Settings(const char*) { return 1; }
int32_t Stop() { return 1; }
int32_t Click(int32_t, int32_t) { return 1; }
constexpr PluginDescriptor kDescriptor = {1, "test::one-thread", 2, Start, Render, Settings, Settings, Stop,
                                          Click, 0, 0};
}  // namespace

extern "C" __attribute__((visibility("default"))) const PluginDescriptor* QueryModule() { return &kDescriptor; }
