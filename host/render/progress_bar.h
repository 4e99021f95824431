// A one-line progress bar on standard error: percent, frames per second and
// time left. Silent unless standard error is a terminal and quiet is off.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

class ProgressBar {
public:
    ProgressBar(int64_t totalFrames, bool quiet);

    void Update(int64_t framesDone);  // redraws at most a few times a second
    void Finish();                    // the final state and a line break
    // Text shown after the bar, such as the track being rendered.
    void SetLabel(const std::string& label);
    // A line of its own above the bar (or alone, when the bar is silent).
    void Print(const std::string& line);

    // The text of the bar; public so that its layout can be checked.
    static std::string Line(int64_t done, int64_t total, double seconds);

private:
    void Draw(int64_t done);

    int64_t total_;
    bool enabled_;
    std::chrono::steady_clock::time_point started_;
    std::chrono::steady_clock::time_point lastDrawn_;
    int64_t lastDone_ = 0;
    std::string label_;
    std::mutex mutex_;
};
