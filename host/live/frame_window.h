// The window the plug-in draws into. Its drawable area is the frame: the
// plug-in's picture lives in a buffer of that size, kept from frame to frame
// (the plug-in fades what it finds there, which makes its trails), uploaded
// to a streaming texture and shown. In the order of a frame:
//   FollowDrawableSize  after a resize, a new zeroed picture of the new size
//   Pixels / Pitch      the picture the plug-in draws into
//   Upload              the picture into the texture
//   Show                draw the texture and present it
// and on input:
//   ToFramePixels       a mouse position in window units -> frame pixels
//   ToggleFullscreen    desktop fullscreen on and off
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/live/window_options.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

struct FramePoint {
    int x = 0;
    int y = 0;
    bool operator==(const FramePoint&) const = default;
};

// Window units and drawable pixels differ on a high-DPI screen; the frame
// fills the whole drawable area, so a position scales by their ratio.
FramePoint ScaleToFrame(int windowX, int windowY, FrameSize window, FrameSize frame);

class FrameWindow {
public:
    // startSize in window units; vsync paces Show by the display.
    // Throws SdlFailure.
    FrameWindow(const std::string& title, FrameSize startSize, bool vsync);
    ~FrameWindow();
    FrameWindow(const FrameWindow&) = delete;
    FrameWindow& operator=(const FrameWindow&) = delete;

    void SetTitle(const std::string& title);
    void ToggleFullscreen();
    // The display's refresh rate in Hz, 60 when the display does not say.
    double RefreshRate() const;
    // SDL's name for the renderer in use ("opengl", "software"...).
    const char* RendererName() const;

    void FollowDrawableSize();
    FrameSize Size() const { return size_; }
    uint32_t* Pixels() { return picture_.data(); }
    int Pitch() const { return size_.width; }
    void Upload();
    void Show();

    FramePoint ToFramePixels(int windowX, int windowY) const;

private:
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    FrameSize size_;                 // the drawable size, which is the frame size
    std::vector<uint32_t> picture_;  // size_.width * size_.height ARGB words, rows top down
};
