// What the plug-in benchmark needs from the system it runs on, in the order
// it uses it: where it runs, the modules loaded, the calling thread's CPU
// time, and how busy the machine is. bench_platform_posix.cpp serves Linux,
// bench_platform_windows.cpp the 32-bit Windows build (run under Wine).
#pragma once

#include <string>

#include "interface/plugin_api.h"

// The system and, under Wine, Wine's version, for the output to say.
std::string PlatformDescription();

// A built module's full path: as built on Linux, beside the benchmark
// program on Windows, where the build's Linux paths mean nothing.
std::string ModulePath(const char* builtPath, const char* fileName);

// Loads a module and returns its QueryModule, or prints why not and exits.
// Modules stay loaded until the process ends.
QueryModuleFn LoadModuleOrExit(const std::string& path);

// Lends the loaded module at `path` a pool of `workers` threads (the
// calling one among them) through its VisSetParallelFor, for the rest of
// the run, watching for a frame's next run as the host's pool does. With
// tasksInTurn, a parallel-for that runs every task on the calling thread
// instead: the frames take the workers' path (its bands) on one thread,
// for an instruction count of that path alone. Returns the workers its
// frames get: 1 where the module has no such export, where workers < 2,
// and on Windows, whose benchmark build carries no thread runtime.
int LendWorkers(const std::string& path, int workers, bool tasksInTurn = false);
// A frame is done: the pool's workers sleep until the next one, as a host
// that shows its frames lets them.
void RestWorkers();
// How long the lent workers watch for a frame's next run before they sleep.
long long WorkerWatchMicroseconds();

// CPU seconds the calling thread has used: nanosecond steps on Linux, the
// scheduler's tick (10 ms) under Wine.
double ThreadSeconds();

// The load average (1, 5, 15 minutes), or "" where it cannot be read.
std::string LoadAverage();
