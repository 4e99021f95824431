#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "bench/bench_platform.h"

namespace {

std::string LastErrorText() { return "Windows error " + std::to_string(GetLastError()); }

}  // namespace

std::string PlatformDescription() {
    // Wine's ntdll says which Wine it is; Windows' own has no such export.
    using WineVersionFn = const char* (*)();
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    const FARPROC wineVersion = ntdll ? GetProcAddress(ntdll, "wine_get_version") : nullptr;
    if (wineVersion == nullptr) return "Windows, 32-bit";
    return std::string("Windows, 32-bit, under Wine ") +
           reinterpret_cast<WineVersionFn>(reinterpret_cast<void (*)()>(wineVersion))();
}

// A full path, so that the loader takes this file and searches nowhere else.
std::string ModulePath(const char*, const char* fileName) {
    char program[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, program, sizeof program);
    if (length == 0 || length >= sizeof program) {
        std::fprintf(stderr, "cannot find the benchmark's own folder: %s\n", LastErrorText().c_str());
        std::exit(1);
    }
    std::string path(program, length);
    path.erase(path.find_last_of("\\/") + 1);
    return path + fileName;
}

QueryModuleFn LoadModuleOrExit(const std::string& path) {
    const HMODULE module = LoadLibraryA(path.c_str());
    if (module == nullptr) {
        std::fprintf(stderr, "LoadLibraryA %s: %s\n", path.c_str(), LastErrorText().c_str());
        std::exit(1);
    }
    const FARPROC address = GetProcAddress(module, kQueryModuleSymbol);
    if (address == nullptr) {
        std::fprintf(stderr, "%s exports no %s\n", path.c_str(), kQueryModuleSymbol);
        std::exit(1);
    }
    // GetProcAddress hands out a generic function pointer; going through
    // void (*)() is the one cast that says the type is known to differ.
    return reinterpret_cast<QueryModuleFn>(reinterpret_cast<void (*)()>(address));
}

int LendWorkers(const std::string&, int, bool) { return 1; }

void RestWorkers() {}

long long WorkerWatchMicroseconds() { return 0; }

double ThreadSeconds() {
    FILETIME creation, exit, kernel, user;
    GetThreadTimes(GetCurrentThread(), &creation, &exit, &kernel, &user);
    const auto seconds = [](const FILETIME& time) {
        return 1e-7 * static_cast<double>((static_cast<unsigned long long>(time.dwHighDateTime) << 32) |
                                          time.dwLowDateTime);
    };
    return seconds(kernel) + seconds(user);
}

std::string LoadAverage() { return ""; }
