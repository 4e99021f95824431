// A module whose QueryModule returns no descriptor at all.
#include "interface/plugin_api.h"

extern "C" __attribute__((visibility("default"))) const PluginDescriptor* QueryModule() { return nullptr; }
