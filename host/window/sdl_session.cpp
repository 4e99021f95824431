/*
 * Ties SDL's lifetime to an object, throwing when start-up fails, and turns SDL's last error text
 * into a HostError.
 */
#include "host/window/sdl_session.h"

#include <SDL.h>

SdlSession::SdlSession(uint32_t flags) {
    if (SDL_Init(flags) != 0) throw SdlFailure("cannot start SDL");
}

SdlSession::~SdlSession() { SDL_Quit(); }

HostError SdlFailure(const std::string& what) {
    const char* reason = SDL_GetError();
    return HostError(what + ": " + (reason != nullptr && reason[0] != '\0' ? reason : "unknown SDL error"));
}
