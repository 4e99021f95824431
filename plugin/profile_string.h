// The profile-string functions through which the settings file is read and
// written, one key per call. On Windows they are kernel32's own; elsewhere
// profile_string_linux.cpp provides them with the same contract:
//
//   GetPrivateProfileStringA  copies the key's value (or defaultText when the
//     file, section or key is missing) into buffer, cut to bufferSize - 1
//     characters and always NUL-terminated; returns the count copied.
//   WritePrivateProfileStringA  sets the key to value, creating the file,
//     section and key as needed, changing no other byte of the file; returns
//     non-zero on success.
#pragma once

#ifdef _WIN32
#include <windows.h>
#else
#include <cstdint>

uint32_t GetPrivateProfileStringA(const char* section, const char* key, const char* defaultText,
                                  char* buffer, uint32_t bufferSize, const char* iniPath);
int32_t WritePrivateProfileStringA(const char* section, const char* key, const char* value,
                                   const char* iniPath);
#endif
