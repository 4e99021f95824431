// A module whose descriptor is right in every way but one: no VisClick.
#include "interface/plugin_api.h"

namespace {
void Start() {}
int32_t Render(uint32_t*, int32_t, int32_t, int32_t, const AudioFrame*) { return 1; }
int32_t Settings(const char*) { return 1; }
int32_t Stop() { return 1; }
constexpr PluginDescriptor kDescriptor = {1, "test::null-entry", 2, Start, Render, Settings, Settings, Stop,
                                          nullptr, 0, 0};
}  // namespace

extern "C" __attribute__((visibility("default"))) const PluginDescriptor* QueryModule() { return &kDescriptor; }
