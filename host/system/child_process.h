// An external program started from an argv with posix_spawnp, never through
// a shell, with pipes of our own on chosen descriptor numbers. Data flows:
//   ChildProcess::Start  spawn the program with its pipes in place
//   WriteAll             feed one of its pipes, whole buffers at a time,
//                        giving up when a stop is asked for and it stalls
//   Close                end a pipe, so the program sees end of input
//   ReadSome             take what it wrote on its standard output, when piped
//   Wait                 collect its exit status and everything it printed
// The child runs in a process group of its own, so a Ctrl-C at the terminal
// reaches only us, and we decide how the child ends.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "host/system/interrupt.h"

class ChildProcess {
public:
    enum class Output { kDiscarded, kPiped };

    // Starts argv[0] found on PATH with a pipe we write into on each of
    // inputDescriptors (in that order) and its standard error collected;
    // its standard output goes nowhere or into a pipe for ReadSome.
    // Throws HostError when the program cannot be started; a missing program
    // gets the text of missingHint.
    ChildProcess(const std::vector<std::string>& argv, const std::vector<int>& inputDescriptors,
                 const std::string& missingHint, Output output = Output::kDiscarded);
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();  // a child still running is killed and reaped

    enum class Write { kDone, kClosed, kStopped };
    // Writes all bytes into input pipe `index`: kClosed when the child has
    // closed it (it exited or failed); kStopped when an interrupt has been
    // requested and the pipe then takes nothing for a while, so that a child
    // that stopped reading can never keep a Ctrl-C waiting.
    Write WriteAll(size_t index, std::span<const uint8_t> bytes);
    void Close(size_t index);
    // Up to out.size() bytes of its standard output, blocking until some
    // come; 0 once it has closed it. Throws HostError on a read fault.
    size_t ReadSome(std::span<uint8_t> out);

    struct Result {
        int exitCode = -1;       // -1 when ended by a signal
        int signal = 0;          // the signal that ended it, if one did
        std::string errorText;   // what the child printed on standard error
        // What it printed or, when that is nothing, how it ended.
        std::string Reason() const;
    };
    Result Wait();
    // Safe from another thread while Wait blocks: a child already reaped is
    // left alone, so the signal never reaches a process that took its pid.
    void Kill();

private:
    pid_t pid_ = -1;
    std::mutex reaping_;  // held by Kill and while Wait reaps pid_
    std::optional<AbortCleanup> killOnAbort_;  // while pid_ names a child not yet reaped
    std::vector<int> inputs_;   // our ends of the input pipes, -1 once closed
    int outputPipe_ = -1;       // our end of its standard output, -1 unless piped
    int errorPipe_ = -1;
    std::string errorText_;
    std::thread errorReader_;
};
