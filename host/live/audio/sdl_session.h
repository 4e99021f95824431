// SDL for the length of a command: initialised by the constructor (with
// ALSA's own error printing silenced), shut down by the destructor, and its
// errors turned into HostError.
//   SdlSession  SDL_Init of the given subsystems / SDL_Quit
//   SdlFailure  a HostError that tells what failed and SDL's reason
#pragma once

#include <cstdint>
#include <string>

#include "host/system/host_error.h"

class SdlSession {
public:
    // flags: SDL_INIT_VIDEO, SDL_INIT_AUDIO, ... Throws SdlFailure.
    explicit SdlSession(uint32_t flags);
    ~SdlSession();
    SdlSession(const SdlSession&) = delete;
    SdlSession& operator=(const SdlSession&) = delete;
};

// "what: SDL's last error".
HostError SdlFailure(const std::string& what);
