// The Windows test host: loads gridwhirl.svp as a player does, checks what
// it shows (one export, the descriptor, entry points inside the DLL), plays
// the shared session through the descriptor and writes its report.
//
//   gridwhirl_test_host.exe <gridwhirl.svp> <work folder> <report file>
//
// Exit status 0 when every check passed and the report was written, 1 with
// a message on standard error otherwise.
//
// Depends on: kernel32 (LoadLibraryA, GetProcAddress, VirtualQuery,
// GetFullPathNameA, CreateDirectoryA), windows/scenario.h.
#include <windows.h>

#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "windows/descriptor_check.h"
#include "windows/scenario.h"

namespace {

std::string FullPath(const std::string& path) {
    char full[MAX_PATH];
    const DWORD length = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
    if (length == 0 || length >= sizeof full) throw std::runtime_error("cannot resolve the path " + path);
    return full;
}

std::string LastErrorText() { return "Windows error " + std::to_string(GetLastError()); }

// GetProcAddress hands out a generic function pointer; going through
// void (*)() is the one cast that says the type is known to differ.
QueryModuleFn ToQueryModule(FARPROC address) {
    return reinterpret_cast<QueryModuleFn>(reinterpret_cast<void (*)()>(address));
}

template <typename Function>
bool LiesInModule(Function function, HMODULE module) {
    MEMORY_BASIC_INFORMATION region;
    if (VirtualQuery(reinterpret_cast<const void*>(function), &region, sizeof region) == 0) return false;
    return region.AllocationBase == reinterpret_cast<void*>(module);
}

std::vector<std::string> CheckModule(HMODULE module, QueryModuleFn queryModule) {
    std::vector<std::string> faults = CheckDescriptor(queryModule);
    for (const char* name : kEntryPointNames) {
        if (GetProcAddress(module, name) != nullptr) faults.push_back(std::string(name) + " is exported by name");
    }
    const PluginDescriptor* descriptor = queryModule();
    if (descriptor == nullptr) return faults;
    const bool inside = LiesInModule(descriptor->startFn, module) && LiesInModule(descriptor->renderFn, module) &&
                        LiesInModule(descriptor->saveSettingsFn, module) &&
                        LiesInModule(descriptor->loadSettingsFn, module) &&
                        LiesInModule(descriptor->stopFn, module) && LiesInModule(descriptor->clickFn, module) &&
                        LiesInModule(descriptor, module);
    if (!inside) faults.push_back("the descriptor or an entry point lies outside the DLL's image");
    return faults;
}

int Run(const std::string& modulePath, const std::string& workFolder, const std::string& reportPath) {
    const std::string fullModulePath = FullPath(modulePath);
    const HMODULE module = LoadLibraryA(fullModulePath.c_str());
    if (module == nullptr) throw std::runtime_error("LoadLibraryA " + fullModulePath + ": " + LastErrorText());
    const FARPROC address = GetProcAddress(module, kQueryModuleSymbol);
    if (address == nullptr) throw std::runtime_error(fullModulePath + " exports no QueryModule");
    const QueryModuleFn queryModule = ToQueryModule(address);

    const std::vector<std::string> faults = CheckModule(module, queryModule);
    for (const std::string& fault : faults) std::fprintf(stderr, "descriptor: %s\n", fault.c_str());
    if (!faults.empty()) return 1;
    std::printf("descriptor: 44 bytes, every field as expected; only QueryModule is exported\n");

    const std::string folder = FullPath(workFolder);
    if (!CreateDirectoryA(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        throw std::runtime_error("cannot create the folder " + folder + ": " + LastErrorText());
    }
    const std::vector<std::string> report = RunScenario(*queryModule(), {folder, '\\'});
    WriteReport(report, reportPath);
    std::printf("session: %zu report lines written to %s\n", report.size(), reportPath.c_str());
    FreeLibrary(module);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <gridwhirl.svp> <work folder> <report file>\n", argv[0]);
        return 2;
    }
    try {
        return Run(argv[1], argv[2], argv[3]);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "gridwhirl_test_host: %s\n", error.what());
        return 1;
    }
}
