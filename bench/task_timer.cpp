/*
 * Times the tasks that a worker pool runs and reduces them to a table of passes. Run wraps each
 * task to measure its CPU time and adds the results to the current frame, keyed by task function.
 * EndFrame turns that frame into one sample per pass, while DropFrame discards it; Report then
 * takes medians and percentiles over the samples kept.
 */
#include "bench/task_timer.h"

#include <time.h>

#include <algorithm>
#include <cstdio>

namespace {

double ThreadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

struct TimedJob {
    GridwhirlTask task;
    void* job;
    double* cpu;
};

// Each index writes only its own slot of cpu, so tasks on different threads need no lock.
void TimedTask(void* data, int32_t index) {
    const TimedJob& timed = *static_cast<const TimedJob*>(data);
    const double start = ThreadCpuSeconds();
    timed.task(timed.job, index);
    timed.cpu[index] = ThreadCpuSeconds() - start;
}

// Takes a copy because it sorts. The rank is truncated: for 10 values, 0.95 gives 8.55, so index
// 8, the ninth smallest.
double At(std::vector<double> values, double fraction) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[static_cast<size_t>(fraction * static_cast<double>(values.size() - 1))];
}

}  // namespace

void TaskTimer::Run(void* timer, int32_t count, GridwhirlTask task, void* job) {
    auto& self = *static_cast<TaskTimer*>(timer);
    if (count <= 0) return;
    // Grows only, and before the pool starts, since the tasks write through a raw pointer into it.
    if (self.taskCpu_.size() < static_cast<size_t>(count)) self.taskCpu_.resize(static_cast<size_t>(count));
    TimedJob timed{task, job, self.taskCpu_.data()};
    WorkerPool::Run(&self.pool_, count, &TimedTask, &timed);
    // Runs of the same function within a frame merge into one pass, whatever their job.
    auto [at, added] = self.frame_.try_emplace(task);
    FramePass& pass = at->second;
    if (added) pass.order = static_cast<int>(self.frame_.size());
    for (int32_t i = 0; i < count; ++i) {
        pass.cpu += self.taskCpu_[static_cast<size_t>(i)];
        pass.longest = std::max(pass.longest, self.taskCpu_[static_cast<size_t>(i)]);
    }
    pass.tasks += count;
}

void TaskTimer::DropFrame() { frame_.clear(); }

void TaskTimer::EndFrame() {
    for (const auto& [task, run] : frame_) {
        auto [at, added] = passes_.try_emplace(task);
        // Fixed at the pass's first kept frame; Report sorts by it. A frame without the pass adds
        // no sample.
        if (added) at->second.firstFrame = frames_, at->second.order = run.order;
        at->second.tasks.push_back(run.tasks);
        at->second.cpu.push_back(run.cpu);
        at->second.longest.push_back(run.longest);
    }
    frame_.clear();
    ++frames_;
}

std::string TaskTimer::Report() const {
    std::vector<const Pass*> ordered;
    for (const auto& entry : passes_) ordered.push_back(&entry.second);
    std::sort(ordered.begin(), ordered.end(), [](const Pass* a, const Pass* b) {
        return a->firstFrame != b->firstFrame ? a->firstFrame < b->firstFrame : a->order < b->order;
    });
    const int workers = pool_.Workers();
    std::string text = "the plug-in's passes on " + std::to_string(workers) +
                       " workers, each task timed on its thread's CPU clock (ms; median and p95 over the frames;"
                       " share: the longest task against an even share of the pass's CPU per worker)\n\n"
                       "| pass | frames | tasks a frame | CPU of its tasks | p95 | longest task | p95 |"
                       " share median | p95 | worst |\n|---|---|---|---|---|---|---|---|---|---|\n";
    for (size_t number = 1; number <= ordered.size(); ++number) {
        const Pass* pass = ordered[number - 1];
        std::vector<double> share;
        for (size_t i = 0; i < pass->cpu.size(); ++i) {
            // 1.0 is an even split: with 4 workers, 8 ms in total and a longest task of 3 ms, the
            // share is 3 / 2 = 1.5. Frames with zero CPU would divide by zero.
            if (pass->cpu[i] > 0) share.push_back(pass->longest[i] / (pass->cpu[i] / workers));
        }
        char row[256];
        std::snprintf(row, sizeof row, "| %zu | %zu | %.0f | %.2f | %.2f | %.3f | %.3f | %.2f | %.2f | %.2f |\n",
                      number, pass->cpu.size(), At(pass->tasks, 0.5), At(pass->cpu, 0.5) * 1e3,
                      At(pass->cpu, 0.95) * 1e3, At(pass->longest, 0.5) * 1e3, At(pass->longest, 0.95) * 1e3,
                      At(share, 0.5), At(share, 0.95), At(share, 1.0));
        text += row;
    }
    return text;
}
