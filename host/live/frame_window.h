// The window the plug-in draws into. Its drawable area is the frame: the
// plug-in's picture is kept from frame to frame (the plug-in fades what it
// finds there, which makes its trails). Where no GPU draws the window (a
// virtual X server, a software GL), the plug-in draws straight into the
// window's own surface, which SDL hands to the X server as a shared-memory
// image when the server offers one. Given a worker pool, the plug-in draws
// into a picture of ours instead, copied into the surface on the pool, so
// that the server can read one frame while the plug-in draws the next;
// without one it draws into the surface itself, and nothing is copied on our
// side. Where a GPU draws the window the picture goes into a streaming
// texture and the GPU shows it. In the order of a frame:
//   FollowDrawableSize  after a resize, a new zeroed picture of the new size
//   Pixels / Pitch      the picture the plug-in draws into
//   Upload              the picture into the texture, or into the surface
//   Show                present what was uploaded (while the next frame is
//                       drawn, where ShowLeavesPictureFree)
// and on input:
//   ToFramePixels       a mouse position in window units -> frame pixels
//   ToggleFullscreen    desktop fullscreen on and off
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/live/window_options.h"
#include "host/system/worker_pool.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
struct SDL_Surface;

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
    // startSize in window units; vsync paces Show by the display (the
    // texture path only); pool, when given, copies the picture into the
    // window's surface (it must outlive the window, and not run anything
    // else during Upload). Throws SdlFailure.
    FrameWindow(const std::string& title, FrameSize startSize, bool vsync, FramePath path = FramePath::kBest,
                WorkerPool* pool = nullptr);
    ~FrameWindow();
    FrameWindow(const FrameWindow&) = delete;
    FrameWindow& operator=(const FrameWindow&) = delete;

    void SetTitle(const std::string& title);
    void ToggleFullscreen();
    // The display's refresh rate in Hz, 60 when the display does not say.
    double RefreshRate() const;
    // Whether Show waits for the display's vsync (else a timer must pace).
    bool Vsynced() const { return vsynced_; }
    // How the picture is shown: "window surface, drawn in place",
    // "window surface, copied", "window surface, converted", or SDL's
    // renderer ("opengl renderer"...).
    std::string PathName() const;
    // Whether Show reads only what Upload put into the window, so that the
    // next frame may be drawn into Pixels while the last one is shown.
    bool ShowLeavesPictureFree() const { return !inPlace_; }
    SDL_Window* Window() const { return window_; }

    // True when the window's copy of the picture was lost (a new surface
    // or texture): nothing is there to show until the next Upload.
    bool FollowDrawableSize();
    FrameSize Size() const { return size_; }
    uint32_t* Pixels() { return pixels_; }
    int Pitch() const { return pitch_; }
    void Upload();
    void Show();

    FramePoint ToFramePixels(int windowX, int windowY) const;

private:
    void UseOwnPicture(FrameSize size);
    bool FollowSurface();
    bool FollowTexture();

    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;  // the texture path only
    SDL_Texture* texture_ = nullptr;
    SDL_Surface* surface_ = nullptr;    // the surface path: the window's, valid until events are next read
    bool inPlace_ = false;              // the surface path: the plug-in draws into the surface itself
    WorkerPool* pool_ = nullptr;        // copies the picture into the surface; none: drawn in place
    bool vsynced_ = false;
    FrameSize size_;                    // the drawable size, which is the frame size
    std::vector<uint32_t> picture_;     // our own picture, when it is not the surface's pixels
    uint32_t* pixels_ = nullptr;        // ARGB words, rows top down, pitch_ words apart
    int pitch_ = 0;
};
