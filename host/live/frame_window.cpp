// Depends on SDL2's video, renderer and OpenGL-loading API.
#include "host/live/frame_window.h"

#include <SDL.h>
#include <SDL_opengl.h>

#include <array>
#include <cstring>
#include <string_view>

#include "host/compose/compose.h"
#include "host/live/audio/sdl_session.h"
#include "host/live/gpu_clues.h"
#include "host/system/plugin_host.h"

namespace {

constexpr double kFallbackRefreshHz = 60;

// What a software OpenGL calls itself. Such a "GPU" draws a texture with the
// CPU, which only adds copies on the way to the screen.
constexpr std::array<std::string_view, 4> kSoftwareGl = {"llvmpipe", "softpipe", "Software Rasterizer", "swrast"};

// Whether a real GPU would draw the window: asked of a hidden 1x1 OpenGL
// window, since an accelerated renderer on a software OpenGL still says
// "accelerated".
bool GpuDrawsWindows() {
    SDL_Window* probe = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (probe == nullptr) return false;
    bool gpu = false;
    if (SDL_GLContext context = SDL_GL_CreateContext(probe); context != nullptr) {
        using GetString = const GLubyte*(APIENTRY*)(GLenum);
        const auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
        const auto* name = getString != nullptr ? reinterpret_cast<const char*>(getString(GL_RENDERER)) : nullptr;
        if (name != nullptr) {
            const std::string_view renderer = name;
            gpu = true;
            for (const std::string_view software : kSoftwareGl) {
                if (renderer.find(software) != std::string_view::npos) gpu = false;
            }
        }
        SDL_GL_DeleteContext(context);
    }
    SDL_DestroyWindow(probe);
    return gpu;
}

// The plug-in's words are 0xAARRGGBB with an alpha byte that means nothing
// on screen; a surface of either of these holds them as they are.
bool TakesPluginWords(const SDL_Surface& surface) {
    const uint32_t format = surface.format->format;
    return (format == SDL_PIXELFORMAT_RGB888 || format == SDL_PIXELFORMAT_ARGB8888) &&
           surface.pitch % static_cast<int>(sizeof(uint32_t)) == 0;
}

struct RowCopy {
    const uint32_t* from;
    size_t fromPitch;  // in words
    uint32_t* to;
    size_t toPitch;
    size_t rowBytes;
};

void CopyRows(void* job, int first, int end) {
    const RowCopy& copy = *static_cast<const RowCopy*>(job);
    for (int y = first; y < end; ++y) {
        const auto row = static_cast<size_t>(y);
        std::memcpy(copy.to + row * copy.toPitch, copy.from + row * copy.fromPitch, copy.rowBytes);
    }
}

}  // namespace

FramePoint ScaleToFrame(int windowX, int windowY, FrameSize window, FrameSize frame) {
    if (window.width <= 0 || window.height <= 0) return {windowX, windowY};
    const auto scale = [](int position, int from, int to) {
        return static_cast<int>(static_cast<int64_t>(position) * to / from);
    };
    return {scale(windowX, window.width, frame.width), scale(windowY, window.height, frame.height)};
}

FrameWindow::FrameWindow(const std::string& title, FrameSize startSize, bool vsync, FramePath path,
                         WorkerPool* pool)
    : pool_(pool) {
    window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                               startSize.width, startSize.height,
                               SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (window_ == nullptr) throw SdlFailure("cannot open a window");
    // The clues first: where they settle it, no OpenGL driver is started.
    if (path == FramePath::kSurface ||
        (path == FramePath::kBest && (GpuRuledOut(ReadGpuClues()) || !GpuDrawsWindows()))) {
        // The display's own images (X shared memory when the server offers
        // it, else plain X images), not SDL's default of a texture on an
        // OpenGL renderer, which without a GPU is the slow path again. The
        // environment variable of the same name still overrides this.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        FollowSurface();
        if (surface_ != nullptr) return;
    }
    const uint32_t pacing = vsync ? SDL_RENDERER_PRESENTVSYNC : 0;
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | pacing);
    // Without a GPU driver the software renderer still shows every frame.
    if (renderer_ == nullptr) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    if (renderer_ == nullptr) {
        SDL_DestroyWindow(window_);
        throw SdlFailure("cannot draw into the window");
    }
    SDL_RendererInfo info;
    vsynced_ = SDL_GetRendererInfo(renderer_, &info) == 0 && (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0;
    FollowTexture();
    if (texture_ == nullptr) {
        SDL_DestroyRenderer(renderer_);
        SDL_DestroyWindow(window_);
        throw SdlFailure("cannot create the frame texture");
    }
}

