// What a stop that ends the program at once leaves of the files a render
// makes while it goes on making them.
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "host/output/pending_file.h"
#include "host/system/interrupt.h"
#include "host/system/tests/test_support.h"

namespace {

// Every name under the folder, sub-folders' entries as "folder/name".
std::string Listing(const std::filesystem::path& folder) {
    std::string text;
    std::error_code error;
    for (auto entry = std::filesystem::recursive_directory_iterator(folder, error);
         !error && entry != std::filesystem::recursive_directory_iterator(); entry.increment(error)) {
        if (!text.empty()) text += ", ";
        text += std::filesystem::relative(entry->path(), folder).string();
    }
    return text.empty() ? "nothing" : text;
}

// Threads that write numbered files into `staging` as fast as they can, as
// a PNG sequence's writer does, until the process ends.
void WriteFramesForEver(const std::filesystem::path& staging, int threads) {
    std::atomic<int64_t> written{0};
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t) {
        writers.emplace_back([&, t] {
            const std::vector<uint8_t> frame(4096, static_cast<uint8_t>(t));
            for (int64_t i = 0;; ++i) {
                char name[32];
                std::snprintf(name, sizeof name, "f%d-%d.png", t, static_cast<int>(i % 8));
                const std::filesystem::path file = staging / name;
                try {
                    WriteWholeFile(file, frame, file);
                    ++written;
                } catch (const std::exception&) {
                    // The folder may be gone: the writer goes on trying, as
                    // a render's would until its thread is stopped.
                }
            }
        });
    }
    while (written.load() < 1000) std::this_thread::yield();
    for (std::thread& writer : writers) writer.detach();
}

}  // namespace

// A stop outside a PolledStop ends the program at once, as a second Ctrl-C
// does, while the render's other threads still run: a frame created after
// the clean-up had emptied the hidden folder used to keep it on the disk.
TEST(AbortCleanup, AStopThatEndsTheProgramLeavesNoFileThoughOtherThreadsGoOnWritingThem) {
    struct Case {
        const char* name;
        int signal;
        int writers;
    };
    const Case cases[] = {
        {"SIGINT, one writer", SIGINT, 1},
        {"SIGTERM, one writer", SIGTERM, 1},
        {"SIGINT, four writers", SIGINT, 4},
    };
    for (const Case& c : cases) {
        ScratchFolder folder;
        EXPECT_EXIT(
            {
                InstallInterruptHandlers();
                const PendingFolder staging(folder.Path(), "frames into " + folder.Path().string());
                const PendingFile video(folder / "song.mp4");
                WriteFramesForEver(staging.Path(), c.writers);
                raise(c.signal);
                std::this_thread::sleep_for(std::chrono::seconds(10));  // never reached: the signal ends it
            },
            testing::KilledBySignal(c.signal), "")
            << c.name;
        EXPECT_EQ(Listing(folder.Path()), "nothing") << c.name;
    }
}
