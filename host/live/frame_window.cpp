// Depends on SDL2's video and renderer API.
#include "host/live/frame_window.h"

#include <SDL.h>


#include "host/live/audio/sdl_session.h"

namespace {

constexpr double kFallbackRefreshHz = 60;

}  // namespace

FramePoint ScaleToFrame(int windowX, int windowY, FrameSize window, FrameSize frame) {
    if (window.width <= 0 || window.height <= 0) return {windowX, windowY};
    const auto scale = [](int position, int from, int to) {
        return static_cast<int>(static_cast<int64_t>(position) * to / from);
    };
    return {scale(windowX, window.width, frame.width), scale(windowY, window.height, frame.height)};
}

FrameWindow::FrameWindow(const std::string& title, FrameSize startSize, bool vsync) {
    window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                               startSize.width, startSize.height,
                               SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (window_ == nullptr) throw SdlFailure("cannot open a window");
    const uint32_t pacing = vsync ? SDL_RENDERER_PRESENTVSYNC : 0;
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | pacing);
    // Without a GPU driver the software renderer still shows every frame.
    if (renderer_ == nullptr) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    if (renderer_ == nullptr) {
        SDL_DestroyWindow(window_);
        throw SdlFailure("cannot draw into the window");
    }
    FollowDrawableSize();
    if (texture_ == nullptr) {
        SDL_DestroyRenderer(renderer_);
        SDL_DestroyWindow(window_);
        throw SdlFailure("cannot create the frame texture");
    }
}

FrameWindow::~FrameWindow() {
    if (texture_ != nullptr) SDL_DestroyTexture(texture_);
    SDL_DestroyRenderer(renderer_);
    SDL_DestroyWindow(window_);
}

void FrameWindow::SetTitle(const std::string& title) { SDL_SetWindowTitle(window_, title.c_str()); }

void FrameWindow::ToggleFullscreen() {
    const bool fullscreen = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    SDL_SetWindowFullscreen(window_, fullscreen ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
}

double FrameWindow::RefreshRate() const {
    SDL_DisplayMode mode;
    const int display = SDL_GetWindowDisplayIndex(window_);
    if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0) {
        return mode.refresh_rate;
    }
    return kFallbackRefreshHz;
}

void FrameWindow::FollowDrawableSize() {
    FrameSize drawable;
    if (SDL_GetRendererOutputSize(renderer_, &drawable.width, &drawable.height) != 0) return;
    // A minimised window may report nothing; keep the last picture then.
    if (drawable.width <= 0 || drawable.height <= 0) return;
    if (drawable == size_ && texture_ != nullptr) return;
    SDL_Texture* texture = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888,
                                             SDL_TEXTUREACCESS_STREAMING, drawable.width, drawable.height);
    if (texture == nullptr) return;  // keep showing the old size; the next frame tries again
    // The plug-in's alpha byte means nothing on screen.
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_NONE);
    if (texture_ != nullptr) SDL_DestroyTexture(texture_);
    texture_ = texture;
    size_ = drawable;
    picture_.assign(static_cast<size_t>(size_.width) * static_cast<size_t>(size_.height), 0u);
}

void FrameWindow::Upload() {
    SDL_UpdateTexture(texture_, nullptr, picture_.data(), Pitch() * static_cast<int>(sizeof(uint32_t)));
}

void FrameWindow::Show() {
    // The copy covers the whole target and replaces what is there (the
    // texture blends nothing), so the target needs no clearing first: at
    // 4K a clear is another 33 MB written every frame.
    SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
    SDL_RenderPresent(renderer_);
}

const char* FrameWindow::RendererName() const {
    SDL_RendererInfo info;
    return SDL_GetRendererInfo(renderer_, &info) == 0 && info.name != nullptr ? info.name : "unknown";
}

FramePoint FrameWindow::ToFramePixels(int windowX, int windowY) const {
    FrameSize window;
    SDL_GetWindowSize(window_, &window.width, &window.height);
    return ScaleToFrame(windowX, windowY, window, size_);
}
