#include "host/system/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "host/system/host_error.h"

extern char** environ;

namespace {

// Our pipe ends live above every descriptor the child gets, so that dup2
// into place never lands on a descriptor that is itself to be moved.
constexpr int kFirstPrivateDescriptor = 64;
constexpr int kPipeBytes = 1 << 20;  // fewer wake-ups for frames of a megabyte

constexpr size_t kMaxErrorText = 64 * 1024;

// After a stop request a pipe gets this long to take more bytes: an encoder
// busy with the frames before takes them well within it (x264 needs about
// half a second for an 8K frame on two cores), one that stopped reading
// never does.
constexpr auto kStopGrace = std::chrono::seconds(5);
constexpr int kPollMilliseconds = 100;

struct Pipe {
    int read = -1;
    int write = -1;
};

Pipe MakePipe() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) throw HostError(std::string("cannot create a pipe: ") + std::strerror(errno));
    Pipe result{fcntl(ends[0], F_DUPFD_CLOEXEC, kFirstPrivateDescriptor),
                fcntl(ends[1], F_DUPFD_CLOEXEC, kFirstPrivateDescriptor)};
    close(ends[0]);
    close(ends[1]);
    if (result.read < 0 || result.write < 0) throw HostError(std::string("cannot create a pipe: ") + std::strerror(errno));
    // A larger buffer is an optimisation; the default still works.
    (void)fcntl(result.write, F_SETPIPE_SZ, kPipeBytes);
    return result;
}

