// The Windows test host: loads gridwhirl.svp as a player does, checks what
// it shows (one export, the descriptor, entry points inside the DLL), plays
// the shared session through the descriptor and writes its report; then
// plays it again, freshly loaded, on a thread of its own with the x87 unit
// at reduced precision, as some players leave it, and fails if anything
// changes.
//
//   gridwhirl_test_host.exe <gridwhirl.svp> <work folder> <report file>
//
// Exit status 0 when every check passed and the report was written, 1 with
// a message on standard error otherwise.
//
// Depends on: kernel32 (LoadLibraryA, GetProcAddress, VirtualQuery,
// GetFullPathNameA, CreateDirectoryA, CreateThread), msvcrt's _control87,
// scenario_check/scenario.h.
#include <float.h>
#include <windows.h>

#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "windows/descriptor_check.h"
#include "scenario_check/scenario.h"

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

// A player's DLL handle, released when the session is over.
struct LoadedModule {
    HMODULE handle;
    explicit LoadedModule(const std::string& path) : handle(LoadLibraryA(path.c_str())) {
        if (handle == nullptr) throw std::runtime_error("LoadLibraryA " + path + ": " + LastErrorText());
    }
    ~LoadedModule() { FreeLibrary(handle); }
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;
};

QueryModuleFn FindQueryModule(const LoadedModule& module) {
    const FARPROC address = GetProcAddress(module.handle, kQueryModuleSymbol);
    if (address == nullptr) throw std::runtime_error("the DLL exports no QueryModule");
    return ToQueryModule(address);
}

// The first line where two reports differ, or "" when they are equal.
std::string FirstDifference(const std::vector<std::string>& expected, const std::vector<std::string>& actual) {
    for (size_t i = 0; i < expected.size() && i < actual.size(); ++i) {
        if (expected[i] != actual[i]) return "\"" + actual[i] + "\" instead of \"" + expected[i] + "\"";
    }
    return expected.size() == actual.size() ? "" : "a report of another length";
}

// The x87 precision that Direct3D 9 leaves a player's thread at.
constexpr unsigned kPlayerX87Precision = _PC_24;

// A session played on a thread of its own, as a player's visualisation
// thread would play it, with that thread's x87 unit at kPlayerX87Precision.
struct PlayerThreadSession {
    const PluginDescriptor* plugin;
    ScenarioFiles files;
    std::vector<std::string> report;
    std::exception_ptr failure;
};

DWORD WINAPI PlayOnPlayerThread(LPVOID parameter) {
    PlayerThreadSession& session = *static_cast<PlayerThreadSession*>(parameter);
    try {
        _control87(kPlayerX87Precision, _MCW_PC);
        session.report = RunScenario(*session.plugin, session.files);
    } catch (...) {
        session.failure = std::current_exception();
    }
    return 0;
}

std::vector<std::string> PlayOnPlayerThread(const PluginDescriptor& plugin, const ScenarioFiles& files) {
    PlayerThreadSession session = {&plugin, files, {}, nullptr};
    const HANDLE thread = CreateThread(nullptr, 0, PlayOnPlayerThread, &session, 0, nullptr);
    if (thread == nullptr) throw std::runtime_error("CreateThread: " + LastErrorText());
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    if (session.failure) std::rethrow_exception(session.failure);
    return session.report;
}

int Run(const std::string& modulePath, const std::string& workFolder, const std::string& reportPath) {
    const std::string fullModulePath = FullPath(modulePath);
    const std::string folder = FullPath(workFolder);
    if (!CreateDirectoryA(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        throw std::runtime_error("cannot create the folder " + folder + ": " + LastErrorText());
    }

    std::vector<std::string> report;
    {
        const LoadedModule module(fullModulePath);
        const QueryModuleFn queryModule = FindQueryModule(module);
        const std::vector<std::string> faults = CheckModule(module.handle, queryModule);
        for (const std::string& fault : faults) std::fprintf(stderr, "descriptor: %s\n", fault.c_str());
        if (!faults.empty()) return 1;
        std::printf("descriptor: 44 bytes, every field as expected; only QueryModule is exported\n");
        report = RunScenario(*queryModule(), {folder, '\\'});
    }
    WriteReport(report, reportPath);
    std::printf("session: %zu report lines written to %s\n", report.size(), reportPath.c_str());

    // Once more, freshly loaded, on a thread of its own whose x87 unit runs
    // at the precision a Direct3D 9 player leaves it at: nothing may change.
    std::vector<std::string> playerThreadReport;
    {
        const LoadedModule module(fullModulePath);
        playerThreadReport = PlayOnPlayerThread(*FindQueryModule(module)(), {folder, '\\'});
    }
    const std::string difference = FirstDifference(report, playerThreadReport);
    if (!difference.empty()) {
        std::fprintf(stderr, "on a thread at 24-bit x87 precision the session gave %s\n", difference.c_str());
        return 1;
    }
    std::printf("session: the same frames on another thread with the x87 unit at 24-bit precision\n");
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
