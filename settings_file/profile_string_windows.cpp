// WriteProfileStrings on Windows: kernel32 writes one key per call and keeps
// the file consistent between calls itself, so a save is one
// WritePrivateProfileStringA per key, in order.
#include "settings_file/profile_string.h"

int32_t WriteProfileStrings(const char* section, const ProfileString* strings, uint32_t count,
                            const char* iniPath) {
    int32_t allLanded = 1;
    for (uint32_t i = 0; i < count; ++i) {
        if (WritePrivateProfileStringA(section, strings[i].key, strings[i].value, iniPath) == 0) allLanded = 0;
    }
    return allLanded;
}
