// What the window shows is the picture the plug-in drew, pixel for pixel,
// on every way of showing it, at odd sizes and after a resize; the picture
// survives being shown (the plug-in fades what it finds there); and where
// the next frame may be drawn while the last is shown, what is shown is the
// last one uploaded, whatever the picture holds meanwhile.
// Runs under a virtual X server (virtual_display.sh) in several set-ups:
// 24-bit with shared memory, 24-bit without, and 16-bit, where the window's
// surface takes another format. The screen is read back with XGetImage.
// Google Test first: Xlib's macros (None, Bool...) would break its headers.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "host/live/audio/sdl_session.h"
#include "host/live/frame_window.h"
#include "host/system/worker_pool.h"

namespace {

// Distinct words in every channel, the alpha byte too: the screen must
// never depend on it.
uint32_t Pattern(int x, int y, uint32_t seed) {
    uint32_t h = static_cast<uint32_t>(x) * 0x9E3779B1u ^ static_cast<uint32_t>(y) * 0x85EBCA77u ^ seed;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return h;
}

void Draw(FrameWindow& window, uint32_t seed) {
    const FrameSize size = window.Size();
    for (int y = 0; y < size.height; ++y) {
        for (int x = 0; x < size.width; ++x) window.Pixels()[y * window.Pitch() + x] = Pattern(x, y, seed);
    }
}

// The first pixel of the picture that differs from the pattern, if any.
std::optional<std::string> PictureDiffers(FrameWindow& window, uint32_t seed) {
    const FrameSize size = window.Size();
    for (int y = 0; y < size.height; ++y) {
        for (int x = 0; x < size.width; ++x) {
            const uint32_t got = window.Pixels()[y * window.Pitch() + x];
            if (got != Pattern(x, y, seed)) {
                char where[48];
                std::snprintf(where, sizeof where, "(%d, %d)", x, y);
                return where;
            }
        }
    }
    return std::nullopt;
}

// One channel of an X pixel at 8 bits, and the plug-in's channel cut to
// the bits the screen keeps.
struct Channel {
    unsigned long mask;
    int pluginShift;  // 16 red, 8 green, 0 blue
};

std::optional<std::string> ScreenDiffers(FrameWindow& window, uint32_t seed) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window.Window(), &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
        return std::string("not an X11 window");
    }
    Display* display = info.info.x11.display;
    XSync(display, False);
    const FrameSize size = window.Size();
    XImage* image = XGetImage(display, info.info.x11.window, 0, 0, static_cast<unsigned>(size.width),
                              static_cast<unsigned>(size.height), AllPlanes, ZPixmap);
    if (image == nullptr) return std::string("XGetImage failed");
    const Channel channels[] = {{image->red_mask, 16}, {image->green_mask, 8}, {image->blue_mask, 0}};
    std::optional<std::string> differs;
    for (int y = 0; y < size.height && !differs; ++y) {
        for (int x = 0; x < size.width && !differs; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            const uint32_t word = Pattern(x, y, seed);
            for (const Channel& c : channels) {
                const int bits = std::popcount(c.mask);
                const unsigned long shown = (pixel & c.mask) >> std::countr_zero(c.mask);
                const unsigned long drawn = ((word >> c.pluginShift) & 0xFFu) >> (8 - bits);
                if (shown != drawn) {
                    char text[160];
                    std::snprintf(text, sizeof text, "(%d, %d): drawn 0x%08x, shown 0x%08lx", x, y, word, pixel);
                    differs = text;
                    break;
                }
            }
        }
    }
    XDestroyImage(image);
    return differs;
}

// Shows the picture until the screen has it: a GL present may reach the
// server a little later. The first difference when it never does.
std::optional<std::string> ShowAndCompare(FrameWindow& window, uint32_t seed) {
    std::optional<std::string> differs;
    for (int attempt = 0; attempt < 20; ++attempt) {
        window.Upload();
        window.Show();
        if (!(differs = ScreenDiffers(window, seed))) return std::nullopt;
        SDL_Delay(100);
    }
    return differs;
}

bool AllBlack(FrameWindow& window) {
    const FrameSize size = window.Size();
    for (int y = 0; y < size.height; ++y) {
        for (int x = 0; x < size.width; ++x) {
            if (window.Pixels()[y * window.Pitch() + x] != 0) return false;
        }
    }
    return true;
}

// Reads the window's events until its picture has the wanted size.
bool ReachesSize(FrameWindow& window, FrameSize wanted) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        SDL_PumpEvents();
        window.FollowDrawableSize();
        if (window.Size() == wanted) return true;
        SDL_Delay(50);
    }
    return false;
}

bool ScreenIs24Bit() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return false;
    const bool deep = DefaultDepth(display, DefaultScreen(display)) == 24;
    XCloseDisplay(display);
    return deep;
}

struct ShowCase {
    FramePath path;
    bool pool;  // a pool lent to the window: the surface gets a copy of the picture
    FrameSize start;
    FrameSize resized;
};

