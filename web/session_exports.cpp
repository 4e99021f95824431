// The C face of the WebAssembly build, which gridwhirl-core.mjs wraps: one
// session at a time through the plug-in's own descriptor, as a player would
// drive it. The settings file lives on emscripten's in-memory file system at
// kSettingsPath; the JavaScript side writes the stored text there before
// open and reads it back after a save, so the real settings layer does the
// parsing and the writing.
//
// The frame stays here between calls: the plug-in's fade darkens the
// previous picture instead of drawing from scratch. The RGBA copy (alpha
// 255) for the page's ImageData is made when asked for; in the threaded
// build, once a frame's has been asked for, each render makes the next
// one's with the frame, on the workers while they are still awake from it
// (waking them again for it cost more than it gained).
//
// A page's own settings form goes through a second file, kValuesPath, which
// holds the plug-in's section alone: the plug-in saves its nine values there
// for the form to read, and loads the form's values from there, so the real
// settings layer parses and clamps them and the player's file keeps its
// other sections.
//
// Nothing here may throw or abort: wasm's size_t is 32 bits, so a frame's
// size is checked in 64 bits against kMaxFrameBytes before anything is
// allocated, allocations that fail are reported, and a failed open or resize
// leaves the session as it was. Every call answers with a GwStatus.
//
// Depends on: emscripten, plugin/plugin.h; the threaded build also web/worker_exports.h.
#include <emscripten/emscripten.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "plugin/plugin.h"
#ifdef GRIDWHIRL_WASM_THREAD_WORKERS
#include "web/worker_exports.h"
#endif

