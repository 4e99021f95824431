// Ctrl-C and termination requests as a flag the render loop polls, so that
// a render stops between frames and closes its output properly instead of
// dying mid-write. Data flows:
//   InstallInterruptHandlers  from here on SIGINT and SIGTERM are ours
//   PolledStop                while one lives, the first request sets the flag;
//                             at any other time a request ends the program at once
//   InterruptRequested        polled by loops and by blocked pipe writes
//   AbortCleanup              what a second request removes on the way out
//   CreationWindow            making what it removes, as one step for a request
//   InterruptExitCode         128 + the signal, as a shell reports it
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <atomic>
#include <filesystem>

// Installs the handlers for SIGINT and SIGTERM, and ignores SIGPIPE and
// SIGXFSZ, so that a child that quits shows up as a failed write and a file
// size limit as an EFBIG error that is reported and cleaned up. Returns the
// flag.
const std::atomic<bool>& InstallInterruptHandlers();

// While one lives, a first SIGINT or SIGTERM only sets the flag, for a loop
// that polls it and stops properly. Outside of one (opening the music,
// reading its tags, starting the plug-in and the encoders, between an
// album's tracks) nothing would look at the flag: a request then ends the
// program at once, as a second one does, killing and reaping the children
// and removing the unfinished files.
class PolledStop {
public:
    PolledStop();
    ~PolledStop();
    PolledStop(const PolledStop&) = delete;
    PolledStop& operator=(const PolledStop&) = delete;
};

// Making something the clean-up (AbortCleanup) must remove is one step for
// a request: starting a child and registering it, or creating a file or
// folder that is registered or lies in a registered folder. While one lives,
// SIGINT and SIGTERM are held back from this thread, and a request handled
// on another thread waits until it is gone before it cleans up. Once that
// clean-up has begun, a thread that opens one stops in it until the program
// ends: the other threads run on meanwhile, and a frame or a child made
// after the clean-up had looked would be left behind. Nothing inside one
// may allocate (the thread handling the request may hold the allocator's
// lock).
class CreationWindow {
public:
    CreationWindow();
    ~CreationWindow();
    CreationWindow(const CreationWindow&) = delete;
    CreationWindow& operator=(const CreationWindow&) = delete;

private:
    sigset_t saved_;
};

bool InterruptRequested();

// The exit status for a run stopped by the first request: 130 after
// SIGINT, 143 after SIGTERM.
int InterruptExitCode();

// A second request ends the program at once (someone will not wait for the
// output to be closed), yet must not leave half-written files behind: while
// one of these lives, that exit kills and reaps the process, removes the
// file, or empties and removes the folder. A handful live at a time; past
// the fixed capacity a registration is skipped and only the ordinary clean-
// up applies.
class AbortCleanup {
public:
    enum class Kind { kFile, kFolder };
    AbortCleanup(const std::filesystem::path& path, Kind kind);
    explicit AbortCleanup(pid_t process);
    AbortCleanup(const AbortCleanup&) = delete;
    AbortCleanup& operator=(const AbortCleanup&) = delete;
    ~AbortCleanup();

private:
    int slot_ = -1;
};
