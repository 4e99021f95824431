// The plug-in's face to a player: the exported function, the six entry
// points it leads to (plugin/entry_points.cpp), in the order the descriptor
// lists them, and the optional parallel-for setter. The entry points are
// reached only through the descriptor; none is exported by name.
#pragma once

#include <cstdint>

#include "interface/plugin_api.h"

#ifdef _WIN32
#define GRIDWHIRL_EXPORT __declspec(dllexport)
#else
#define GRIDWHIRL_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {

// The exported function a player looks for: the address of the static
// descriptor.
GRIDWHIRL_EXPORT const PluginDescriptor* QueryModule();

// The optional export: lends the frames a host's parallel-for, or with a
// null run goes back to one thread (interface/plugin_api.h has the rules).
GRIDWHIRL_EXPORT void VisSetParallelFor(GridwhirlParallelFor run, void* pool);

// Lays out a flat grid from the stored width, picks fresh colours and
// restarts the frame count.
void VisStart();

// Fades the picture left in pixels and draws one frame of the scene, the
// overlay and the readout into it. Returns 1.
int32_t VisRender(uint32_t* pixels, int32_t width, int32_t height, int32_t pitch, const AudioFrame* frame);

// Writes the nine settings, as they stand, into the INI file. Returns 1.
int32_t VisSaveSettings(const char* iniPath);

// Reads the nine settings from the INI file at iniPath, falling back to the
// defaults and forcing each into its range; closes the overlay. Returns 1.
int32_t VisLoadSettings(const char* iniPath);

// Ends a session. Changes nothing; returns 1.
int32_t VisStop();

// Opens the overlay, or changes the setting clicked, or closes the overlay;
// a new node count starts the scene afresh at once. Returns 1.
int32_t VisClick(int32_t x, int32_t y);

}  // extern "C"