namespace {

constexpr const char* kSettingsPath = "/gridwhirl/gridwhirl.ini";
constexpr const char* kValuesPath = "/gridwhirl/values.ini";

// The largest frame: one 8K UHD frame (7680 x 4320) fits, with two such
// buffers (the plug-in's and the canvas copy) in the 2 GiB the module may grow to.
constexpr uint64_t kMaxFrameBytes = uint64_t{128} << 20;
constexpr int32_t kMaxFrameSide = 16384;

// What each call returns; gridwhirl-core.mjs turns each into its Error.
enum GwStatus : int32_t {
    kGwOk = 1,
    kGwBadSize = -1,        // not positive, a side over kMaxFrameSide, or over kMaxFrameBytes
    kGwOutOfMemory = -2,    // the module could not grow for the buffers
    kGwNotOpen = -3,        // no session
    kGwAlreadyOpen = -4,    // a session is open
    kGwSettingsFailed = -5  // the settings layer refused to load or save
};

struct FreeDeleter {
    void operator()(uint32_t* pixels) const { std::free(pixels); }
};
using Pixels = std::unique_ptr<uint32_t[], FreeDeleter>;

struct WebSession {
    const PluginDescriptor* plugin = nullptr;  // set while a session is open
    AudioFrame frame{};
    int32_t width = 0;
    int32_t height = 0;
    Pixels argb;  // the plug-in's frame, 0xAARRGGBB
    Pixels rgba;  // the same as canvas bytes R, G, B, A: 0xAABBGGRR on little-endian wasm
    bool rgbaWanted = false;  // gw_frame_rgba was called: renders make rgba with the frame
    bool rgbaFresh = false;   // rgba holds argb's present frame
};

WebSession gSession;

bool SizeFits(int32_t width, int32_t height) {
    if (width <= 0 || height <= 0 || width > kMaxFrameSide || height > kMaxFrameSide) return false;
    return static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4 <= kMaxFrameBytes;
}

// A black buffer of width x height pixels, or null when memory runs out
// (malloc returns null rather than aborting, as the module may grow).
Pixels BlackPixels(int32_t width, int32_t height) {
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    return Pixels(static_cast<uint32_t*>(std::calloc(pixels, sizeof(uint32_t))));
}

// Both buffers at the new size, or nothing changed. A new size is a new,
// black buffer, as a window host hands over after a resize; the plug-in sees
// the size change and starts its picture again.
GwStatus Resize(int32_t width, int32_t height) {
    if (!SizeFits(width, height)) return kGwBadSize;
    Pixels argb = BlackPixels(width, height);
    Pixels rgba = argb ? BlackPixels(width, height) : nullptr;
    if (!argb || !rgba) return kGwOutOfMemory;
    gSession.argb = std::move(argb);
    gSession.rgba = std::move(rgba);
    gSession.rgbaFresh = false;
    gSession.width = width;
    gSession.height = height;
    return kGwOk;
}

// 0xAARRGGBB words as canvas bytes R, G, B, 255. Whole words rather than
// single bytes, so the compiler can vectorise the swap of red and blue: a
// byte loop cost more than the fade.
void SwapToRgba(const uint32_t* in, uint32_t* out, size_t pixels) {
    for (size_t i = 0; i < pixels; ++i) {
        const uint32_t pixel = in[i];
        out[i] = 0xFF000000u | ((pixel & 0xFFu) << 16) | (pixel & 0xFF00u) | ((pixel >> 16) & 0xFFu);
    }
}

#ifdef GRIDWHIRL_WASM_THREAD_WORKERS
// The frame in this many slices, a few for each of the pool's workers, so
// that one that comes late leaves the rest to the others.
constexpr int32_t kRgbaTasks = 16;

struct RgbaJob {
    const uint32_t* in;
    uint32_t* out;
    size_t pixels;
};

void RgbaTask(void* opaque, int32_t index) {
    const auto& job = *static_cast<const RgbaJob*>(opaque);
    const size_t from = job.pixels * static_cast<size_t>(index) / kRgbaTasks;
    const size_t to = job.pixels * static_cast<size_t>(index + 1) / kRgbaTasks;
    SwapToRgba(job.in + from, job.out + from, to - from);
}
#endif

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE const char* gw_settings_path() { return kSettingsPath; }
EMSCRIPTEN_KEEPALIVE const char* gw_values_path() { return kValuesPath; }

// Magnitudes per channel in the spectrum that gw_spectrum() holds.
EMSCRIPTEN_KEEPALIVE int32_t gw_spectrum_bins() { return kSpectrumBins; }
EMSCRIPTEN_KEEPALIVE double gw_max_frame_bytes() { return static_cast<double>(kMaxFrameBytes); }
EMSCRIPTEN_KEEPALIVE int32_t gw_max_frame_side() { return kMaxFrameSide; }

// Where the JavaScript writes the two channels' 256 magnitudes before a render.
EMSCRIPTEN_KEEPALIVE uint8_t* gw_spectrum() { return &gSession.frame.spectrum[0][0]; }

// Loads the settings file (absent means defaults) and starts.
EMSCRIPTEN_KEEPALIVE int32_t gw_open(int32_t width, int32_t height) {
    if (gSession.plugin != nullptr) return kGwAlreadyOpen;
    const GwStatus sized = Resize(width, height);
    if (sized != kGwOk) return sized;
    const PluginDescriptor* plugin = QueryModule();
    if (plugin->loadSettingsFn(kSettingsPath) != 1) {
        gSession.argb = nullptr;
        gSession.rgba = nullptr;
        return kGwSettingsFailed;
    }
    plugin->startFn();
    gSession.plugin = plugin;
    return kGwOk;
}

// The next frames' size; the picture starts again at the new size.
EMSCRIPTEN_KEEPALIVE int32_t gw_resize(int32_t width, int32_t height) {
    if (gSession.plugin == nullptr) return kGwNotOpen;
    if (width == gSession.width && height == gSession.height) return kGwOk;
    return Resize(width, height);
}

// Renders one frame from the spectrum in gw_spectrum() into the plug-in's
// own buffer and returns it (0xAARRGGBB words), or null without a session.
// A page that shows it through a texture of its own takes these words as
// they are; gw_frame_rgba makes the ImageData bytes from them.
EMSCRIPTEN_KEEPALIVE uint32_t* gw_render_argb(uint32_t timestampMs) {
    if (gSession.plugin == nullptr) return nullptr;
    gSession.frame.timestamp = timestampMs;
    gSession.plugin->renderFn(gSession.argb.get(), gSession.width, gSession.height, gSession.width,
                              &gSession.frame);
    gSession.rgbaFresh = false;
#ifdef GRIDWHIRL_WASM_THREAD_WORKERS
    if (gSession.rgbaWanted) {
        const size_t pixels = static_cast<size_t>(gSession.width) * static_cast<size_t>(gSession.height);
        RgbaJob job{gSession.argb.get(), gSession.rgba.get(), pixels};
        RunOnWasmWorkers(kRgbaTasks, &RgbaTask, &job);
        gSession.rgbaFresh = true;
    }
    RestWasmWorkers();
#endif
    return gSession.argb.get();
}

// The plug-in's buffer (0xAARRGGBB words); null without a session.
EMSCRIPTEN_KEEPALIVE uint32_t* gw_frame_argb() { return gSession.argb.get(); }

// The last frame as canvas bytes, R, G, B, 255; null without a session.
EMSCRIPTEN_KEEPALIVE uint8_t* gw_frame_rgba() {
    if (gSession.plugin == nullptr) return nullptr;
    gSession.rgbaWanted = true;
    if (!gSession.rgbaFresh) {
        const size_t pixels = static_cast<size_t>(gSession.width) * static_cast<size_t>(gSession.height);
        SwapToRgba(gSession.argb.get(), gSession.rgba.get(), pixels);
        gSession.rgbaFresh = true;
    }
    return reinterpret_cast<uint8_t*>(gSession.rgba.get());
}

// Renders one frame and returns its RGBA bytes, or null without a session.
EMSCRIPTEN_KEEPALIVE uint8_t* gw_render(uint32_t timestampMs) {
    if (gw_render_argb(timestampMs) == nullptr) return nullptr;
    return gw_frame_rgba();
}

EMSCRIPTEN_KEEPALIVE int32_t gw_click(int32_t x, int32_t y) {
    if (gSession.plugin == nullptr) return kGwNotOpen;
    gSession.plugin->clickFn(x, y);
    return kGwOk;
}

// Writes the settings into the file at kSettingsPath, keeping its other sections.
EMSCRIPTEN_KEEPALIVE int32_t gw_save_settings() {
    if (gSession.plugin == nullptr) return kGwNotOpen;
    return gSession.plugin->saveSettingsFn(kSettingsPath) == 1 ? kGwOk : kGwSettingsFailed;
}

// Saves the nine settings into kValuesPath (which the caller emptied first).
EMSCRIPTEN_KEEPALIVE int32_t gw_save_values() {
    if (gSession.plugin == nullptr) return kGwNotOpen;
    return gSession.plugin->saveSettingsFn(kValuesPath) == 1 ? kGwOk : kGwSettingsFailed;
}

// Loads the settings from kValuesPath and keeps them in kSettingsPath. A new
// resolution needs the grid laid out again, as the overlay's click starts
// the plug-in again: restart says so. A load also closes the overlay.
EMSCRIPTEN_KEEPALIVE int32_t gw_load_values(int32_t restart) {
    if (gSession.plugin == nullptr) return kGwNotOpen;
    gSession.plugin->loadSettingsFn(kValuesPath);
    if (restart != 0) gSession.plugin->startFn();
    return gSession.plugin->saveSettingsFn(kSettingsPath) == 1 ? kGwOk : kGwSettingsFailed;
}

EMSCRIPTEN_KEEPALIVE void gw_close() {
    if (gSession.plugin != nullptr) gSession.plugin->stopFn();
    gSession.plugin = nullptr;
    gSession.argb = nullptr;
    gSession.rgba = nullptr;
    gSession.rgbaWanted = false;
    gSession.rgbaFresh = false;
    gSession.width = 0;
    gSession.height = 0;
}

}  // extern "C"
