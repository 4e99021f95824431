// The render loop, in stages that overlap on separate threads:
//   analysis  decode the audio and compute each frame's AudioFrame
//   plug-in   clicks and VisRender on one persistent buffer (one thread, as
//             the plug-in requires), then a copy of the picture into a slot
//             (with a composition, the picture brought to the landscape's
//             size instead, on the plug-in's pool; for a sink that encodes
//             for less than the copy, such as a video's colour conversion,
//             the picture encoded into the slot instead, on the same pool)
//   encode    the rest of the composition (what the host draws after the
//             plug-in), the fade, then the sink's colour conversion or compression,
//             several threads
//   write     the sink's ordered output (the ffmpeg pipe, PNG files)
// A bounded ring of slots between the stages keeps memory fixed: its size
// is capped in bytes, whatever the core count.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <span>

#include "host/compose/compose.h"
#include "host/music/audio_file.h"
#include "host/output/fade.h"
#include "host/output/frame_plan.h"
#include "host/output/frame_sink.h"
#include "host/spectrum/spectrum_analyser.h"
#include "host/system/plugin_host.h"

struct Click {
    double seconds = 0;  // media time
    int x = 0;           // frame pixels
    int y = 0;
};

struct PipelineJob {
    PluginHost* plugin = nullptr;  // settings loaded and started
    int width = 0;
    int height = 0;
    FramePlan plan;
    // Frames the plug-in draws before frame 0, from the music before the
    // plan's start, shown to no sink: its history (the landscape's rows,
    // trails, smoothing) is then formed when the first frame is shown.
    int64_t prerollFrames = 0;
    StereoSource* audio = nullptr;  // read from its start
    AnalyserOptions analyser;
    std::span<const Click> clicks;  // applied before the first frame at or after their time
    FrameSink* sink = nullptr;
    // When set, each picture (of width x height, the plug-in's) becomes the
    // composition's frame, which the fade and the sink then take.
    const Composition* composition = nullptr;
    Fade fade;  // in frames of the plan (whose total may exceed the frames made, for a single .png)
    std::function<void(int64_t framesWritten)> progress;  // from the write thread
    // Frames the plug-in has drawn, written or not, from the drawing thread:
    // a still far into the music draws every frame before it.
    std::function<void(int64_t framesDrawn)> drawn;
    // Sees the plug-in's picture of every frame of the plan, on the plug-in's
    // thread, before it is handed on (a thumbnail keeps one).
    std::function<void(int64_t frame, const uint32_t* picture)> watch;
    const std::atomic<bool>* stop = nullptr;              // ends the render early when set
};

// What the frames in flight between the stages may take at most (unless
// three frames alone take more: then three, one per stage).
inline constexpr int64_t kFramesInFlightBytes = int64_t{1} << 30;

struct PipelineResult {
    int64_t framesWritten = 0;
    bool stoppedEarly = false;
};

// Runs the whole render and the sink's Finish; rethrows the first error of
// any stage after every thread has ended.
PipelineResult RunFramePipeline(const PipelineJob& job);
