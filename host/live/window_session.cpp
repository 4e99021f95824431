// Depends on SDL2's events and timer.
#include "host/live/window_session.h"

#include <SDL.h>

#include <cstdio>

#include "host/settings/settings_location.h"
#include "host/settings/settings_file.h"

// Runs one plug-in in one window, from loading its settings to saving them. Each pass of Run
// handles events, has the feed fill frame_, lets DrawFrame render that into the window's picture,
// then uploads, shows and paces. When showing while drawing, DrawFrame runs on drawer_'s thread
// and shares frame_, window_ and drawTook_ with Run, so Begin and Wait must bracket it. Run needs
// the window and so must come before Close, which the destructor calls too.
WindowSession::WindowSession(PluginHost& plugin, const WindowOptions& options, const std::string& title,
                             const std::atomic<bool>& interrupted)
    : plugin_(plugin),
      settings_(options.settings.empty() ? DefaultSettingsPath() : options.settings),
      interrupted_(interrupted),
      window_(std::make_unique<FrameWindow>(title, options.startSize, options.fps == 0, options.path,
                                            options.showWhileDrawing ? plugin.Workers() : nullptr)),
      pacer_(options.fps, window_->RefreshRate(), window_->Vsynced()),
      reportFrameTimes_(options.frameTimes),
      showWhileDrawing_(options.showWhileDrawing),
      startTicksMs_(SDL_GetTicks64()) {
    // The window is already open, since member initialisers run first. The settings go in before
    // Start, so the plug-in starts with them.
    LoadSettingsFile(plugin_, settings_);
    plugin_.Start();
}

WindowSession::~WindowSession() { Close(); }

void WindowSession::DrawFrame(void* job) {
    WindowSession& session = *static_cast<WindowSession*>(job);
    const FrameTimes::Clock::time_point start = FrameTimes::Clock::now();
    const FrameSize size = session.window_->Size();
    session.plugin_.Render(session.window_->Pixels(), size.width, size.height, session.window_->Pitch(),
                           session.frame_);
    session.drawTook_ = FrameTimes::Clock::now() - start;
}

WindowSession::End WindowSession::Run(FrameFeed& feed) {
    std::string title;
    // Whether the window holds a frame uploaded but not yet shown.
    bool unshown = false;
    for (;;) {
        times_.StartFrame();
        if (const std::optional<End> end = HandleEvents(feed)) return *end;
        if (interrupted_.load()) return End::kInterrupted;
        if (feed.Finished()) return End::kFinished;
        // The window is told only of a change, not once a frame.
        if (std::string wanted = feed.Title(); wanted != title) {
            window_->SetTitle(wanted);
            title = std::move(wanted);
        }
        if (window_->FollowDrawableSize()) unshown = false;
        times_.EndStage(0);
        // The last frame is shown while this one is drawn: the frame takes
        // the longer of the two rather than their sum, and the picture
        // reaches the screen a frame later, so it shows what will be heard then.
        const bool showWhileDrawing = showWhileDrawing_ && window_->ShowLeavesPictureFree();
        feed.FillFrame(TimestampMs(), showWhileDrawing ? pacer_.PeriodSeconds() : 0, frame_);
        times_.EndStage(1);
        if (showWhileDrawing) {
            const FrameTimes::Clock::time_point start = FrameTimes::Clock::now();
            drawer_.Begin(&DrawFrame, this);
            // Nothing is uploaded yet on the first pass, nor after a size change dropped the
            // frame.
            if (unshown) window_->Show();
            const FrameTimes::Clock::duration showTook = FrameTimes::Clock::now() - start;
            // DrawFrame writes both the picture and drawTook_, so neither may be read before this
            // returns.
            drawer_.Wait();
            // Drawing and showing overlap, so each stage is given its own measured time: 6 ms of
            // drawing beside 10 ms of showing count as 6 and 10.
            times_.EndStage(2, drawTook_);
            window_->Upload();
            unshown = true;
            times_.EndStage(3);
            times_.EndStage(4, showTook);
        } else {
            DrawFrame(this);
            times_.EndStage(2);
            window_->Upload();
            times_.EndStage(3);
            window_->Show();
            times_.EndStage(4);
        }
        const double wait = pacer_.AfterPresent(static_cast<double>(SDL_GetPerformanceCounter()) /
                                                static_cast<double>(SDL_GetPerformanceFrequency()));
        if (wait > 0) {
            // No run comes before the display's next refresh: the plug-in's
            // workers sleep rather than watch for one.
            plugin_.RestWorkers();
            // The cast drops the fraction of a millisecond: a wait of 0.0069 s asks for 6 ms.
            SDL_Delay(static_cast<uint32_t>(wait * 1000.0));
        }
    }
}

void WindowSession::Close() {
    // A null window marks the session closed, so a second call does nothing.
    if (window_ == nullptr) return;
    if (reportFrameTimes_) {
        std::fprintf(stderr, "window: %dx%d through SDL's %s\n", window_->Size().width, window_->Size().height,
                     window_->PathName().c_str());
        std::fputs(times_.Report().c_str(), stderr);
    }
    window_.reset();
    // Saving takes the settings from the plug-in, so it comes before Stop.
    settingsSaved_ = SaveSettingsFile(plugin_, settings_);
    plugin_.Stop();
}

std::optional<WindowSession::End> WindowSession::HandleEvents(FrameFeed& feed) {
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
        switch (event.type) {
            case SDL_QUIT:
                return End::kQuit;
            case SDL_KEYDOWN: {
                const SDL_Keycode key = event.key.keysym.sym;
                if (key == SDLK_q || key == SDLK_ESCAPE) return End::kQuit;
                if (key == SDLK_f || key == SDLK_F11) {
                    // Key repeats are swallowed here, or holding the key would flip the window
                    // back and forth.
                    if (event.key.repeat == 0) window_->ToggleFullscreen();
                } else {
                    feed.HandleKey(key, event.key.repeat != 0);
                }
                break;
            }
            case SDL_MOUSEBUTTONDOWN:
                if (event.button.button == SDL_BUTTON_LEFT) {
                    const FramePoint point = window_->ToFramePixels(event.button.x, event.button.y);
                    plugin_.Click(point.x, point.y);
                }
                break;
            case SDL_AUDIODEVICEREMOVED:
                // Losing some other audio device does not end the session.
                if (event.adevice.which == feed.AudioDevice()) return End::kDeviceLost;
                break;
            default:
                break;
        }
    }
    return std::nullopt;
}

// The cast keeps the low 32 bits: from 4294967290 to 4, unsigned subtraction still gives 10 ms.
uint32_t WindowSession::TimestampMs() const {
    // The plug-in works on differences, which survive the wrap after 49 days.
    return static_cast<uint32_t>(SDL_GetTicks64() - startTicksMs_);
}
