#include <gtest/gtest.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "soak_options.h"

SoakOptions& SoakSettings() {
    static SoakOptions options;
    return options;
}

namespace {

template <typename Number>
bool ParseNumber(std::string_view text, Number& number) {
    Number parsed{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (error != std::errc() || end != text.data() + text.size()) return false;
    number = parsed;
    return true;
}

bool ParseOption(std::string_view argument, SoakOptions& options) {
    constexpr std::string_view kFrames = "--frames=";
    constexpr std::string_view kSeed = "--seed=";
    if (argument.starts_with(kFrames)) {
        return ParseNumber(argument.substr(kFrames.size()), options.frames) && options.frames > 0;
    }
    if (argument.starts_with(kSeed)) return ParseNumber(argument.substr(kSeed.size()), options.seed);
    return false;
}

constexpr const char* kNoThreadCache = "glibc.malloc.tcache_count=0";

// glibc keeps freed small blocks in a per-thread cache that its statistics
// count as in use, so the heap count would wander by a few kilobytes with
// the order of allocations. The soak runs with that cache off: the program
// starts itself again with the tunable set (it is read only at start-up).
void RestartWithoutThreadCache(char** argv) {
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    if (tunables != nullptr && std::strstr(tunables, kNoThreadCache) != nullptr) return;
    std::string wanted = tunables != nullptr && tunables[0] != '\0' ? std::string(tunables) + ":" : "";
    wanted += kNoThreadCache;
    setenv("GLIBC_TUNABLES", wanted.c_str(), 1);
    execv("/proc/self/exe", argv);
    std::perror("soak_tests: cannot restart itself with glibc's thread cache off");
    std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
    RestartWithoutThreadCache(argv);
    testing::InitGoogleTest(&argc, argv);  // takes away the --gtest_ options
    SoakOptions& options = SoakSettings();
    if (const char* frames = std::getenv("GRIDWHIRL_SOAK_FRAMES"); frames != nullptr && frames[0] != '\0') {
        if (!ParseNumber(std::string_view(frames), options.frames) || options.frames <= 0) {
            std::fprintf(stderr, "GRIDWHIRL_SOAK_FRAMES must be a positive number of frames, not '%s'\n", frames);
            return 2;
        }
    }
    for (int i = 1; i < argc; ++i) {
        if (!ParseOption(argv[i], options)) {
            std::fprintf(stderr, "unknown option '%s'; usage: %s [--frames=N] [--seed=S] [gtest options]\n",
                         argv[i], argv[0]);
            return 2;
        }
    }
    return RUN_ALL_TESTS();
}
