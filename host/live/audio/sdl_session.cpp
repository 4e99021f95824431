#include "host/live/audio/sdl_session.h"

#include <SDL.h>

#include <string>

#include "host/live/audio/quiet_alsa.h"

namespace {

// SDL's drivers that show nothing. With no display SDL falls back to one of
// them on its own, and a player would then play the whole song to no one
// and report success; the user can still ask for one by name.
constexpr const char* kHeadlessDrivers[] = {"offscreen", "dummy"};

bool AskedFor(const char* driver) {
    const char* asked = SDL_getenv("SDL_VIDEODRIVER");
    return asked != nullptr && SDL_strcasecmp(asked, driver) == 0;
}

}  // namespace

SdlSession::SdlSession(uint32_t flags) {
    SilenceAlsaErrors();
    if (SDL_Init(flags) != 0) throw SdlFailure("cannot start SDL");
    const char* driver = (flags & SDL_INIT_VIDEO) != 0 ? SDL_GetCurrentVideoDriver() : nullptr;
    if (driver == nullptr) return;
    for (const char* headless : kHeadlessDrivers) {
        if (SDL_strcasecmp(driver, headless) != 0 || AskedFor(headless)) continue;
        SDL_Quit();
        throw HostError(std::string("no display to open a window on (SDL found none and would draw to its ") + driver +
                        " driver, where no one sees it); run it where DISPLAY or WAYLAND_DISPLAY names a display, or "
                        "set SDL_VIDEODRIVER=" + driver + " to run without one on purpose");
    }
}

SdlSession::~SdlSession() { SDL_Quit(); }

HostError SdlFailure(const std::string& what) {
    const char* reason = SDL_GetError();
    return HostError(what + ": " + (reason != nullptr && reason[0] != '\0' ? reason : "unknown SDL error"));
}
