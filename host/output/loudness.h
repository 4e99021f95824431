// The loudness of a clip's sound, for --loudness: measured by the ffmpeg
// program's EBU R128 meter over the very samples the video's sound is made
// of, so that a second pass can scale them to the loudness asked for.
//   MeasureLoudness   integrated loudness (LUFS) and true peak (dBTP)
//   LoudnessGain      the linear gain that brings the one to the target
#pragma once

#include <string>

#include "host/music/audio_file.h"
#include "host/output/fade.h"
#include "host/output/frame_plan.h"

// The range --loudness takes: below it the meter's gate calls music silence.
inline constexpr double kQuietestLoudness = -70;
inline constexpr double kLoudestLoudness = 0;

struct Loudness {
    double integrated = 0;  // LUFS
    double truePeak = 0;    // dBTP
};

// The plan's span of source (read from its start) with the soundtrack's
// fades, so that the video's sound lands on the target fades and all.
// Throws HostError when ffmpeg is missing or fails, and for sound too quiet
// to measure.
Loudness MeasureLoudness(StereoSource& source, const FramePlan& plan, const Fade& fade, const std::string& musicName);

float LoudnessGain(const Loudness& measured, double targetLufs);
