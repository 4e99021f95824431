// The lent parallel-for and the frame's copy of it (plugin_state/frame_tasks.h).
#include "plugin_state/frame_tasks.h"

#include <atomic>

namespace {

// The host's setting. The sequence number is odd while a change is being
// written; a change first claims it by making it odd, so two changes from
// two threads at once follow one another instead of mixing their halves.
// Every access is sequentially consistent: a change is rare, a frame reads
// it once, and that order is what makes the reader's check sound.
std::atomic<uint32_t> gLentSequence{0};
std::atomic<GridwhirlParallelFor> gLentRun{nullptr};
std::atomic<void*> gLentPool{nullptr};

// The setting of the frame being drawn: written by TakeFrameWorkers on the
// rendering thread, read only by that frame's passes.
struct FrameWorkers {
    GridwhirlParallelFor run;
    void* pool;
};
constinit FrameWorkers gFrameWorkers{nullptr, nullptr};

}  // namespace

void LendParallelFor(GridwhirlParallelFor run, void* pool) {
    uint32_t sequence = gLentSequence.load();
    do {
        while (sequence % 2 != 0) sequence = gLentSequence.load();  // another change is being written
    } while (!gLentSequence.compare_exchange_weak(sequence, sequence + 1));
    gLentRun.store(run);
    gLentPool.store(run != nullptr ? pool : nullptr);
    gLentSequence.store(sequence + 2);
}

void TakeFrameWorkers() {
    const uint32_t before = gLentSequence.load();
    const GridwhirlParallelFor run = gLentRun.load();
    void* const pool = gLentPool.load();
    const bool whole = before % 2 == 0 && gLentSequence.load() == before;
    // A change caught half written: this frame runs alone, the next one
    // takes the new setting.
    gFrameWorkers = whole ? FrameWorkers{run, pool} : FrameWorkers{nullptr, nullptr};
}

bool FrameHasWorkers() { return gFrameWorkers.run != nullptr; }

void RunFrameTasks(int32_t count, GridwhirlTask task, void* job) {
    if (count <= 0) return;
    if (gFrameWorkers.run == nullptr || count == 1) {
        for (int32_t i = 0; i < count; ++i) task(job, i);
        return;
    }
    gFrameWorkers.run(gFrameWorkers.pool, count, task, job);
}

void ForgetParallelFor() {
    LendParallelFor(nullptr, nullptr);
    gFrameWorkers = {nullptr, nullptr};
}
