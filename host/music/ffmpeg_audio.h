// Music that libsndfile cannot read (AAC in M4A, some Ogg Opus files, the
// sound of a video file) decoded by the ffmpeg program: its first audio
// stream, as float stereo through a pipe, at the stream's own rate or at one
// it is resampled to.
// Data flows:
//   FfmpegAudio::Open   probe the stream with ffprobe, count its frames by decoding once
//   OpenUncounted       or start at once at a chosen rate, its length unknown
//   Read                the next frames, from a running ffmpeg
//   SeekTo              restart ffmpeg at a frame
//   Fault               why an uncounted one ended early
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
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
    // Decodes straight through, resampled to outputRate, as a live stream
    // plays a track: no probe and no counting pass, so the sound starts at
    // once. FrameCount() is -1; a file ffmpeg cannot decode ends (Read gives
    // 0) with the reason in Fault(). Throws HostError with missingHint when
    // ffmpeg is not there.
    static std::unique_ptr<FfmpegAudio> OpenUncounted(const std::filesystem::path& path, int outputRate,
                                                      const std::string& missingHint);
    ~FfmpegAudio() override;

    int SampleRate() const override { return sampleRate_; }
    int64_t FrameCount() const override { return frameCount_; }
    int64_t Read(std::span<float> interleavedOut) override;
    void SeekTo(int64_t frame) override;
    // Empty unless an uncounted decoder failed (after Read has given 0).
    const std::string& Fault() const { return fault_; }

private:
    FfmpegAudio() = default;
    bool Counted() const { return frameCount_ >= 0; }
    void StartDecoder(int64_t fromFrame);

    std::filesystem::path path_;
    std::string missingHint_;
    int sampleRate_ = 0;       // what Read gives, which the decoder resamples to
    int64_t frameCount_ = -1;  // exact: counted by decoding, as the stream gives them; -1 uncounted
    int64_t position_ = 0;     // the frame the next Read starts at
    int64_t decoderStart_ = 0; // the frame the running decoder started at
    std::unique_ptr<ChildProcess> decoder_;
    std::vector<uint8_t> partial_;  // bytes of a frame split between two pipe reads
    std::string fault_;
};
