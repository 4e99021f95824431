// What `gridwhirl play` and `gridwhirl live` are told on the command line,
// and the one option text they parse themselves.
//   ParseFrameSize   "WxH" -> a frame size, or why it is not one
//   WindowOptions    plug-in, settings file, start size, frame rate
//   PlayOptions      the music file, the picture's offset, muting
//   LiveOptions      device listing and choice, the picture's offset
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "host/live/audio/sample_history.h"
#include "host/spectrum/spectrum_analyser.h"

struct FrameSize {
    int width = 0;
    int height = 0;
    bool operator==(const FrameSize&) const = default;
};

inline constexpr int kMinFrameSide = 16;      // smaller windows show nothing useful
inline constexpr int kMaxFrameSide = 16384;   // beyond any screen, and far below int overflow

// "800x600" (an upper-case X is accepted too) -> the size, each side within
// kMinFrameSide..kMaxFrameSide. Returns nullopt and sets *why otherwise.
std::optional<FrameSize> ParseFrameSize(const std::string& text, std::string* why);

struct WindowOptions {
    std::filesystem::path plugin;     // empty: the default (ChoosePluginPath)
    std::filesystem::path settings;   // empty: DefaultSettingsPath()
    FrameSize startSize{800, 600};    // the window's drawable size at start
    int fps = 0;                      // 0: paced by the display's vsync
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
