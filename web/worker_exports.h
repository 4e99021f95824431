// What the threaded build's session (web/session_exports.cpp) tells its pool
// of wasm threads (web/worker_exports.cpp):
//   RestWasmWorkers  the frame is drawn: the workers sleep until the next one
#pragma once

void RestWasmWorkers();
