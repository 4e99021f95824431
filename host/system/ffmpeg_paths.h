// How the names of files reach ffmpeg and ffprobe. Both read a name as a URL
// first: a folder called "tcp:" or "http:" would send the music over the
// network, and one called "pipe:" or "concat:" could not be written. So:
//   FileUrl             every name, in or out, as an absolute file: URL
//   kFileProtocolOnly   before a file input: nothing it names (a concat
//                       list's entries included) opens anything but files
//   kPipeProtocolOnly   before an input that is one of our pipes
#pragma once

#include <filesystem>
#include <string>
#include <vector>

inline std::string FileUrl(const std::filesystem::path& path) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return "file:" + (error ? path : absolute.lexically_normal()).string();
}

inline const std::vector<std::string> kFileProtocolOnly = {"-protocol_whitelist", "file"};
inline const std::vector<std::string> kPipeProtocolOnly = {"-protocol_whitelist", "pipe"};
