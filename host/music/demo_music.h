// The built-in piece that `gridwhirl demo` renders: thirty seconds of music
// synthesised in code, the same samples on every run. Its sections are laid
// out to exercise the whole landscape: a quiet pad intro, a beat with a bass
// line, a rising sweep over a breakdown, a loud passage with arpeggios, a
// soft arpeggio alone and a final hit that dies away to silence.
#pragma once

#include <cstdint>
#include <span>

#include "host/music/audio_file.h"

inline constexpr int kDemoSampleRate = 48000;
inline constexpr double kDemoSeconds = 30.0;

class DemoMusic final : public StereoSource {
public:
    int SampleRate() const override { return kDemoSampleRate; }
    int64_t FrameCount() const override;
    int64_t Read(std::span<float> interleavedOut) override;

    // The stereo sample at frame n, computed from n alone.
    static void SampleAt(int64_t n, float& left, float& right);

private:
    int64_t position_ = 0;
};
