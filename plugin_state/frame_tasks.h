// The frame's tasks: a host may lend the plug-in a parallel-for
// (VisSetParallelFor, interface/plugin_api.h); the passes whose work falls
// into parts that touch different pixels (the fade's rows, the
// projection's grid rows, the line batch's bands) hand those parts to it.
// Without one they run in turn on the calling thread. Either way every
// pixel receives the same blends in the same order, so the picture is the
// same. In the order a host and a frame use them:
//   LendParallelFor   stores the host's parallel-for (any thread, any time)
//   TakeFrameWorkers  at a frame's start: the setting this frame keeps
//   FrameHasWorkers   whether this frame's tasks may run at once
//   RunFrameTasks     task(job, i) for every i in [0, count), returning when all have
//
// The core starts no thread and takes no lock: it only calls the function
// it was handed. The setting is two pointers behind a sequence number, so a
// frame that starts while another thread changes it sees either the whole
// old setting, the whole new one, or (in the instant of the change) none,
// and then draws that one frame on its own thread.
#pragma once

#include <cstdint>

#include "interface/plugin_api.h"

void LendParallelFor(GridwhirlParallelFor run, void* pool);
void TakeFrameWorkers();
bool FrameHasWorkers();
void RunFrameTasks(int32_t count, GridwhirlTask task, void* job);

// Back to one thread, the lent setting and the frame's alike. For tests,
// with ResetPluginState.
void ForgetParallelFor();
