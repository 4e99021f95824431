// What the threaded build's session (web/session_exports.cpp) tells its pool
// of wasm threads (web/worker_exports.cpp):
//   RunOnWasmWorkers  task(job, i) for every i in [0, count) on the pool (on the calling thread without one)
//   RestWasmWorkers   the frame is drawn: the workers sleep until the next one
#pragma once

#include <cstdint>

#include "interface/plugin_api.h"

void RunOnWasmWorkers(int32_t count, GridwhirlTask task, void* job);
void RestWasmWorkers();
