// A parallel-for that times every task of the plug-in's frames on its own
// thread's CPU clock (so a worker waiting for a core adds nothing), around
// the host's pool, to show how evenly a frame's passes share the workers:
//   TaskTimer   wraps a pool
//   Run         the parallel-for handed to the plug-in (GridwhirlParallelFor)
//   EndFrame    folds the frame's runs into the figures of each pass
//   DropFrame   or forgets them (a frame not counted)
//   Report      per pass (a task function, in the order a frame first runs
//               them): its tasks, their CPU, the longest task and its share
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "host/system/worker_pool.h"
#include "interface/plugin_api.h"

class TaskTimer {
public:
    explicit TaskTimer(WorkerPool& pool) : pool_(pool) {}

    static void Run(void* timer, int32_t count, GridwhirlTask task, void* job);
    void EndFrame();
    void DropFrame();
    std::string Report() const;

private:
    struct Pass {
        int firstFrame = 0;             // the frame that first ran it,
        int order = 0;                  // and where in that frame
        std::vector<double> tasks;      // per frame: its tasks
        std::vector<double> cpu;        // per frame: the CPU of all its tasks, seconds
        std::vector<double> longest;    // per frame: its longest task
    };
    struct FramePass {
        int order = 0;  // its place among the frame's passes
        double tasks = 0;
        double cpu = 0;
        double longest = 0;
    };

    WorkerPool& pool_;
    std::vector<double> taskCpu_;              // the current run's, by index
    std::map<GridwhirlTask, FramePass> frame_; // the current frame's runs
    std::map<GridwhirlTask, Pass> passes_;
    int frames_ = 0;
};
