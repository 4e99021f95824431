// How long each stage of a window's frames took, for `--frame-times`: the
// session notes the stages' ends as a frame runs, and the report on closing
// gives each stage's median and 95th percentile, and the whole frame's.
//   FrameTimes        room for the stages' times, made before the first frame
//   StartFrame        the frame's clock starts
//   EndStage          the named stage ends now (stages in kWindowStages order),
//                     or ends with a time of its own (a stage run beside the others)
//   Report            the table: one line a stage, then the frame
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

// The stages of a window's frame, in the order they run.
inline constexpr std::array<const char*, 5> kWindowStages = {
    "events",    // the window's input
    "spectrum",  // the spectra of what is heard
    "plug-in",   // the plug-in's frame, on its pool
    "upload",    // the picture into the texture, or into the window's surface (nothing when drawn in place)
    "show",      // the picture presented (a vsync wait included); beside the next frame's plug-in where it can
};

// The value at the given fraction of the sorted times: the nearest rank, so
// that the 95th percentile of 20 frames is the 19th.
double Percentile(std::vector<double> times, double fraction);

class FrameTimes {
public:
    using Clock = std::chrono::steady_clock;

    void StartFrame();
    void EndStage(size_t stage);
    // The stage took this long, on this thread or beside it; the next
    // stage's time starts now.
    void EndStage(size_t stage, Clock::duration took);
    // Frames whose stages all ended; "no frames" when none did.
    std::string Report() const;

private:
    Clock::time_point last_{};
    Clock::time_point frameStart_{};
    size_t nextStage_ = 0;
    std::array<std::vector<double>, kWindowStages.size()> stageMs_;
    std::vector<double> frameMs_;
};