class SpawnActions {
public:
    SpawnActions() { posix_spawn_file_actions_init(&actions_); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    posix_spawn_file_actions_t* Get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

class SpawnAttributes {
public:
    SpawnAttributes() {
        posix_spawnattr_init(&attributes_);
        sigset_t none;
        sigemptyset(&none);
        sigset_t reset;
        sigemptyset(&reset);
        sigaddset(&reset, SIGPIPE);  // we ignore it; the child should not inherit that
        sigaddset(&reset, SIGINT);
        sigaddset(&reset, SIGXFSZ);  // ignored here only so that we see EFBIG
        posix_spawnattr_setsigmask(&attributes_, &none);
        posix_spawnattr_setsigdefault(&attributes_, &reset);
        posix_spawnattr_setpgroup(&attributes_, 0);
        posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF |
                                                   POSIX_SPAWN_SETPGROUP);
    }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    posix_spawnattr_t* Get() { return &attributes_; }

private:
    posix_spawnattr_t attributes_;
};

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::vector<int>& inputDescriptors,
                           const std::string& missingHint, Output output) {
    std::vector<Pipe> pipes;
    auto closeAll = [&] {
        for (const Pipe& p : pipes) {
            close(p.read);
            close(p.write);
        }
    };
    SpawnActions actions;
    SpawnAttributes attributes;
    Pipe errors;
    Pipe outputs;
    try {
        for (size_t i = 0; i < inputDescriptors.size(); ++i) pipes.push_back(MakePipe());
        if (output == Output::kPiped) outputs = MakePipe();
        errors = MakePipe();
    } catch (...) {
        closeAll();
        close(outputs.read);
        close(outputs.write);
        throw;
    }
    // The actions run in order: standard input is /dev/null unless an input
    // pipe is to take its place, and that pipe is put there after, so
    // nothing can open over it.
    if (std::ranges::find(inputDescriptors, STDIN_FILENO) == inputDescriptors.end()) {
        posix_spawn_file_actions_addopen(actions.Get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    for (size_t i = 0; i < pipes.size(); ++i) {
        posix_spawn_file_actions_adddup2(actions.Get(), pipes[i].read, inputDescriptors[i]);
    }
    if (output == Output::kPiped) {
        posix_spawn_file_actions_adddup2(actions.Get(), outputs.write, STDOUT_FILENO);
    } else {
        posix_spawn_file_actions_addopen(actions.Get(), STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_adddup2(actions.Get(), errors.write, STDERR_FILENO);
    // Nothing else of ours reaches the child: libraries (libsndfile among
    // them) open files without close-on-exec, and a child reading such a
    // descriptor would move our read position in the music.
    int firstUnused = STDERR_FILENO + 1;
    for (int target : inputDescriptors) firstUnused = std::max(firstUnused, target + 1);
    posix_spawn_file_actions_addclosefrom_np(actions.Get(), firstUnused);

    std::vector<char*> arguments;
    for (const std::string& argument : argv) arguments.push_back(const_cast<char*>(argument.c_str()));
    arguments.push_back(nullptr);
    std::optional<CreationWindow> spawning(std::in_place);
    const int status = posix_spawnp(&pid_, arguments[0], actions.Get(), attributes.Get(), arguments.data(), environ);
    if (status == 0) killOnAbort_.emplace(pid_);
    spawning.reset();

    for (const Pipe& p : pipes) {
        close(p.read);
        inputs_.push_back(p.write);
    }
    close(errors.write);
    errorPipe_ = errors.read;
    if (outputs.write >= 0) close(outputs.write);
    outputPipe_ = outputs.read;
    if (status != 0) {
        pid_ = -1;
        for (int fd : inputs_) close(fd);
        inputs_.clear();
        if (outputPipe_ >= 0) close(outputPipe_);
        outputPipe_ = -1;
        close(errorPipe_);
        errorPipe_ = -1;
        if (status == ENOENT) throw HostError(missingHint);
        throw HostError("cannot start " + argv[0] + ": " + std::strerror(status));
    }
    // Our ends only: the child's ends are separate open files and stay
    // blocking.
    for (int fd : inputs_) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    errorReader_ = std::thread([this] {
        char buffer[4096];
        for (ssize_t got; (got = read(errorPipe_, buffer, sizeof buffer)) != 0;) {
            if (got < 0) {
                if (errno == EINTR) continue;
                break;
            }
            if (errorText_.size() < kMaxErrorText) errorText_.append(buffer, static_cast<size_t>(got));
        }
    });
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0) {
        Kill();
        Wait();
    }
    for (int fd : inputs_) {
        if (fd >= 0) close(fd);
    }
    if (outputPipe_ >= 0) close(outputPipe_);
    if (errorReader_.joinable()) errorReader_.join();
    if (errorPipe_ >= 0) close(errorPipe_);
}

ChildProcess::Write ChildProcess::WriteAll(size_t index, std::span<const uint8_t> bytes) {
    const int fd = inputs_.at(index);
    size_t done = 0;
    auto lastProgress = std::chrono::steady_clock::now();
    while (done < bytes.size()) {
        const ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote > 0) {
            done += static_cast<size_t>(wrote);
            lastProgress = std::chrono::steady_clock::now();
            continue;
        }
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote < 0 && errno != EAGAIN) return Write::kClosed;
        if (InterruptRequested() && std::chrono::steady_clock::now() - lastProgress >= kStopGrace) {
            return Write::kStopped;
        }
        pollfd ready{fd, POLLOUT, 0};
        poll(&ready, 1, kPollMilliseconds);
    }
    return Write::kDone;
}

void ChildProcess::Close(size_t index) {
    int& fd = inputs_.at(index);
    if (fd >= 0) close(fd);
    fd = -1;
}

size_t ChildProcess::ReadSome(std::span<uint8_t> out) {
    for (;;) {
        const ssize_t got = read(outputPipe_, out.data(), out.size());
        if (got >= 0) return static_cast<size_t>(got);
        if (errno != EINTR) throw HostError(std::string("cannot read from a child program: ") + std::strerror(errno));
    }
}

ChildProcess::Result ChildProcess::Wait() {
    for (size_t i = 0; i < inputs_.size(); ++i) Close(i);
    // A child still writing would otherwise wait on a full pipe for ever.
    if (outputPipe_ >= 0) close(outputPipe_);
    outputPipe_ = -1;
    Result result;
    if (pid_ > 0) {
        // Waited for without reaping first: until the abort clean-up lets go
        // of it, the pid must still name our child and no other process.
        siginfo_t ended{};
        while (waitid(P_PID, static_cast<id_t>(pid_), &ended, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
        }
        std::lock_guard lock(reaping_);
        killOnAbort_.reset();
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
    if (errorReader_.joinable()) errorReader_.join();
    result.errorText = errorText_;
    return result;
}

std::string ChildProcess::Result::Reason() const {
    std::string text = errorText;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    if (!text.empty()) return text;
    if (signal != 0) {
        const char* name = sigdescr_np(signal);  // unlike strsignal, safe on any thread
        return "it was killed by signal " + std::to_string(signal) + " (" + (name != nullptr ? name : "unknown") + ")";
    }
    return "it exited with status " + std::to_string(exitCode) + " and printed no reason";
}

void ChildProcess::Kill() {
    std::lock_guard lock(reaping_);
    if (pid_ > 0) kill(pid_, SIGKILL);
}
