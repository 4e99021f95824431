// The face that gridwhirl.svp shows to a player: the one exported function,
// the descriptor it returns and the audio record of every frame.
//
// A player loads the module, looks up QueryModule by name, and from then on
// reaches the six entry points only through the returned descriptor:
//   loadSettingsFn  before the first frame (brings the settings into range)
//   startFn         lays out a flat grid and picks the colours
//   renderFn        once per video frame
//   clickFn         a mouse click, in frame pixels
//   saveSettingsFn  writes the settings into the player's INI file
//   stopFn          ends a session; changes nothing
// Calls must not overlap: the plug-in keeps all of its state in one static
// record and takes no locks.
//
// Beside the descriptor the module exports one optional function,
// VisSetParallelFor, with which a host that has worker threads lends them
// to the frame (below). A player that never calls it gets one thread, as
// before; the pictures are the same either way.
//
// This header is shared by the plug-in and by every host that loads it; it
// depends on nothing but <cstdint>.
#pragma once

#include <cstddef>
#include <cstdint>

// Magnitudes per channel in every frame's spectrum, lowest frequency first.
inline constexpr int32_t kSpectrumBins = 256;

extern "C" {

// Milliseconds, a gap, then two channels of kSpectrumBins spectrum
// magnitudes. The plug-in reads only the timestamp and the spectrum.
struct AudioFrame {
    uint32_t timestamp;                   // the player's running time in milliseconds
    uint8_t unused[1024];                 // not read by the plug-in
    uint8_t spectrum[2][kSpectrumBins];   // [channel][bin], bin 0 first
};

using VisStartFn = void (*)();
using VisRenderFn = int32_t (*)(uint32_t* pixels, int32_t width, int32_t height,
                                int32_t pitch, const AudioFrame* frame);
using VisSaveSettingsFn = int32_t (*)(const char* iniPath);
using VisLoadSettingsFn = int32_t (*)(const char* iniPath);
using VisStopFn = int32_t (*)();
using VisClickFn = int32_t (*)(int32_t x, int32_t y);

struct PluginDescriptor {
    uint32_t version;               // 1
    const char* moduleName;         // "morvex::gridwhirl", also the overlay's title
    uint32_t dataFlags;             // 2: only the timestamp and the spectrum are read
    VisStartFn startFn;
    VisRenderFn renderFn;
    VisSaveSettingsFn saveSettingsFn;
    VisLoadSettingsFn loadSettingsFn;
    VisStopFn stopFn;
    VisClickFn clickFn;
    uint32_t reserved0;             // 0
    uint32_t reserved1;             // 0
};

using QueryModuleFn = const PluginDescriptor* (*)();

// A host's parallel-for. run(pool, count, task, job) must call task(job, i)
// exactly once for every i in [0, count), in any order and on any threads
// (the calling one included), and return only when every call has
// returned. The plug-in never calls run re-entrantly, never from inside a
// task, and only from within renderFn; tasks never call the host back.
typedef void (*GridwhirlTask)(void* job, int32_t index);
typedef void (*GridwhirlParallelFor)(void* pool, int32_t count, GridwhirlTask task, void* job);

// VisSetParallelFor(run, pool) lends the plug-in a parallel-for for its
// frames; VisSetParallelFor(nullptr, nullptr) (or a null run) goes back to
// one thread. It may be called at any time from any thread, even while a
// frame is drawn: a frame takes the setting once, at its start, so a change
// takes effect at the next frame and the frame in flight finishes with the
// one it took. A host that ends its pool therefore first clears it and then
// waits until a frame in flight has returned. Setting the same pool again,
// or another one, simply replaces it. The plug-in keeps nothing of the pool
// but the two pointers: unloading the module needs no clearing first.
using VisSetParallelForFn = void (*)(GridwhirlParallelFor run, void* pool);

}  // extern "C"

inline constexpr uint32_t kPluginInterfaceVersion = 1;
inline constexpr uint32_t kPluginDataFlags = 2;
inline constexpr const char* kQueryModuleSymbol = "QueryModule";
inline constexpr const char* kSetParallelForSymbol = "VisSetParallelFor";

// The records cross a binary boundary: pin their layout.
static_assert(offsetof(AudioFrame, timestamp) == 0);
static_assert(offsetof(AudioFrame, spectrum) == 1028);
static_assert(offsetof(AudioFrame, spectrum) + kSpectrumBins == 1284);
static_assert(sizeof(AudioFrame) == 1540);

static_assert(sizeof(void*) != 4 || sizeof(PluginDescriptor) == 44);
static_assert(sizeof(void*) != 4 || offsetof(PluginDescriptor, moduleName) == 4);
static_assert(sizeof(void*) != 4 || offsetof(PluginDescriptor, dataFlags) == 8);
static_assert(sizeof(void*) != 4 || offsetof(PluginDescriptor, startFn) == 12);
static_assert(sizeof(void*) != 4 || offsetof(PluginDescriptor, renderFn) == 16);
static_assert(sizeof(void*) != 4 || offsetof(PluginDescriptor, saveSettingsFn) == 20);
static_assert(sizeof(void*) != 4 || offsetof(PluginDescriptor, loadSettingsFn) == 24);
static_assert(sizeof(void*) != 4 || offsetof(PluginDescriptor, stopFn) == 28);
static_assert(sizeof(void*) != 4 || offsetof(PluginDescriptor, clickFn) == 32);
static_assert(sizeof(void*) != 4 || offsetof(PluginDescriptor, reserved0) == 36);
static_assert(sizeof(void*) != 4 || offsetof(PluginDescriptor, reserved1) == 40);
