// A plug-in shown live in a window: what `play` and `live` share. In order:
//   WindowSession  load the settings, start the plug-in, open the window
//   Run            per frame: input -> spectrum of what is heard -> render -> show -> pace
//                  until the user quits, the feed ends or Ctrl-C; where the window
//                  allows, the last frame is shown while the plug-in draws the next
//                  on a thread of its own (every call into SDL stays on this one)
//   Close          close the window, report the frame times (when asked),
//                  save the settings, stop the plug-in
// The keys: q or Esc quits, f or F11 toggles fullscreen; the feed may take
// others (play: Space, Left, Right). A left click goes to the plug-in in
// frame pixels.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "host/system/plugin_host.h"
#include "host/live/draw_thread.h"
#include "host/live/frame_pacer.h"
#include "host/live/frame_times.h"
#include "host/live/frame_window.h"
#include "host/live/window_options.h"
#include "interface/plugin_api.h"

// What feeds the picture: the music being played or the live input.
class FrameFeed {
public:
    virtual ~FrameFeed() = default;
    // Sets frame.timestamp to timestampMs and fills both spectra from what
    // is heard when the picture reaches the screen, showDelaySeconds from
    // now (a feed that cannot hear ahead shows what is heard now).
    virtual void FillFrame(uint32_t timestampMs, double showDelaySeconds, AudioFrame& frame) = 0;
    // An SDL key code that the window itself does not use; repeat: held down.
    virtual void HandleKey(int32_t key, bool repeat) = 0;
    // True once the session should end by itself (play: the end of the file).
    virtual bool Finished() const = 0;
    // The SDL audio device it plays to or records from.
    virtual uint32_t AudioDevice() const = 0;
    virtual std::string Title() const = 0;
};

class WindowSession {
public:
    // SDL's video must be running. Throws HostError / SdlFailure.
    WindowSession(PluginHost& plugin, const WindowOptions& options, const std::string& title,
                  const std::atomic<bool>& interrupted);
    ~WindowSession();
    WindowSession(const WindowSession&) = delete;
    WindowSession& operator=(const WindowSession&) = delete;

    enum class End { kQuit, kFinished, kInterrupted, kDeviceLost };
    // Returns on q, Esc, the window's close button, the feed's end, Ctrl-C
    // or the loss of the feed's audio device (unplugged, server gone).
    End Run(FrameFeed& feed);
    void Close();
    // After Close: whether the settings were saved (a warning said why not).
    bool SettingsSaved() const { return settingsSaved_; }

private:
    // How the session ends, once an event ends it.
    std::optional<End> HandleEvents(FrameFeed& feed);
    uint32_t TimestampMs() const;
    // The plug-in's frame into the window's picture, in the shape of a
    // DrawThread call; job is the session.
    static void DrawFrame(void* job);

    PluginHost& plugin_;
    std::filesystem::path settings_;
    bool settingsSaved_ = false;
    const std::atomic<bool>& interrupted_;
    std::unique_ptr<FrameWindow> window_;   // null once closed
    FramePacer pacer_;
    bool reportFrameTimes_;                 // --frame-times: the stages' times on closing
    FrameTimes times_;
    bool showWhileDrawing_;
    uint64_t startTicksMs_;                 // the player's running time starts here
    AudioFrame frame_{};
    FrameTimes::Clock::duration drawTook_{};  // the last DrawFrame's time
    // Declared last: it ends (its call finished) before the rest goes.
    DrawThread drawer_;
};

// How a session's closing message ends: "settings saved" or "settings not saved".
inline std::string SettingsNote(const WindowSession& session) {
    return session.SettingsSaved() ? "settings saved" : "settings not saved";
}
