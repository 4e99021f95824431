// SDL loads ALSA at run time by the same name, so the handler set here on
// that library is the one its calls see. The library stays loaded for good:
// SDL holds it too, and the handler must outlive every call.
#include "host/live/audio/quiet_alsa.h"

#include <dlfcn.h>

namespace {

using AlsaErrorHandler = void (*)(const char* file, int line, const char* function, int error, const char* format,
                                  ...);
using SetAlsaErrorHandler = int (*)(AlsaErrorHandler);

void DropAlsaError(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

void SilenceAlsaErrors() {
    void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (alsa == nullptr) return;  // no ALSA, nothing to silence
    if (void* set = dlsym(alsa, "snd_lib_error_set_handler"); set != nullptr) {
        reinterpret_cast<SetAlsaErrorHandler>(set)(&DropAlsaError);
    }
}
