// One KEY=VALUE change to a plug-in's settings file, as --set gives it and as
// the host writes it: gridwhirl's own checks (gridwhirl_settings.h) and the
// file's writers (settings_override.h) both take it.
#pragma once

#include <string>

struct SettingOverride {
    std::string key;
    std::string value;
};
