/*
 * Keeps one terminal line up to date: each redraw returns to its start, writes the new text and
 * erases what remains of the old. One mutex guards the last count, the label and the draw time, so
 * frame counts and messages may come from different threads. Finish goes last, as it ends the
 * line.
 */
#include "host/render/progress_bar.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kBarCells = 30;
constexpr auto kRedrawInterval = std::chrono::milliseconds(200);

// Rounds to the nearest second; minutes never roll over into hours: 89.6 gives 1:30, 3600 gives
// 60:00.
std::string Clock(double seconds) {
    const int64_t whole = static_cast<int64_t>(seconds + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(whole / 60),
                  static_cast<long long>(whole % 60));
    return text;
}

}  // namespace

// A total of at least 1 keeps Line from dividing by zero.
ProgressBar::ProgressBar(int64_t totalFrames, bool quiet)
    : total_(std::max<int64_t>(totalFrames, 1)),
      enabled_(!quiet && isatty(STDERR_FILENO) == 1),
      started_(std::chrono::steady_clock::now()),
      lastDrawn_(started_) {}

std::string ProgressBar::Line(int64_t done, int64_t total, double seconds) {
    const double fraction = std::clamp(static_cast<double>(done) / static_cast<double>(total), 0.0, 1.0);
    const int cells = static_cast<int>(fraction * kBarCells);
    std::string bar(static_cast<size_t>(cells), '#');
    bar.resize(kBarCells, '.');
    const double fps = seconds > 0 ? static_cast<double>(done) / seconds : 0;
    // No frames or no time yet means no rate to divide by. 450 of 900 frames in 15 s is 30 fps, so
    // 0:15 left.
    const std::string left = fps > 0 ? Clock(static_cast<double>(total - done) / fps) : "-:--";
    char text[128];
    std::snprintf(text, sizeof text, "[%s] %3d%%  %6.1f fps  %s left", bar.c_str(),
                  static_cast<int>(fraction * 100), fps, left.c_str());
    return text;
}

void ProgressBar::Update(int64_t framesDone) {
    if (!enabled_) return;
    std::lock_guard lock(mutex_);
    // Stored even when the redraw is skipped, so that Finish and Print show the latest count.
    lastDone_ = framesDone;
    const auto now = std::chrono::steady_clock::now();
    if (now - lastDrawn_ < kRedrawInterval) return;
    lastDrawn_ = now;
    Draw(framesDone);
}

void ProgressBar::Finish() {
    if (!enabled_) return;
    std::lock_guard lock(mutex_);
    Draw(lastDone_);
    std::fputc('\n', stderr);
}

void ProgressBar::SetLabel(const std::string& label) {
    std::lock_guard lock(mutex_);
    label_ = label;
}

void ProgressBar::Print(const std::string& line) {
    std::lock_guard lock(mutex_);
    if (!enabled_) {
        std::fprintf(stderr, "%s\n", line.c_str());
        return;
    }
    std::fprintf(stderr, "\r%s\x1b[K\n", line.c_str());
    Draw(lastDone_);
}

// Callers already hold mutex_, which cannot be locked twice by one thread.
void ProgressBar::Draw(int64_t done) {
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    std::fprintf(stderr, "\r%s%s%s\x1b[K", Line(done, total_, seconds).c_str(), label_.empty() ? "" : "  ",
                 label_.c_str());
    std::fflush(stderr);
}
