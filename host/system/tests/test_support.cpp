/*
 * Starts programs as child processes and collects what they print and how they end, next to
 * helpers that make audio input and inspect video output. Runs go through Spawn, which sends the
 * child's output to files named by CaptureFile; the caller then reaps the child and reads those
 * files back. TerminalRun differs in that standard error goes to a pseudo-terminal, which has to
 * be read while the child runs. The folder is the only link between starting and collecting, so
 * both steps need the same one, and a second start in it overwrites the first one's captures.
 */
#include "host/system/tests/test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace {

const char* kOutName = ".gridwhirl-test-out";
const char* kErrName = ".gridwhirl-test-err";

// The pointers lead into `texts`, which must outlive them and stay unchanged. The closing null
// marks the end of the list for posix_spawnp: two texts give three pointers.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Returns as soon as the child has started. The caller owns the pid and has to wait for it, or it
// stays behind as a zombie.
int Spawn(const std::string& program, std::vector<std::string> argv, const std::filesystem::path& folder,
          const std::vector<std::string>& extraEnvironment, const std::filesystem::path& outFile,
          const std::filesystem::path& errFile) {
    // An extra entry replaces ours of the same name.
    std::vector<std::string> environment = extraEnvironment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        // The name keeps its '=', so an extra "HOME=/x" replaces "HOME=/root" but leaves
        // "HOMEPAGE=y" alone.
        const std::string name = text.substr(0, text.find('=') + 1);
        const bool replaced = std::any_of(extraEnvironment.begin(), extraEnvironment.end(),
                                          [&](const std::string& extra) { return extra.starts_with(name); });
        if (!replaced) environment.push_back(text);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child carries these actions out in the order they are added, so a relative capture path
    // would be resolved inside `folder`.
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // Truncating keeps an earlier run's output in the same folder from showing up in this one's.
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    argv.insert(argv.begin(), program);
    // Taken only once both lists are complete: a later insert could move the strings and leave the
    // pointers dangling.
    auto args = Pointers(argv);
    auto env = Pointers(environment);
    pid_t pid = -1;
    // Looks a bare name such as "ffprobe" up in PATH. It returns the error number itself instead
    // of setting errno.
    const int status = posix_spawnp(&pid, program.c_str(), &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (status != 0) throw std::runtime_error("cannot start " + program);
    return pid;
}

int WaitFor(int pid, long* peakMemoryKb = nullptr) {
    int status = 0;
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    if (peakMemoryKb != nullptr) *peakMemoryKb = usage.ru_maxrss;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The out/err capture files live outside the folder under test, so that
// "nothing left behind" checks see only what gridwhirl wrote.
std::filesystem::path CaptureFile(const std::filesystem::path& folder, const char* name) {
    // "/tmp/a" and ".x" give "/tmp/a.x". `folder` must not end in a slash: its filename would then
    // be empty and the file would land inside it.
    return folder.parent_path() / (folder.filename().string() + name);
}

}  // namespace

ScratchFolder::ScratchFolder() {
    std::random_device entropy;
    path_ = std::filesystem::temp_directory_path() / ("gridwhirl-test-" + std::to_string(entropy()));
    std::filesystem::create_directories(path_);
}

// The captures are siblings of the folder, so remove_all does not reach them. The error_code
// overloads report a failed removal, such as of a capture that was never made, without throwing
// from a destructor.
ScratchFolder::~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
    std::filesystem::remove(CaptureFile(path_, kOutName), ignored);
    std::filesystem::remove(CaptureFile(path_, kErrName), ignored);
}

std::vector<std::string> ScratchFolder::Files() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

void WriteAudio(const std::filesystem::path& path, int format, int sampleRate, int channels, double seconds,
                const std::function<double(double, int)>& sample) {
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    // After a failed open there is no handle to ask, so the null argument fetches the library's
    // last open error.
    if (file == nullptr) throw std::runtime_error("cannot write " + path.string() + ": " + sf_strerror(nullptr));
    const auto frames = static_cast<int64_t>(seconds * sampleRate);
    std::vector<float> block;
    for (int64_t i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) block.push_back(static_cast<float>(sample(static_cast<double>(i) / sampleRate, c)));
        // The limit counts samples, not frames: in stereo a block goes out after 4096 frames. It
        // is tested only after a whole frame, so the division by `channels` is exact, and the last
        // frame flushes what remains.
        if (block.size() >= 8192 || i + 1 == frames) {
            sf_writef_float(file, block.data(), static_cast<sf_count_t>(block.size() / channels));
            block.clear();
        }
    }
    sf_close(file);
}

