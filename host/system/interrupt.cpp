// Everything the handler touches is fixed in size and reached through
// lock-free atomics: a signal handler may not allocate or take locks, and
// the thread it interrupts may hold any of them.
#include "host/system/interrupt.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <system_error>

namespace {

std::atomic<bool> gInterrupted{false};
std::atomic<int> gSignal{0};
std::atomic<int> gPolledStops{0};  // PolledStop objects alive
std::atomic<int> gCreating{0};     // CreationWindow objects alive
std::atomic<bool> gEnding{false};  // a clean-up on the way out has begun
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");
static_assert(std::atomic<int>::is_always_lock_free, "read from a signal handler");

enum SlotState : int { kFree, kFilling, kReady };
enum class SlotKind { kFile, kFolder, kProcess };

struct Slot {
    std::atomic<int> state{kFree};
    SlotKind kind = SlotKind::kFile;
    pid_t process = -1;
    char path[PATH_MAX] = {};
};

constexpr int kSlotCount = 32;  // a video runs up to 16 chunk encoders at once
Slot gSlots[kSlotCount];

int Claim(SlotKind kind, pid_t process, const std::string& path) {
    if (path.size() >= PATH_MAX) return -1;
    for (int i = 0; i < kSlotCount; ++i) {
        int expected = kFree;
        if (!gSlots[i].state.compare_exchange_strong(expected, kFilling)) continue;
        gSlots[i].kind = kind;
        gSlots[i].process = process;
        std::memcpy(gSlots[i].path, path.c_str(), path.size() + 1);
        gSlots[i].state.store(kReady);
        return i;
    }
    return -1;
}

// Empties a folder of plain files and removes it, with system calls only.
// Entries removed while the folder is being read may make a pass skip
// others, so it reads again until a pass finds nothing.
void RemoveFolderNow(const char* path) {
    const int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    constexpr int kPasses = 64;
    for (int pass = 0; pass < kPasses; ++pass) {
        bool removedAny = false;
        lseek(fd, 0, SEEK_SET);
        alignas(struct dirent64) char buffer[8192];
        for (ssize_t got; (got = getdents64(fd, buffer, sizeof buffer)) > 0;) {
            for (ssize_t at = 0; at < got;) {
                const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
                at += entry->d_reclen;
                if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
                if (unlinkat(fd, entry->d_name, 0) == 0) removedAny = true;
            }
        }
        if (!removedAny) break;
    }
    close(fd);
    rmdir(path);
}

// Children first, and reaped, so that none of them recreates a file after
// it is removed.
void CleanUpNow() {
    for (Slot& slot : gSlots) {
        if (slot.state.load() != kReady || slot.kind != SlotKind::kProcess) continue;
        kill(slot.process, SIGKILL);
        while (waitpid(slot.process, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    for (Slot& slot : gSlots) {
        if (slot.state.load() != kReady) continue;
        if (slot.kind == SlotKind::kFile) unlink(slot.path);
        if (slot.kind == SlotKind::kFolder) RemoveFolderNow(slot.path);
    }
}

// The first request stops the render properly; a second one, from someone
// who will not wait for that, ends the program at once, as the signal's
// default action would, after removing what the run had not finished.
void OnInterrupt(int signal) {
    const int savedErrno = errno;
    if (gPolledStops.load() > 0 && !gInterrupted.exchange(true)) {
        gSignal.store(signal);
        errno = savedErrno;
        return;
    }
    // Only threads outside a CreationWindow take the signal: the one in it
    // finishes what it makes first, and from here on none opens another
    // (each looks at gEnding after counting itself in, so either it sees
    // the flag or this loop sees it).
    gEnding.store(true);
    while (gCreating.load() > 0) sched_yield();
    CleanUpNow();
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigaction(signal, &fallback, nullptr);
    // Blocked while this handler runs; delivered, with its default action,
    // as soon as it returns.
    raise(signal);
    errno = savedErrno;
}

}  // namespace

const std::atomic<bool>& InstallInterruptHandlers() {
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    // Either signal may be the second request: neither may interrupt the
    // handler of the other.
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
    return gInterrupted;
}

CreationWindow::CreationWindow() {
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stops, &saved_);
    gCreating.fetch_add(1);
    if (gEnding.load()) {
        // The clean-up has looked already: this thread makes nothing more
        // and waits, with the stops held back, for the program's end.
        gCreating.fetch_sub(1);
        for (;;) pause();
    }
}

CreationWindow::~CreationWindow() {
    gCreating.fetch_sub(1);
    pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
}

PolledStop::PolledStop() { gPolledStops.fetch_add(1); }
PolledStop::~PolledStop() { gPolledStops.fetch_sub(1); }

bool InterruptRequested() { return gInterrupted.load(); }

int InterruptExitCode() {
    const int signal = gSignal.load();
    return 128 + (signal != 0 ? signal : SIGINT);
}

AbortCleanup::AbortCleanup(const std::filesystem::path& path, Kind kind) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error) return;
    slot_ = Claim(kind == Kind::kFile ? SlotKind::kFile : SlotKind::kFolder, -1, absolute.string());
}

AbortCleanup::AbortCleanup(pid_t process) { slot_ = Claim(SlotKind::kProcess, process, ""); }

AbortCleanup::~AbortCleanup() {
    if (slot_ >= 0) gSlots[slot_].state.store(kFree);
}
