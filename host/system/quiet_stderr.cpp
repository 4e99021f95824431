/*
 * Swaps descriptor 2 itself for /dev/null and back, so writes bypassing stdio vanish too.
 */
#include "host/system/quiet_stderr.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

QuietStandardError::QuietStandardError(bool quiet) {
    if (!quiet) return;
    const int nowhere = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (nowhere < 0) return;  // then the notes show; nothing else changes
    std::fflush(stderr);
    saved_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    // Replaced only once a copy exists to restore from.
    if (saved_ >= 0) dup2(nowhere, STDERR_FILENO);
    close(nowhere);
}

QuietStandardError::~QuietStandardError() {
    if (saved_ < 0) return;
    // Flushed before the swap back, or buffered notes would still show.
    std::fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
}
