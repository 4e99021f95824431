// The C face of the WebAssembly build, which gridwhirl-core.mjs wraps: one
// session at a time through the plug-in's own descriptor, as a player would
// drive it. The settings file lives on emscripten's in-memory file system at
// kSettingsPath; the JavaScript side writes the stored text there before
// open and reads it back after a save, so the real settings layer does the
// parsing and the writing.
//
// The frame stays here between calls: the plug-in's fade darkens the
// previous picture instead of drawing from scratch. Each render also leaves
// an RGBA copy (alpha 255) for the page's ImageData.
//
// A page's own settings form goes through a second file, kValuesPath, which
// holds the plug-in's section alone: the plug-in saves its nine values there
// for the form to read, and loads the form's values from there, so the real
// settings layer parses and clamps them and the player's file keeps its
// other sections.
//
// Depends on: emscripten, plugin/plugin.h.
#include <emscripten/emscripten.h>

#include <cstdint>
#include <vector>

#include "plugin/plugin.h"

namespace {

constexpr const char* kSettingsPath = "/gridwhirl/gridwhirl.ini";
constexpr const char* kValuesPath = "/gridwhirl/values.ini";

struct WebSession {
    const PluginDescriptor* plugin = nullptr;
    AudioFrame frame{};
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> argb;  // the plug-in's frame, 0xAARRGGBB
    std::vector<uint32_t> rgba;  // the same as canvas bytes R, G, B, A: 0xAABBGGRR on little-endian wasm
};

WebSession gSession;

void Resize(int32_t width, int32_t height) {
    gSession.width = width;
    gSession.height = height;
    // A new size is a new, black buffer, as a window host hands over after a
    // resize; the plug-in sees the size change and starts its picture again.
    gSession.argb.assign(static_cast<size_t>(width) * height, 0);
    gSession.rgba.assign(static_cast<size_t>(width) * height, 0);
}

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE const char* gw_settings_path() { return kSettingsPath; }
EMSCRIPTEN_KEEPALIVE const char* gw_values_path() { return kValuesPath; }

// Magnitudes per channel in the spectrum that gw_spectrum() holds.
EMSCRIPTEN_KEEPALIVE int32_t gw_spectrum_bins() { return kSpectrumBins; }

// Where the JavaScript writes the two channels' 256 magnitudes before a render.
EMSCRIPTEN_KEEPALIVE uint8_t* gw_spectrum() { return &gSession.frame.spectrum[0][0]; }

// Loads the settings file (absent means defaults) and starts. 1 on success.
EMSCRIPTEN_KEEPALIVE int32_t gw_open(int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) return 0;
    gSession.plugin = QueryModule();
    Resize(width, height);
    if (gSession.plugin->loadSettingsFn(kSettingsPath) != 1) return 0;
    gSession.plugin->startFn();
    return 1;
}

// The next frames' size; the picture starts again at the new size.
EMSCRIPTEN_KEEPALIVE int32_t gw_resize(int32_t width, int32_t height) {
    if (gSession.plugin == nullptr || width <= 0 || height <= 0) return 0;
    if (width != gSession.width || height != gSession.height) Resize(width, height);
    return 1;
}

// Renders one frame from the spectrum in gw_spectrum(); returns its RGBA bytes.
EMSCRIPTEN_KEEPALIVE uint8_t* gw_render(uint32_t timestampMs) {
    if (gSession.plugin == nullptr) return nullptr;
    gSession.frame.timestamp = timestampMs;
    gSession.plugin->renderFn(gSession.argb.data(), gSession.width, gSession.height, gSession.width,
                              &gSession.frame);
    // Whole words rather than single bytes, so the compiler can vectorise
    // the swap of red and blue: a byte loop cost more than the fade.
    const size_t pixels = gSession.argb.size();
    const uint32_t* in = gSession.argb.data();
    uint32_t* out = gSession.rgba.data();
    for (size_t i = 0; i < pixels; ++i) {
        const uint32_t pixel = in[i];
        out[i] = 0xFF000000u | ((pixel & 0xFFu) << 16) | (pixel & 0xFF00u) | ((pixel >> 16) & 0xFFu);
    }
    return reinterpret_cast<uint8_t*>(gSession.rgba.data());
}

EMSCRIPTEN_KEEPALIVE int32_t gw_click(int32_t x, int32_t y) {
    return gSession.plugin == nullptr ? 0 : gSession.plugin->clickFn(x, y);
}

// Writes the settings into the file at kSettingsPath, keeping its other sections.
EMSCRIPTEN_KEEPALIVE int32_t gw_save_settings() {
    return gSession.plugin == nullptr ? 0 : gSession.plugin->saveSettingsFn(kSettingsPath);
}

// Saves the nine settings into kValuesPath (which the caller emptied first).
EMSCRIPTEN_KEEPALIVE int32_t gw_save_values() {
    return gSession.plugin == nullptr ? 0 : gSession.plugin->saveSettingsFn(kValuesPath);
}

// Loads the settings from kValuesPath and keeps them in kSettingsPath. A new
// resolution needs the grid laid out again, as the overlay's click starts
// the plug-in again: restart says so. A load also closes the overlay.
EMSCRIPTEN_KEEPALIVE int32_t gw_load_values(int32_t restart) {
    if (gSession.plugin == nullptr) return 0;
    gSession.plugin->loadSettingsFn(kValuesPath);
    if (restart != 0) gSession.plugin->startFn();
    return gSession.plugin->saveSettingsFn(kSettingsPath);
}

EMSCRIPTEN_KEEPALIVE void gw_close() {
    if (gSession.plugin != nullptr) gSession.plugin->stopFn();
    gSession.plugin = nullptr;
    gSession.argb = {};
    gSession.rgba = {};
}

}  // extern "C"
