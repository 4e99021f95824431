// What `gridwhirl play` and `gridwhirl live` are told on the command line
// (their --size is parsed as render's is: host/output/frame_size.h).
//   FramePath        how a window's picture reaches the screen
//   WindowOptions    plug-in, settings file, start size, frame rate
//   PlayOptions      the music file, the picture's offset, muting
//   LiveOptions      device listing and choice, the picture's offset
#pragma once

#include <filesystem>
#include <string>

#include "host/live/audio/sample_history.h"
#include "host/output/frame_size.h"
#include "host/spectrum/spectrum_analyser.h"

// How the picture reaches the screen.
enum class FramePath {
    kBest,     // the window's surface where no GPU draws the window, else a texture
    kSurface,  // the window's surface (a texture if the display has none)
    kTexture,  // a streaming texture drawn by SDL's renderer
};

struct WindowOptions {
    std::filesystem::path plugin;     // empty: the default (ChoosePluginPath)
    std::filesystem::path settings;   // empty: DefaultSettingsPath()
    FrameSize startSize{800, 600};    // the window's drawable size at start
    int fps = 0;                      // 0: paced by the display's vsync
    bool frameTimes = false;          // each stage's frame times on stderr when the window closes
    FramePath path = FramePath::kBest;  // how the picture reaches the screen
    // Show each frame while the plug-in draws the next, where the window
    // allows; false draws, then shows, in turn (for comparison).
    bool showWhileDrawing = true;
    AnalyserOptions analyser;
};

struct PlayOptions {
    WindowOptions window;
    std::filesystem::path music;
    // The picture later than the sound by this much (negative: earlier).
    double offsetMs = 0;
    bool mute = false;       // no sound device: the music plays silently on our own clock
};

struct LiveOptions {
    WindowOptions window;
    bool listDevices = false;
    std::string device;      // empty: the default output's monitor, else the default input
    double offsetMs = 0;     // the picture later than the sound by this much, at least 0
};

// The highest --fps. The bound of --offset, kMaxAvOffsetMs, is the sound
// history's (host/live/audio/sample_history.h).
inline constexpr int kMaxFps = 1000;
