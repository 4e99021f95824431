// The descriptor that the player reads, and the one exported function.
#include "overlay/overlay.h"
#include "plugin/plugin.h"
#include "scene/scene.h"

#include "plugin/module_name.h"

namespace {

constexpr PluginDescriptor kDescriptor = {
    kPluginInterfaceVersion, kModuleName, kPluginDataFlags,
    VisStart, VisRender, VisSaveSettings, VisLoadSettings, VisStop, VisClick,
    0, 0,
};

}  // namespace

extern "C" const PluginDescriptor* QueryModule() { return &kDescriptor; }
