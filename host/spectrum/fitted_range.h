// --range auto: the spectrum's decibel range fitted to the music, from a
// first pass over all of it before the render. Data flows:
//   FitDecibelRange  the spectrum 15 times a second, taken as the render takes it
//                    but over a wide range -> each frame's level reached by its
//                    loudest few bins -> the level only the loudest few frames
//                    pass is the top; the quiet frames' middle bins the floor;
//                    the FFTs in parallel, the smoothing over them in order
#pragma once

#include "host/music/audio_file.h"
#include "host/spectrum/spectrum_analyser.h"

// In all but the loudest kFittedFrameShare of the music's frames, at most
// kFittedBinShare of a frame's bins reach the top byte: a loud passage
// rises close to the top without a flat plateau of clipped bins.
inline constexpr double kFittedBinShare = 0.01;
inline constexpr double kFittedFrameShare = 0.002;
// The floor: the level half of a frame's bins reach in the quietest tenth
// of the frames, so that a quiet passage still moves; the span from it to
// the top kept between these, so that empty bands (above a lossy codec's
// cut) are not lifted out of the noise.
inline constexpr double kFloorBinShare = 0.5;
inline constexpr double kFloorFrameShare = 0.1;
inline constexpr double kNarrowestSpanDb = 40;
inline constexpr double kWidestSpanDb = 90;
// The top is kept within these levels, whatever the music.
inline constexpr double kFittedTopLowestDb = -80;
inline constexpr double kFittedTopHighestDb = 0;

// The options with minDb and maxDb fitted to the whole of `music` (read from
// its start to its end) for a render of framesPerSecond, as above, the
// spectra measured on `workers` threads (the calling one among them) with
// the same result for any count. Throws HostError on a read fault.
AnalyserOptions FitDecibelRange(StereoSource& music, double framesPerSecond, const AnalyserOptions& options,
                                int workers);