// 1280x720 and up copy in bands on the pool, smaller pictures on one thread.
constexpr ShowCase kShowCases[] = {
    {FramePath::kBest, false, {1, 1}, {2, 3}},
    {FramePath::kBest, false, {37, 23}, {641, 479}},
    {FramePath::kBest, false, {1280, 720}, {333, 201}},
    {FramePath::kBest, true, {1, 1}, {2, 3}},
    {FramePath::kBest, true, {37, 23}, {1281, 721}},
    {FramePath::kBest, true, {1280, 720}, {333, 201}},
    {FramePath::kTexture, false, {37, 23}, {641, 479}},
    {FramePath::kTexture, false, {1280, 720}, {333, 201}},
};

std::string NameOf(const ShowCase& c) {
    char name[64];
    std::snprintf(name, sizeof name, "%s%s %dx%d", c.path == FramePath::kBest ? "best" : "texture",
                  c.pool ? " with a pool" : "", c.start.width, c.start.height);
    return name;
}

class FrameWindowOnScreen : public testing::Test {
protected:
    SdlSession sdl_{SDL_INIT_VIDEO};
    WorkerPool pool_{4};
};

TEST_F(FrameWindowOnScreen, ShowsExactlyThePictureAndKeepsIt) {
    for (const ShowCase& c : kShowCases) {
        SCOPED_TRACE(NameOf(c));
        FrameWindow window("gridwhirl window test", c.start, false, c.path, c.pool ? &pool_ : nullptr);
        // At the corner, so the whole window is on the screen when it grows.
        SDL_SetWindowPosition(window.Window(), 0, 0);
        ASSERT_TRUE(ReachesSize(window, c.start));
        EXPECT_TRUE(AllBlack(window)) << "a new picture starts black";

        Draw(window, 1);
        EXPECT_EQ(ShowAndCompare(window, 1), std::nullopt);
        SDL_PumpEvents();
        window.FollowDrawableSize();
        EXPECT_EQ(PictureDiffers(window, 1), std::nullopt) << "the shown picture is the next frame's start";

        SDL_SetWindowSize(window.Window(), c.resized.width, c.resized.height);
        ASSERT_TRUE(ReachesSize(window, c.resized)) << "never reached the new size";
        EXPECT_TRUE(AllBlack(window)) << "a resized picture starts black";
        Draw(window, 2);
        EXPECT_EQ(ShowAndCompare(window, 2), std::nullopt) << "after the resize";
    }
}

TEST_F(FrameWindowOnScreen, ShowsWhatWasUploadedWhileTheNextFrameIsDrawn) {
    for (const ShowCase& c : kShowCases) {
        SCOPED_TRACE(NameOf(c));
        FrameWindow window("gridwhirl window test", c.start, false, c.path, c.pool ? &pool_ : nullptr);
        SDL_SetWindowPosition(window.Window(), 0, 0);
        ASSERT_TRUE(ReachesSize(window, c.start));
        // Drawn in place, the picture is what is shown: nothing to check.
        if (!window.ShowLeavesPictureFree()) continue;
        Draw(window, 3);
        ASSERT_EQ(ShowAndCompare(window, 3), std::nullopt);
        std::optional<std::string> differs;
        for (int attempt = 0; attempt < 20; ++attempt) {
            // The next frame half drawn, then the last one shown again.
            Draw(window, 4);
            window.Show();
            if (!(differs = ScreenDiffers(window, 3))) break;
            SDL_Delay(100);
        }
        EXPECT_EQ(differs, std::nullopt) << "the show took the picture being drawn";
        EXPECT_EQ(PictureDiffers(window, 4), std::nullopt) << "the show changed the picture being drawn";
    }
}

TEST_F(FrameWindowOnScreen, TakesTheSurfaceWithoutAGpuAndDrawsInPlaceWhereItsFormatFits) {
    FrameWindow best("gridwhirl window test", {64, 48}, true, FramePath::kBest);
    const bool deep = ScreenIs24Bit();
    EXPECT_EQ(best.PathName(), deep ? "window surface, drawn in place" : "window surface, converted");
    EXPECT_EQ(best.ShowLeavesPictureFree(), !deep);
    EXPECT_FALSE(best.Vsynced()) << "an image handed to the server never waits for the display";
    // With a pool the picture is copied, so the next frame can be drawn
    // while the server reads the last.
    FrameWindow pooled("gridwhirl window test", {64, 48}, true, FramePath::kBest, &pool_);
    EXPECT_EQ(pooled.PathName(), deep ? "window surface, copied" : "window surface, converted");
    EXPECT_TRUE(pooled.ShowLeavesPictureFree());
    FrameWindow texture("gridwhirl window test", {64, 48}, false, FramePath::kTexture);
    EXPECT_NE(texture.PathName().find("renderer"), std::string::npos) << texture.PathName();
    EXPECT_TRUE(texture.ShowLeavesPictureFree());
}

}  // namespace
