// Plug-in boundary: the exported function, the settings file and the stop.
// The other entry points live with their subsystems (VisStart and VisRender
// in scene/, VisClick in overlay/); all six are reached only through the
// descriptor.
#pragma once

#include "plugin/plugin_api.h"
#include "plugin/settings_keys.h"

#ifdef _WIN32
#define GRIDWHIRL_EXPORT __declspec(dllexport)
#else
#define GRIDWHIRL_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {

// The one exported function: the address of the static descriptor.
GRIDWHIRL_EXPORT const PluginDescriptor* QueryModule();

// Reads the nine settings from the INI file at iniPath, falling back to the
// defaults and forcing each into its range; closes the overlay. Returns 1.
int32_t VisLoadSettings(const char* iniPath);

// Writes the nine settings, as they stand, into the INI file, all in one
// save. Returns 1; a failed save shows only in the file.
int32_t VisSaveSettings(const char* iniPath);

// Ends a session. Changes nothing; returns 1.
int32_t VisStop();

}  // extern "C"

// The settings a missing settings file gives. VisRender and VisClick call it
// first: a player that renders or clicks before any load would otherwise
// divide by a resolution of 0 (or step it to 1).
void EnsureSettingsLoaded();
