/*
 * Asks the kernel for the system's name, thread time and load, and loads modules through the
 * dynamic loader. LoadModuleOrExit must run before LendWorkers on the same path, because lending
 * only finds a module already in the process. LendWorkers replaces the single pool in gPool, and
 * RestWorkers does nothing until there is one.
 */
#include "bench/bench_platform.h"

#include <dlfcn.h>
#include <sys/utsname.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>

#include "host/system/worker_pool.h"

std::string PlatformDescription() {
    utsname name;
    if (uname(&name) != 0) return "POSIX";
    return std::string(name.sysname) + " " + name.machine;
}

std::string ModulePath(const char* builtPath, const char*) { return builtPath; }

QueryModuleFn LoadModuleOrExit(const std::string& path) {
    // RTLD_NOW makes an unresolved function fail here rather than in a timed frame; RTLD_LOCAL
    // keeps this module's symbols from resolving those of modules loaded later.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        std::fprintf(stderr, "%s\n", dlerror());
        std::exit(1);
    }
    void* symbol = dlsym(handle, kQueryModuleSymbol);
    if (symbol == nullptr) {
        std::fprintf(stderr, "%s exports no %s\n", path.c_str(), kQueryModuleSymbol);
        std::exit(1);
    }
    return reinterpret_cast<QueryModuleFn>(symbol);
}

namespace {

std::unique_ptr<WorkerPool> gPool;  // lives until the process ends, as the modules do

}  // namespace

int LendWorkers(const std::string& path, int workers, bool tasksInTurn) {
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    // tasksInTurn also needs workers of 2 or more, although its pool then holds one.
    if (handle == nullptr || workers < 2) return 1;
    const auto lend = reinterpret_cast<VisSetParallelForFn>(dlsym(handle, kSetParallelForSymbol));
    dlclose(handle);  // the load by LoadModuleOrExit keeps it loaded
    if (lend == nullptr) return 1;
    // The assignment below destroys any earlier pool, so the module's pointer to it is replaced
    // first.
    lend(nullptr, nullptr);
    // A pool of one runs every task on the calling thread.
    gPool = std::make_unique<WorkerPool>(tasksInTurn ? 1 : workers, kFrameRunWatch);
    lend(&WorkerPool::Run, gPool.get());
    return tasksInTurn ? 1 : gPool->Workers();
}

void RestWorkers() {
    if (gPool) gPool->Rest();
}

long long WorkerWatchMicroseconds() { return kFrameRunWatch.count(); }

double ThreadSeconds() {
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    // 2 s and 500,000,000 ns give 2.5.
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

std::string LoadAverage() {
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    if (!(file >> one >> five >> fifteen)) return "";
    return one + " " + five + " " + fifteen;
}
