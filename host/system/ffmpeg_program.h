// ffmpeg and ffprobe, the programs behind video encoding and the music
// formats libsndfile cannot read. Every use starts them from here, with the
// options all uses share, and says the same thing when they are missing:
//   FfprobeCommand  "ffprobe -v error" and the given arguments
//   FfmpegCommand   "ffmpeg -hide_banner -nostdin" and the given arguments
//   MissingFfmpeg   what a missing program stops, and how to install it
// The commands are argv vectors for ChildProcess, which finds the program
// on PATH and gets the MissingFfmpeg text as its hint.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

std::vector<std::string> FfprobeCommand(std::initializer_list<std::string> arguments);
std::vector<std::string> FfmpegCommand(std::initializer_list<std::string> arguments);

enum class FfmpegNeed {
    kVideo,     // encoding or joining a video
    kDecoding,  // reading a music file libsndfile does not read
};
std::string MissingFfmpeg(FfmpegNeed need);
