// The settings-file layer: the profile-string functions through which the
// INI file is read and written, for the plug-in and the host alike. On
// Windows the two single-key functions are kernel32's own; elsewhere
// profile_string_linux.cpp provides them with the same contract:
//
//   GetPrivateProfileStringA  copies the key's value (or defaultText when the
//     file, section or key is missing) into buffer, cut to bufferSize - 1
//     characters and always NUL-terminated; returns the count copied.
//   WritePrivateProfileStringA  sets the key to value, creating the file,
//     section and key as needed, changing no other byte of the file; returns
//     non-zero on success.
//   WriteProfileStrings  sets several keys of one section as one save:
//     on Linux they land together or not at all (one read, edit and replace
//     under the file's lock, see profile_string_linux.cpp); on Windows it is
//     one WritePrivateProfileStringA per key. Non-zero when every key landed.
#pragma once

#include <cstdint>

#ifdef _WIN32
#include <windows.h>
#endif

// One key of a save and the text it is to hold.
struct ProfileString {
    const char* key;
    const char* value;
};

#ifndef _WIN32
uint32_t GetPrivateProfileStringA(const char* section, const char* key, const char* defaultText,
                                  char* buffer, uint32_t bufferSize, const char* iniPath);
int32_t WritePrivateProfileStringA(const char* section, const char* key, const char* value,
                                   const char* iniPath);
#endif

int32_t WriteProfileStrings(const char* section, const ProfileString* strings, uint32_t count,
                            const char* iniPath);

#ifndef _WIN32
#include <functional>
#include <string>
#include <utility>
#include <vector>

// For the host, which wants to say why: the outcome of a save, or of the
// checks a save would make before it writes. problem is null on success,
// else a reason that can follow "cannot save the settings to FILE: "; error
// is the errno behind it, or 0.
struct ProfileWriteOutcome {
    const char* problem;
    int error;
};

ProfileWriteOutcome WriteProfileStringsExplained(const char* section, const ProfileString* strings,
                                                 uint32_t count, const char* iniPath);
// The keys of a save worked out from the text the file holds under the
// lock (empty when there is no file), for a value that depends on what is
// there, such as one flag among several in one key: worked out before the
// lock, it would undo a save made in between. It must not throw.
using ProfileEdit = std::function<std::vector<std::pair<std::string, std::string>>(const std::string& text)>;
ProfileWriteOutcome EditProfileStringsExplained(const char* section, const ProfileEdit& edit, const char* iniPath);

// Why a save into iniPath would fail now, without writing anything (it may
// create the lock file beside it).
ProfileWriteOutcome ProfileWriteProblem(const char* iniPath);

#endif