double TestMusic(double t, int channel) {
    constexpr double kPitches[] = {110, 440, 1760, 3520};
    // The pitch changes every quarter second and the cycle repeats each second: t = 0.6 gives 2.4,
    // so step 2 and 1760 Hz. `t` must not be negative, as the step is an array index.
    const int step = static_cast<int>(t * 4) % 4;
    const double pan = channel % 2 == 0 ? 1.0 : 0.3;
    return 0.4 * pan * std::sin(2 * std::numbers::pi * kPitches[step] * t);
}

RunResult RunGridwhirl(const std::vector<std::string>& arguments, const std::filesystem::path& folder,
                       const std::vector<std::string>& environment) {
    const int pid = Spawn(GRIDWHIRL_EXECUTABLE, arguments, folder, environment, CaptureFile(folder, kOutName),
                          CaptureFile(folder, kErrName));
    return WaitForGridwhirl(pid, folder);
}

int StartGridwhirl(const std::vector<std::string>& arguments, const std::filesystem::path& folder,
                   const std::vector<std::string>& environment) {
    return Spawn(GRIDWHIRL_EXECUTABLE, arguments, folder, environment, CaptureFile(folder, kOutName),
                 CaptureFile(folder, kErrName));
}

// Reaps first and reads afterwards, so the files hold all that the process wrote. The pid is used
// up by this call.
RunResult WaitForGridwhirl(int pid, const std::filesystem::path& folder) {
    RunResult result;
    result.exitCode = WaitFor(pid, &result.peakMemoryKb);
    result.out = ReadFile(CaptureFile(folder, kOutName));
    result.err = ReadFile(CaptureFile(folder, kErrName));
    return result;
}

std::string ErrorSoFar(const std::filesystem::path& folder) { return ReadFile(CaptureFile(folder, kErrName)); }

