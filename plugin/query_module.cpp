// The descriptor that the player reads, and the one exported function.
#include "interface/module_name.h"
#include "plugin/plugin.h"

namespace {

constexpr PluginDescriptor kDescriptor = {
    kPluginInterfaceVersion, kModuleName, kPluginDataFlags,
    VisStart, VisRender, VisSaveSettings, VisLoadSettings, VisStop, VisClick,
    0, 0,
};

}  // namespace

extern "C" const PluginDescriptor* QueryModule() { return &kDescriptor; }
