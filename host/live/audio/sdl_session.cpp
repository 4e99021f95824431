#include "host/live/audio/sdl_session.h"

#include <SDL.h>

#include "host/live/audio/quiet_alsa.h"

SdlSession::SdlSession(uint32_t flags) {
    SilenceAlsaErrors();
    if (SDL_Init(flags) != 0) throw SdlFailure("cannot start SDL");
}

SdlSession::~SdlSession() { SDL_Quit(); }

HostError SdlFailure(const std::string& what) {
    const char* reason = SDL_GetError();
    return HostError(what + ": " + (reason != nullptr && reason[0] != '\0' ? reason : "unknown SDL error"));
}