bool StillRunning(int pid) {
    siginfo_t info{};
    // WNOWAIT leaves an ended process for the later wait to collect. With WNOHANG the call also
    // succeeds when nothing has ended, and si_pid then stays 0. A pid already reaped makes it
    // fail, which counts as not running.
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

bool WaitUntil(const std::function<bool()>& happened, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!happened()) {
        // Asks once more after the deadline, so an event that came during the last sleep still
        // counts.
        if (std::chrono::steady_clock::now() >= deadline) return happened();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

TerminalRun::TerminalRun(const std::vector<std::string>& arguments, const std::filesystem::path& folder,
                         const std::vector<std::string>& environment)
    : folder_(folder) {
    terminal_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    // The other side cannot be opened until it has been granted and unlocked.
    if (terminal_ < 0 || grantpt(terminal_) != 0 || unlockpt(terminal_) != 0) {
        throw std::runtime_error("cannot open a pseudo-terminal");
    }
    const std::string side = ptsname(terminal_);
    held_ = open(side.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (held_ < 0) throw std::runtime_error("cannot open " + side);
    pid_ = Spawn(GRIDWHIRL_EXECUTABLE, arguments, folder, environment, CaptureFile(folder, kOutName), side);
}

TerminalRun::~TerminalRun() {
    // Wait sets pid_ to -1 once it has reaped the process. Without this test kill would get that
    // -1, which signals every process we are allowed to signal.
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (held_ >= 0) close(held_);
    if (terminal_ >= 0) close(terminal_);
}

// One read of at most 4096 bytes, returning as soon as there is output. A timeout or an
// interrupted poll adds nothing, so callers loop.
void TerminalRun::ReadFor(int milliseconds) {
    pollfd ready{terminal_, POLLIN, 0};
    if (poll(&ready, 1, milliseconds) <= 0) return;
    char buffer[4096];
    const ssize_t got = read(terminal_, buffer, sizeof buffer);
    if (got > 0) shown_.append(buffer, static_cast<size_t>(got));
}

bool TerminalRun::WaitUntilShown(const std::function<bool(const std::string&)>& shown, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    const auto ended = [&] {
        siginfo_t info{};
        // A failing waitid means there is no such child left to wait for, so it counts as ended
        // too.
        return waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != 0;
    };
    while (!shown(shown_)) {
        if (std::chrono::steady_clock::now() >= deadline || ended()) return shown(shown_);
        // The short wait bounds how late the deadline or the end of the process is noticed.
        ReadFor(100);
    }
    return true;
}

RunResult TerminalRun::Wait() {
    RunResult result;
    int status = 0;
    // Read while it runs: a full terminal would hold it up for ever.
    while (waitpid(pid_, &status, WNOHANG) == 0) ReadFor(100);
    pid_ = -1;
    // What it wrote before it ended is all there now.
    for (size_t before = ~size_t{0}; before != shown_.size();) {
        // Each pass adds at most one buffer, and the first that adds nothing ends the loop. The
        // starting value is one no size can equal, so at least one pass is made.
        before = shown_.size();
        ReadFor(0);
    }
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = ReadFile(CaptureFile(folder_, kOutName));
    result.err = shown_;
    return result;
}

// The bar gives a rate once frames are written: "[###...]  12%    30.5 fps".
bool FramesWritten(const std::string& shown) {
    for (size_t unit = shown.find(" fps"); unit != std::string::npos; unit = shown.find(" fps", unit + 1)) {
        // In "12%    30.5 fps" this finds the 3 of 30.5. With no space before the number, npos + 1
        // wraps to 0, the start of the text.
        const size_t start = shown.find_last_of(' ', unit - 1) + 1;
        // A text starting with " fps" has unit 0, and the search above then runs from the end,
        // hence the test of `start`. A rate of 0.0 or a word converts to 0 and the search moves on
        // to the next redraw of the bar.
        if (start < unit && std::strtod(shown.substr(start, unit - start).c_str(), nullptr) > 0) return true;
    }
    return false;
}

std::string Probe(const std::filesystem::path& file, const std::string& entries, const std::string& select) {
    const std::filesystem::path folder = file.parent_path();
    std::vector<std::string> argv = {"-v", "error"};
    if (!select.empty()) argv.insert(argv.end(), {"-select_streams", select});
    // "frames" is a word of our own: it makes ffprobe decode the stream and count, instead of
    // listing an entry.
    if (entries == "frames") {
        argv.insert(argv.end(), {"-count_frames", "-show_entries", "stream=nb_read_frames"});
    } else {
        argv.insert(argv.end(), {"-show_entries", entries});
    }
    argv.insert(argv.end(), {"-of", "default=noprint_wrappers=1:nokey=1", file.string()});
    const std::filesystem::path out = CaptureFile(folder, ".probe-out");
    const std::filesystem::path err = CaptureFile(folder, ".probe-err");
    const int code = WaitFor(Spawn("ffprobe", argv, folder, {}, out, err));
    // A failure comes back as text, so a test comparing the answer shows ffprobe's own message.
    std::string text = code == 0 ? ReadFile(out) : "ffprobe failed: " + ReadFile(err);
    std::filesystem::remove(out);
    std::filesystem::remove(err);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

std::vector<double> ProbeTimes(const std::filesystem::path& file, const std::string& unit, const std::string& stream) {
    std::istringstream lines(Probe(file, unit + "=pts_time", stream));
    std::vector<double> times;
    for (std::string line; std::getline(lines, line);) {
        // stod throws on text that is no number, so a failure message from Probe ends in an
        // exception, not in an empty list.
        if (!line.empty()) times.push_back(std::stod(line));
    }
    return times;
}

std::string DecodeGrey(const std::filesystem::path& video) {
    const std::filesystem::path folder = video.parent_path();
    const std::filesystem::path out = CaptureFile(folder, ".grey");
    const std::filesystem::path err = CaptureFile(folder, ".decode-err");
    // The pixels go to a file of one byte each without padding, so a 64x36 video gives 2304 bytes
    // a frame.
    const int code = WaitFor(Spawn("ffmpeg", {"-v", "error", "-i", video.string(), "-map", "0:v:0", "-f", "rawvideo",
                                              "-pix_fmt", "gray", "-y", out.string()},
                                   folder, {}, std::filesystem::path("/dev/null"), err));
    std::string pixels = code == 0 ? ReadFile(out) : std::string();
    std::filesystem::remove(out);
    std::filesystem::remove(err);
    return pixels;
}

// Only names the config folder, without creating it. Spawn puts this entry in place of an
// XDG_CONFIG_HOME of ours.
std::vector<std::string> IsolatedEnvironment(const ScratchFolder& folder) {
    return {"XDG_CONFIG_HOME=" + (folder / "config").string()};
}

// A file that is missing or cannot be opened reads as an empty string, the same as an empty file.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}
