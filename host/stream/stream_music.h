// One track of a stream's playlist, decoded by the ffmpeg program to float
// stereo at the stream's one rate (48 kHz), so that tracks of any rate
// follow each other in one sound track without a gap.
#pragma once

#include <filesystem>
#include <memory>
#include <span>
#include <vector>

#include "host/music/audio_file.h"
#include "host/system/child_process.h"

inline constexpr int kStreamSampleRate = 48000;

class StreamMusic final : public StereoSource {
public:
    // Throws HostError when the file is not a regular file or ffmpeg is missing;
    // a file ffmpeg cannot decode ends at once (Read gives 0) with the reason in Fault().
    explicit StreamMusic(const std::filesystem::path& file);
    int SampleRate() const override { return kStreamSampleRate; }
    int64_t FrameCount() const override { return -1; }  // unknown until the decoder ends
    int64_t Read(std::span<float> interleavedOut) override;
    // Why the decoder stopped, once Read has given 0; empty after a clean end.
    std::string Fault();

private:
    std::filesystem::path file_;
    std::unique_ptr<ChildProcess> decoder_;
    std::vector<uint8_t> partial_;  // bytes of a sample frame split between two reads
    bool ended_ = false;
    std::string fault_;
};
