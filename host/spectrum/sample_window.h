// A sliding view onto a stereo stream for the analysers: it reads forward as
// frames need later samples and keeps only the few thousand the analysis
// reads, so memory stays the same however long the music is.
#pragma once

#include <cstdint>
#include <vector>

#include "host/music/audio_file.h"
#include "host/spectrum/spectrum_analyser.h"

class SampleWindow {
public:
    // keepFrames: how many frames before each end the analysis reads.
    explicit SampleWindow(StereoSource& source, int keepFrames = kAnalyserWindow)
        : source_(source), keepFrames_(keepFrames) {}

    // The samples before endFrame, at least the last keepFrames of them
    // where the stream has them. endFrame must never go back.
    StereoSamples Through(int64_t endFrame);

private:
    StereoSource& source_;
    int keepFrames_;
    std::vector<float> buffer_;  // interleaved frames from firstFrame_ on
    int64_t firstFrame_ = 0;
    bool ended_ = false;
};
