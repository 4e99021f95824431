// Music that libsndfile cannot read (AAC in M4A, some Ogg Opus files, the
// sound of a video file) decoded by the ffmpeg program: its first audio
// stream, as float stereo at the stream's own rate, through a pipe.
// Data flows:
//   FfmpegAudio::Open  probe the stream with ffprobe, count its frames by decoding once
//   Read               the next frames, from a running ffmpeg
//   SeekTo             restart ffmpeg at a frame
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "host/music/audio_file.h"
#include "host/system/child_process.h"

class FfmpegAudio final : public SeekableSource {
public:
    // Throws HostError naming the file and the reason: ffmpeg or ffprobe is
    // missing, no audio stream, undecodable, no samples, truncated (short of
    // the container's duration, or of promise when one is given: the length
    // the file's header gave another decoder).
    static std::unique_ptr<FfmpegAudio> Open(const std::filesystem::path& path,
                                             const std::optional<LengthPromise>& promise = std::nullopt);
    ~FfmpegAudio() override;

    int SampleRate() const override { return sampleRate_; }
    int64_t FrameCount() const override { return frameCount_; }
    int64_t Read(std::span<float> interleavedOut) override;
    void SeekTo(int64_t frame) override;

private:
    FfmpegAudio() = default;
    void StartDecoder(int64_t fromFrame);

    std::filesystem::path path_;
    int sampleRate_ = 0;
    int64_t frameCount_ = 0;   // exact: counted by decoding, as the stream gives them
    int64_t position_ = 0;     // the frame the next Read starts at
    int64_t decoderStart_ = 0; // the frame the running decoder started at
    std::unique_ptr<ChildProcess> decoder_;
    std::vector<uint8_t> partial_;  // bytes of a frame split between two pipe reads
};
