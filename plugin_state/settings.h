// The nine settings in the player's INI file, section "gridwhirl", as
// plugin_state/settings_keys.h stores them, read and written through the
// settings-file layer (settings_file/profile_string.h):
//   LoadSettings          reads them, with fallbacks and range limits; closes the overlay
//   EnsureSettingsLoaded  the settings of a missing file, when nothing was loaded yet
//   SaveSettings          writes them as they stand, all four keys in one save
#pragma once

#include "plugin_state/settings_keys.h"

// Reads the nine settings from the INI file at iniPath, falling back to the
// defaults and forcing each into its range; closes the overlay.
void LoadSettings(const char* iniPath);

// The settings a missing settings file gives. Rendering and clicking call it
// first: a player that renders or clicks before any load would otherwise
// divide by a resolution of 0 (or step it to 1).
void EnsureSettingsLoaded();

// Writes the nine settings, as they stand, into the INI file, as one save:
// a reader, a crash or another writer never sees half of them changed. A
// failed save shows only in the file.
void SaveSettings(const char* iniPath);
