// The shared session against the native module, loaded as the Linux host
// loads it; its report must equal the Windows host's line for line.
//
//   gridwhirl_scenario_linux <gridwhirl.svp> <work directory> <report file>
//
// Exit status 0 when every check passed and the report was written, 1 with
// a message on standard error otherwise.
//
// Depends on: POSIX (dlopen, dlsym, dladdr, realpath, mkdir), scenario_check/scenario.h.
#include <dlfcn.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "windows/descriptor_check.h"
#include "scenario_check/scenario.h"

namespace {

// Loads the module, checks its descriptor and exports, and plays the session only when no fault
// was found. Faults are printed and end the run with status 1, while failed loading or directory
// setup throws and is reported in main. The work directory is created after the checks, one level
// deep, so its parent must exist; an existing one is reused.
std::string AbsoluteDirectory(const std::string& path) {
    if (mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) {
        throw std::runtime_error("cannot create the directory " + path + ": " + std::strerror(errno));
    }
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved) == nullptr) {
        throw std::runtime_error("cannot resolve the directory " + path + ": " + std::strerror(errno));
    }
    return resolved;
}

// Asks the dynamic linker which loaded object holds the function's address and returns that
// object's base. Null means that no object holds it, which callers must rule out before comparing
// bases.
template <typename Function>
const void* ModuleBaseOf(Function function) {
    Dl_info info;
    if (dladdr(reinterpret_cast<const void*>(function), &info) == 0) return nullptr;
    return info.dli_fbase;
}

std::vector<std::string> CheckModule(void* module, QueryModuleFn queryModule) {
    std::vector<std::string> faults = CheckDescriptor(queryModule);
    for (const char* name : kEntryPointNames) {
        if (dlsym(module, name) != nullptr) faults.push_back(std::string(name) + " is exported by name");
    }
    const PluginDescriptor* descriptor = queryModule();
    // CheckDescriptor has already recorded the null address, so no message is added here.
    if (descriptor == nullptr) return faults;
    const void* base = ModuleBaseOf(queryModule);
    // Without the null test, failed lookups on both sides would compare equal and pass as inside
    // the module.
    const bool inside = base != nullptr && ModuleBaseOf(descriptor->startFn) == base &&
                        ModuleBaseOf(descriptor->renderFn) == base &&
                        ModuleBaseOf(descriptor->saveSettingsFn) == base &&
                        ModuleBaseOf(descriptor->loadSettingsFn) == base &&
                        ModuleBaseOf(descriptor->stopFn) == base && ModuleBaseOf(descriptor->clickFn) == base;
    if (!inside) faults.push_back("an entry point lies outside the module");
    return faults;
}

int Run(const std::string& modulePath, const std::string& workDirectory, const std::string& reportPath) {
    // RTLD_NOW resolves undefined functions here, so a missing one fails the load and not a call
    // in mid-session. RTLD_LOCAL keeps the module's symbols out of the lookup for libraries loaded
    // later.
    void* module = dlopen(modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) throw std::runtime_error(std::string("dlopen: ") + dlerror());
    void* address = dlsym(module, kQueryModuleSymbol);
    if (address == nullptr) throw std::runtime_error(modulePath + " exports no QueryModule");
    const auto queryModule = reinterpret_cast<QueryModuleFn>(address);

    const std::vector<std::string> faults = CheckModule(module, queryModule);
    for (const std::string& fault : faults) std::fprintf(stderr, "descriptor: %s\n", fault.c_str());
    if (!faults.empty()) return 1;

    // The descriptor is reached through queryModule, so the module has to stay loaded until the
    // session is over.
    const std::vector<std::string> report = RunScenario(*queryModule(), {AbsoluteDirectory(workDirectory), '/'});
    WriteReport(report, reportPath);
    std::printf("session: %zu report lines written to %s\n", report.size(), reportPath.c_str());
    // Comes after the last use of the descriptor, since unloading may invalidate its address and
    // the entry points.
    dlclose(module);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <gridwhirl.svp> <work directory> <report file>\n", argv[0]);
        // Wrong usage gives 2, apart from the 1 of a failed check or an exception.
        return 2;
    }
    try {
        return Run(argv[1], argv[2], argv[3]);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "gridwhirl_scenario_linux: %s\n", error.what());
        return 1;
    }
}
