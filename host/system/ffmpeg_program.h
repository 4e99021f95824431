// ffmpeg and ffprobe, the programs behind video encoding and the music
// formats libsndfile cannot read. Every use starts them from here, with the
// options all uses share, and says the same thing when they are missing:
//   FfprobeCommand  "ffprobe -v error" and the given arguments
//   FfmpegCommand   "ffmpeg -hide_banner -nostdin" and the given arguments
//   MissingFfmpeg   what a missing program stops, and how to install it
//   FileUrl         every name, in or out, as an absolute file: URL
//   kFileProtocolOnly  before a file input: nothing it names (a concat
//                   list's entries included) opens anything but files
//   kPipeProtocolOnly  before an input that is one of our pipes
// Both programs read a name as a URL first: a folder called "tcp:" or
// "http:" would send the music over the network, and one called "pipe:"
// or "concat:" could not be written.
// The commands are argv vectors for ChildProcess, which finds the program
// on PATH and gets the MissingFfmpeg text as its hint.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

std::vector<std::string> FfprobeCommand(std::initializer_list<std::string> arguments);
std::vector<std::string> FfmpegCommand(std::initializer_list<std::string> arguments);

enum class FfmpegNeed {
    kVideo,      // encoding or joining a video
    kDecoding,   // reading a music file libsndfile does not read
    kStreaming,  // decoding and encoding a stream
    kLoudness,   // measuring the sound's loudness (after "cannot measure ...: ")
};
std::string MissingFfmpeg(FfmpegNeed need);

std::string FileUrl(const std::filesystem::path& path);

inline const std::vector<std::string> kFileProtocolOnly = {"-protocol_whitelist", "file"};
inline const std::vector<std::string> kPipeProtocolOnly = {"-protocol_whitelist", "pipe"};
