// The one error type of the host: every failure of its I/O (a file that will
// not open, a module that is not a plug-in, ffmpeg that failed) is thrown as
// a HostError whose message names the file and the reason, ready to print.
#pragma once

#include <stdexcept>

class HostError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The user asked the program to stop (Ctrl-C); the output was closed properly.
class Interrupted : public HostError {
public:
    using HostError::HostError;
};

// A value on the command line that cannot work (an unknown codec, a frame
// rate out of range); reported before any work, with exit status 2.
class UsageError : public HostError {
public:
    using HostError::HostError;
};
