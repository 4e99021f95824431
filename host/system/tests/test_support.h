// Helpers of the host's tests: a scratch folder, audio files written with
// libsndfile, and the gridwhirl program run as a user would run it.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// A fresh empty folder under the system's temporary folder, removed with
// everything in it when the object goes.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::filesystem::path& Path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    // The names of the files in the folder, sorted.
    std::vector<std::string> Files() const;

private:
    std::filesystem::path path_;
};

// Writes `seconds` of audio; sample(t, channel) gives each value. format is
// a libsndfile SF_FORMAT_* combination.
void WriteAudio(const std::filesystem::path& path, int format, int sampleRate, int channels, double seconds,
                const std::function<double(double t, int channel)>& sample);

// A tone that steps between a few pitches and pans, so that frames differ.
double TestMusic(double t, int channel);

// The exit codes a user's script sees: a fault in the work, or a mistake in
// how gridwhirl was called.
constexpr int kExitFault = 1;
constexpr int kExitUsage = 2;

// The settings come from the test's own empty config folder, never from the
// account running the tests.
std::vector<std::string> IsolatedEnvironment(const ScratchFolder& folder);

struct RunResult {
    int exitCode = -1;  // -1: killed by a signal
    std::string out;
    std::string err;
    long peakMemoryKb = 0;  // the largest resident size of gridwhirl or its children
};

// Runs the gridwhirl executable with these arguments in `folder`; extra
// environment entries ("NAME=value") are added to ours.
RunResult RunGridwhirl(const std::vector<std::string>& arguments, const std::filesystem::path& folder,
                       const std::vector<std::string>& environment = {});

// A process of gridwhirl left running, for signalling.
int StartGridwhirl(const std::vector<std::string>& arguments, const std::filesystem::path& folder,
                   const std::vector<std::string>& environment = {});
RunResult WaitForGridwhirl(int pid, const std::filesystem::path& folder);
// What a process StartGridwhirl started in `folder` has written to its
// standard error so far.
std::string ErrorSoFar(const std::filesystem::path& folder);
// Whether that process is still running (it is not reaped either way).
bool StillRunning(int pid);

// Asks `happened` every 20 ms until it holds, for at most `seconds`: whether
// it came to hold. For waiting on what another process does, where a fixed
// sleep is too short on a loaded machine and too long on a quiet one.
bool WaitUntil(const std::function<bool()>& happened, double seconds);

// A process of gridwhirl left running with its standard error on a terminal
// of its own, as at a user's terminal: the progress bar shows there, so a
// test can wait for what the program says it has done.
class TerminalRun {
public:
    TerminalRun(const std::vector<std::string>& arguments, const std::filesystem::path& folder,
                const std::vector<std::string>& environment = {});
    ~TerminalRun();  // a process still running is killed and reaped
    TerminalRun(const TerminalRun&) = delete;
    TerminalRun& operator=(const TerminalRun&) = delete;
    int Pid() const { return pid_; }
    const std::string& Shown() const { return shown_; }
    // Reads the terminal until shown(everything on it so far) holds, for at
    // most `seconds`: whether it came to hold.
    bool WaitUntilShown(const std::function<bool(const std::string&)>& shown, double seconds);
    // Waits for the end; err is everything the terminal showed.
    RunResult Wait();

private:
    void ReadFor(int milliseconds);

    std::filesystem::path folder_;
    int pid_ = -1;
    int terminal_ = -1;  // our side
    int held_ = -1;      // its side, held open so that ours reads no hang-up before it opens it
    std::string shown_;
};

// Whether a render's progress bar, as a TerminalRun shows it, counts frames
// written: a stop requested from then on finds them handed to the encoder.
bool FramesWritten(const std::string& shown);

// ffprobe's answer for one entry, such as "stream=codec_name".
std::string Probe(const std::filesystem::path& file, const std::string& entries, const std::string& select = "");

// The times ffprobe lists for one stream, in order: "packet" (as stored)
// or "frame" (as decoded and shown).
std::vector<double> ProbeTimes(const std::filesystem::path& file, const std::string& unit, const std::string& stream);

// A video's first stream decoded by ffmpeg into 8-bit grey pixels, frame
// after frame in the order they are shown (empty when ffmpeg fails).
std::string DecodeGrey(const std::filesystem::path& video);

std::string ReadFile(const std::filesystem::path& path);