FrameWindow::~FrameWindow() {
    if (texture_ != nullptr) SDL_DestroyTexture(texture_);
    if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
    SDL_DestroyWindow(window_);  // frees the window's surface too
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

std::string FrameWindow::PathName() const {
    if (renderer_ == nullptr) {
        if (inPlace_) return "window surface, drawn in place";
        return surface_ != nullptr && TakesPluginWords(*surface_) ? "window surface, copied" : "window surface, converted";
    }
    SDL_RendererInfo info;
    const char* name = SDL_GetRendererInfo(renderer_, &info) == 0 && info.name != nullptr ? info.name : "unknown";
    return std::string(name) + " renderer";
}

bool FrameWindow::FollowDrawableSize() { return renderer_ != nullptr ? FollowTexture() : FollowSurface(); }

void FrameWindow::UseOwnPicture(FrameSize size) {
    picture_.assign(static_cast<size_t>(size.width) * static_cast<size_t>(size.height), 0u);
    size_ = size;
    pixels_ = picture_.data();
    pitch_ = size.width;
}

bool FrameWindow::FollowSurface() {
    // SDL makes the window a new surface after a resize and frees the old
    // one; asking every frame is how a resize is noticed.
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (surface == nullptr || surface->w <= 0 || surface->h <= 0) {
        // Nothing to show this frame (a minimised window, no memory): the
        // plug-in draws on into a picture of ours, the last size kept.
        surface_ = nullptr;
        if (inPlace_ || pixels_ == nullptr) UseOwnPicture(size_);
        inPlace_ = false;
        return true;
    }
    surface_ = surface;
    // A surface seen before carries this window's mark.
    if (surface->userdata == this) return false;
    surface->userdata = this;
    const FrameSize size{surface->w, surface->h};
    inPlace_ = pool_ == nullptr && TakesPluginWords(*surface);
    if (!inPlace_) {
        // A picture of ours, copied or converted into the surface.
        if (size != size_ || picture_.empty()) UseOwnPicture(size);
        return true;
    }
    // Whatever the surface's memory held before, a new picture starts
    // black, as our own would.
    std::memset(surface->pixels, 0, static_cast<size_t>(surface->pitch) * static_cast<size_t>(surface->h));
    std::vector<uint32_t>().swap(picture_);
    size_ = size;
    pixels_ = static_cast<uint32_t*>(surface->pixels);
    pitch_ = surface->pitch / static_cast<int>(sizeof(uint32_t));
    return true;
}

bool FrameWindow::FollowTexture() {
    FrameSize drawable;
    if (SDL_GetRendererOutputSize(renderer_, &drawable.width, &drawable.height) != 0) return false;
    // A minimised window may report nothing; keep the last picture then.
    if (drawable.width <= 0 || drawable.height <= 0) return false;
    if (drawable == size_ && texture_ != nullptr) return false;
    SDL_Texture* texture = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888,
                                             SDL_TEXTUREACCESS_STREAMING, drawable.width, drawable.height);
    if (texture == nullptr) return false;  // keep showing the old size; the next frame tries again
    // The plug-in's alpha byte means nothing on screen.
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_NONE);
    if (texture_ != nullptr) SDL_DestroyTexture(texture_);
    texture_ = texture;
    UseOwnPicture(drawable);
    return true;
}

void FrameWindow::Upload() {
    const int pitchBytes = pitch_ * static_cast<int>(sizeof(uint32_t));
    if (renderer_ != nullptr) {
        // Not SDL_LockTexture: a locked texture's pixels are write-only, and
        // the plug-in reads the last frame back to fade it.
        SDL_UpdateTexture(texture_, nullptr, pixels_, pitchBytes);
    } else if (surface_ == nullptr || inPlace_) {
        return;
    } else if (TakesPluginWords(*surface_)) {
        // The screen ignores the alpha byte. A 4K frame is 33 MB: on the
        // pool its copy takes a fraction of the time the server's does.
        const bool large = static_cast<int64_t>(size_.width) * size_.height >= PluginHost::kMinPixelsForWorkers;
        RowCopy copy{pixels_, static_cast<size_t>(pitch_), static_cast<uint32_t*>(surface_->pixels),
                     static_cast<size_t>(surface_->pitch) / sizeof(uint32_t),
                     static_cast<size_t>(size_.width) * sizeof(uint32_t)};
        (large ? RowBands(pool_) : RowBands()).Run(size_.height, &copy, &CopyRows);
    } else {
        // The alpha byte is read as padding, so it never reaches the screen.
        SDL_ConvertPixels(size_.width, size_.height, SDL_PIXELFORMAT_RGB888, pixels_, pitchBytes,
                          surface_->format->format, surface_->pixels, surface_->pitch);
    }
}

void FrameWindow::Show() {
    if (renderer_ == nullptr) {
        if (surface_ != nullptr) SDL_UpdateWindowSurface(window_);
        return;
    }
    // The copy covers the whole target and replaces what is there (the
    // texture blends nothing), so the target needs no clearing first: at
    // 4K a clear is another 33 MB written every frame.
    SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
    SDL_RenderPresent(renderer_);
}

FramePoint FrameWindow::ToFramePixels(int windowX, int windowY) const {
    FrameSize window;
    SDL_GetWindowSize(window_, &window.width, &window.height);
    return ScaleToFrame(windowX, windowY, window, size_);
}
