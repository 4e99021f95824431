// One track of a stream's playlist, decoded by the ffmpeg program to float
// stereo at the stream's one rate (48 kHz), so that tracks of any rate
// follow each other in one sound track without a gap.
#pragma once

#include <filesystem>
#include <memory>

#include "host/music/ffmpeg_audio.h"

inline constexpr int kStreamSampleRate = 48000;

// Throws HostError when the file is not a regular file or ffmpeg is missing;
// a file ffmpeg cannot decode ends at once (Read gives 0) with the reason in
// Fault().
std::unique_ptr<FfmpegAudio> OpenStreamMusic(const std::filesystem::path& file);
