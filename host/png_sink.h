// PNG output: one frame of the render, or every frame as a numbered
// sequence. Each file is written under a temporary name and renamed when
// whole; a failed render removes the frames it had written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host/frame_sink.h"

// A file name with one printf-style integer field such as %d or %04d ("%%"
// is a literal percent sign). The pattern is parsed here rather than given
// to printf, so that no other conversion can ever run.
class FramePattern {
public:
    // nothing when `name` holds no field; throws HostError when it holds a
    // malformed one or more than one.
    static std::optional<FramePattern> Parse(const std::string& name);
    std::string Format(int64_t number) const;

private:
    std::string before_;
    std::string after_;
    int width_ = 0;
    bool zeroPad_ = false;
};

class PngSink final : public FrameSink {
public:
    // Every frame into files named by the pattern, numbered from 1.
    PngSink(const std::filesystem::path& folder, FramePattern pattern, int width, int height);
    // The single frame `frame` into `file`.
    PngSink(const std::filesystem::path& file, int64_t frame, int width, int height);
    ~PngSink() override;

    bool Wants(int64_t frame) const override;
    int EncodeThreads() const override;
    void Encode(const uint32_t* pixels, std::vector<uint8_t>& encoded) const override;
    void Write(int64_t frame, const std::vector<uint8_t>& encoded) override;
    void Finish(int64_t framesWritten, bool stoppedEarly) override;

private:
    std::filesystem::path PathOf(int64_t frame) const;

    std::filesystem::path target_;        // the single file, or the sequence's folder
    std::optional<FramePattern> pattern_;
    std::optional<int64_t> onlyFrame_;
    int width_;
    int height_;
    int64_t filesWritten_ = 0;  // frames 0.. on disk, removed again unless Finish runs
    bool finished_ = false;
};
