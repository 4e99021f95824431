// Ctrl-C and termination requests as a flag the render loop polls, so that
// a render stops between frames and closes its output properly instead of
// dying mid-write.
#pragma once

#include <atomic>

// Installs the handlers for SIGINT and SIGTERM (and ignores SIGPIPE, so that
// a child that quits shows up as a failed write). Returns the flag.
const std::atomic<bool>& InstallInterruptHandlers();
