// No entry point allocates: this program replaces the C library's allocator
// and the global operator new with counting forwarders, and runs starts,
// frames (every line setting, the overlay, the frame-rate text), clicks and
// stops while counting.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

#include "host/system/worker_pool.h"
#include "plugin/plugin.h"
#include "interface/plugin_api.h"
#include "plugin_state/plugin_state.h"
#include "../test_frame.h"

// glibc's own allocator under its internal names, for the forwarders.
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* block);
}

namespace {

bool counting = false;
size_t allocations = 0;

void* Counted(void* block) {
    if (counting) ++allocations;
    return block;
}

// Counts the allocations made while it lives.
class AllocationCount {
public:
    AllocationCount() {
        allocations = 0;
        counting = true;
    }
    ~AllocationCount() { counting = false; }
    AllocationCount(const AllocationCount&) = delete;
    AllocationCount& operator=(const AllocationCount&) = delete;
    size_t Made() const { return allocations; }
};

}  // namespace

extern "C" {
void* malloc(size_t size) { return Counted(__libc_malloc(size)); }
void* calloc(size_t count, size_t size) { return Counted(__libc_calloc(count, size)); }
void* realloc(void* block, size_t size) { return Counted(__libc_realloc(block, size)); }
void* memalign(size_t alignment, size_t size) { return Counted(__libc_memalign(alignment, size)); }
void* aligned_alloc(size_t alignment, size_t size) { return Counted(__libc_memalign(alignment, size)); }
int posix_memalign(void** block, size_t alignment, size_t size) {
    *block = Counted(__libc_memalign(alignment, size));
    return *block != nullptr || size == 0 ? 0 : ENOMEM;
}
void free(void* block) { __libc_free(block); }
}

void* operator new(size_t size) {
    void* block = malloc(size == 0 ? 1 : size);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}
void* operator new[](size_t size) { return operator new(size); }
void operator delete(void* block) noexcept { free(block); }
void operator delete[](void* block) noexcept { free(block); }
void operator delete(void* block, size_t) noexcept { free(block); }
void operator delete[](void* block, size_t) noexcept { free(block); }

namespace {

TEST(AllocationTest, TheCounterSeesAllocations) {
    AllocationCount count;
    void* volatile block = std::malloc(16);
    std::free(block);
    int* volatile object = new int(3);
    delete object;
    EXPECT_EQ(count.Made(), 2u);
}

// Runs starts, frames of every setting, clicks and a stop while counting.
void ExpectNoAllocationInASession() {
    const PluginDescriptor* plugin = QueryModule();
    // The load reads a file through the settings layer, which is not under
    // test here; it runs before counting starts.
    plugin->loadSettingsFn("/nonexistent-folder/none.ini");

    TestFrame frame(1280, 720, 1300);
    AudioFrame audio{};
    for (int i = 0; i < 256; ++i) {
        audio.spectrum[0][i] = static_cast<uint8_t>(i * 5);
        audio.spectrum[1][i] = static_cast<uint8_t>(255 - i);
    }
    AllocationCount count;
    plugin->startFn();
    int frames = 0;
    for (int flags = 0; flags < 64; ++flags) {
        gState.bgEqualizer = flags >> 0 & 1;
        gState.horLines = flags >> 1 & 1;
        gState.vertLines = flags >> 2 & 1;
        gState.bottomLines = flags >> 3 & 1;
        gState.colorChange = flags >> 4 & 1;
        gState.showFps = flags >> 5 & 1;
        gState.fadeoutSpeed = flags % 3 == 0 ? 255 : flags;
        for (int i = 0; i < 3; ++i, ++frames) {
            audio.timestamp = 900 + 400 * static_cast<uint32_t>(frames);  // renews the fps text
            EXPECT_EQ(plugin->renderFn(frame.Pixels(), frame.Width(), frame.Height(), frame.Pitch(), &audio), 1);
        }
        // Opens the overlay (drawn with its formatted numbers next frame),
        // raises the resolution (which restarts the grid), then closes it.
        plugin->clickFn(300, 300);
        plugin->renderFn(frame.Pixels(), frame.Width(), frame.Height(), frame.Pitch(), &audio);
        plugin->clickFn(178, 22);
        plugin->renderFn(frame.Pixels(), frame.Width(), frame.Height(), frame.Pitch(), &audio);
        plugin->clickFn(400, 400);
    }
    EXPECT_EQ(plugin->stopFn(), 1);
    EXPECT_EQ(count.Made(), 0u) << "allocations during " << frames << " frames";
    EXPECT_STRNE(gState.fpsText, "") << "the frame-rate text was formatted";
    EXPECT_GT(gState.resolution, 32) << "the clicks reached the spin box";
}

TEST(AllocationTest, NoEntryPointAllocatesWhileFramesRender) {
    ResetPluginState();
    ExpectNoAllocationInASession();
}

// The host's pool starts its threads when it is made; from then on neither
// the plug-in's tasks nor the pool's runs allocate.
TEST(AllocationTest, NoFrameAllocatesOnALentPool) {
    ResetPluginState();
    WorkerPool pool(4);
    VisSetParallelFor(&WorkerPool::Run, &pool);
    ExpectNoAllocationInASession();
    VisSetParallelFor(nullptr, nullptr);
}

}  // namespace
