// The threaded WebAssembly build's one addition to the C face: a pool of
// wasm threads (web workers sharing the module's memory, which emscripten
// starts with the module) lent to the core as its parallel-for. The calling
// thread, the page's, is one of the workers, so a pool whose threads have
// not started yet still finishes every run on its own.
//
// Depends on: emscripten with -pthread, host/system/worker_pool.h.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include "web/worker_exports.h"

#include "host/system/worker_pool.h"
#include "plugin/plugin.h"

namespace {

std::unique_ptr<WorkerPool> gPool;  // lent to the core while it lives

// A frame's runs (the fade, the projection, the lines' set-up, the bands)
// come up to a millisecond apart, and a wasm thread woken from its wait
// (through the browser) came late to them: the page's thread took up to
// three quarters of a run's tasks. Measured on real music at 1920x1080
// (400 frames a run, four threads, two runs each): watching 1 ms, the
// page's thread takes a quarter of the tasks and the plug-in's p95 fell
// from 4-6 ms to 2.7 ms; 300 us gained about half of that. After the
// frame's last run the session sends them to sleep (RestWasmWorkers), so
// that they spend no core between frames (three cores for up to 1 ms).
constexpr std::chrono::microseconds kWatchForNextRun{1000};

}  // namespace

void RunOnWasmWorkers(int32_t count, GridwhirlTask task, void* job) {
    if (gPool != nullptr) {
        WorkerPool::Run(gPool.get(), count, task, job);
    } else {
        for (int32_t i = 0; i < count; ++i) task(job, i);
    }
}

void RestWasmWorkers() {
    if (gPool != nullptr) gPool->Rest();
}

extern "C" {

// Lends the core a pool of `workers` (the page's thread among them, at most
// one more than the workers the module started with); below 2, one thread.
// Returns the workers the frames now get.
EMSCRIPTEN_KEEPALIVE int32_t gw_set_workers(int32_t workers) {
    VisSetParallelFor(nullptr, nullptr);
    gPool.reset();
    workers = std::min(workers, GRIDWHIRL_WASM_THREAD_WORKERS + 1);
    if (workers < 2) return 1;
    gPool = std::make_unique<WorkerPool>(workers, kWatchForNextRun);
    VisSetParallelFor(&WorkerPool::Run, gPool.get());
    return gPool->Workers();
}

}  // extern "C"
