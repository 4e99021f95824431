// How long to wait after each shown frame. With --fps a timer paces the
// frames; otherwise the display's vsync does, and where it turns out not to
// (a virtual display, a hidden window, a driver that ignores it) a timer at
// the display's rate takes over, so the loop never spins.
//   AfterPresent  called after each frame is shown: seconds to sleep now
#pragma once

class FramePacer {
public:
    // fps: 0 for vsync; displayHz: the display's refresh rate; vsync:
    // whether the present was even asked to wait for it (a picture handed
    // to the display as an image never waits, so a timer paces it at once).
    FramePacer(int fps, double displayHz, bool vsync = true);

    double AfterPresent(double nowSeconds);
    bool TimerPaced() const { return timerPaced_; }
    double PeriodSeconds() const { return period_; }

private:
    double period_;               // seconds per frame
    bool timerPaced_;
    double nextDeadline_ = -1;    // timer: when the next frame is due; -1 before the first
    int framesMeasured_ = 0;      // vsync: frames since measureStart_
    double measureStart_ = 0;
};
