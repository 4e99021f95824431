// The cost of one save of the plug-in's settings into a 50 KB INI file that
// other programs share: VisSaveSettings as it stands (the lock, the read,
// the edit of all four keys, the new file beside the old one with its mode
// and attributes, the check that the file is still the one read, the
// rename, the flushes) against the plain form of the same replace (read,
// edit, write beside, flush, rename; no lock, no check, no attributes, no
// tidying), the same four keys as four single-key saves, and the load that
// reads the four keys back. Every save changes the file. The table after the benchmarks gives each against the
// 16.7 ms of a frame at 60 fps. The file lives in $GRIDWHIRL_BENCH_DIR, else
// $TMPDIR, else /tmp: point it at the disk that holds the user's settings.
#include <fcntl.h>
#include <unistd.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "settings_file/ini_text.h"
#include "plugin/plugin.h"
#include "plugin_state/plugin_state.h"
#include "settings_file/profile_string.h"

namespace {

constexpr size_t kFileBytes = 50 * 1024;

std::string BenchFolder() {
    for (const char* variable : {"GRIDWHIRL_BENCH_DIR", "TMPDIR"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && value[0] == '/' && std::filesystem::is_directory(value)) return value;
    }
    return "/tmp";
}

// The player's file: its own section, ours, and another plug-in's lines up
// to about 50 KB.
std::string SharedFile() {
    std::string text = "[player]\r\nvolume=80\r\nskin=classic\r\n\r\n[gridwhirl]\r\nresolution=064\r\n"
                       "multiplier=05\r\nfadeout=100\r\nprefs=010101\r\n\r\n[other plugin]\r\n";
    for (int line = 0; text.size() < kFileBytes; ++line) {
        text += "entry" + std::to_string(line) + " = a value the other plug-in keeps, line " +
                std::to_string(line) + "\r\n";
    }
    return text;
}

class BenchFile {
public:
    explicit BenchFile(const char* name) : path_(BenchFolder() + "/" + name + std::to_string(getpid()) + ".ini") {
        std::ofstream(path_, std::ios::binary) << SharedFile();
    }
    ~BenchFile() {
        std::remove(path_.c_str());
        std::remove((path_ + ".lock").c_str());
    }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

void Alternate(int64_t iteration) {
    gState.resolution = iteration % 2 == 0 ? 128 : 64;
    gState.rotationMultiplier = iteration % 2 == 0 ? 99 : 5;
    gState.fadeoutSpeed = 100;
    gState.showFps = static_cast<int32_t>(iteration % 2);
}

void BM_SaveWithLock(benchmark::State& state) {
    const BenchFile file("gridwhirl-bench-locked-");
    int64_t iteration = 0;
    for (auto _ : state) {
        Alternate(iteration++);
        VisSaveSettings(file.Path().c_str());
    }
}
BENCHMARK(BM_SaveWithLock)->Unit(benchmark::kMicrosecond);

// The four keys as four single-key saves, one after the other, as a save
// went before it was one step: four times the reads, renames and flushes.
void BM_FourSingleKeySaves(benchmark::State& state) {
    const BenchFile file("gridwhirl-bench-four-");
    int64_t iteration = 0;
    for (auto _ : state) {
        const bool even = iteration++ % 2 == 0;
        WritePrivateProfileStringA("gridwhirl", "resolution", even ? "128" : "064", file.Path().c_str());
        WritePrivateProfileStringA("gridwhirl", "multiplier", even ? "99" : "05", file.Path().c_str());
        WritePrivateProfileStringA("gridwhirl", "fadeout", "100", file.Path().c_str());
        WritePrivateProfileStringA("gridwhirl", "prefs", even ? "111010" : "111011", file.Path().c_str());
    }
}
BENCHMARK(BM_FourSingleKeySaves)->Unit(benchmark::kMicrosecond);

// The plain form: the same edit, written beside and renamed, nothing else.
void PlainSave(const std::string& path, int64_t iteration) {
    std::string text;
    const int in = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    char chunk[65536];
    for (ssize_t count; (count = read(in, chunk, sizeof chunk)) > 0;) text.append(chunk, static_cast<size_t>(count));
    close(in);
    const char* resolution = iteration % 2 == 0 ? "128" : "064";
    const char* multiplier = iteration % 2 == 0 ? "99" : "05";
    const char* prefs = iteration % 2 == 0 ? "111010" : "111011";
    const IniAssignment assignments[] = {
        {"resolution", resolution}, {"multiplier", multiplier}, {"fadeout", "100"}, {"prefs", prefs}};
    const std::string edited = SetIniValues(text, "gridwhirl", assignments, 4);
    const std::string temporary = path + ".plain.tmp";
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || write(fd, edited.data(), edited.size()) != static_cast<ssize_t>(edited.size()) || fsync(fd) != 0) {
        std::fprintf(stderr, "plain save failed\n");
        std::abort();
    }
    close(fd);
    rename(temporary.c_str(), path.c_str());
    const int directory = open(std::filesystem::path(path).parent_path().c_str(), O_RDONLY | O_DIRECTORY);
    fsync(directory);
    close(directory);
}

void BM_PlainReplace(benchmark::State& state) {
    const BenchFile file("gridwhirl-bench-plain-");
    int64_t iteration = 0;
    for (auto _ : state) PlainSave(file.Path(), iteration++);
}
BENCHMARK(BM_PlainReplace)->Unit(benchmark::kMicrosecond);

void BM_Load(benchmark::State& state) {
    const BenchFile file("gridwhirl-bench-load-");
    VisSaveSettings(file.Path().c_str());  // so that the lock file is there, as after any save
    for (auto _ : state) VisLoadSettings(file.Path().c_str());
}
BENCHMARK(BM_Load)->Unit(benchmark::kMicrosecond);

// Collects each benchmark's mean time per iteration for the table.
class TableReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration || run.aggregate_name == "mean") {
                microseconds_[run.run_name.function_name] = run.GetAdjustedRealTime();
            }
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        constexpr double kFrameMicroseconds = 1e6 / 60;
        std::printf("\nOne save of the four keys into a %zu KB INI in %s (real time per save):\n",
                    kFileBytes / 1024, BenchFolder().c_str());
        for (const auto& [name, microseconds] : microseconds_) {
            std::printf("  %-22s %9.1f us  = %5.2f%% of a 60 fps frame\n", name.c_str(), microseconds,
                        100 * microseconds / kFrameMicroseconds);
        }
        if (microseconds_.count("BM_SaveWithLock") != 0 && microseconds_.count("BM_PlainReplace") != 0) {
            std::printf("  the lock, the checks and the tidying cost %.2fx the plain replace\n",
                        microseconds_["BM_SaveWithLock"] / microseconds_["BM_PlainReplace"]);
        }
    }

private:
    std::map<std::string, double> microseconds_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    ResetPluginState();
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
