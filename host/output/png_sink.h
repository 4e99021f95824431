// PNG output: one frame of the render, or every frame as a numbered
// sequence. Nothing the names held before is touched until the render has
// ended: a single frame waits under a temporary name, a sequence in a hidden
// folder beside its frames, and Finish renames them into place (after a
// stop too, so the frames made so far are kept). A render that fails leaves
// the old files as they were and removes its own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/output/frame_sink.h"
#include "host/system/interrupt.h"
#include "host/output/pending_file.h"

// A file name with one printf-style integer field such as %d or %04d ("%%"
// is a literal percent sign). The pattern is parsed here rather than given
// to printf, so that no other conversion can ever run.
class FramePattern {
public:
    // nothing when `name` holds no field; throws UsageError when it holds a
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
    int FreeCores() const override;
    void Encode(const uint32_t* pixels, std::vector<uint8_t>& encoded) const override;
    int64_t EncodedBytesBound() const override;
    void Write(int64_t frame, std::vector<uint8_t>& encoded) override;
    void Finish(int64_t framesWritten, bool stoppedEarly) override;

private:
    std::filesystem::path PathOf(int64_t frame) const;
    std::filesystem::path StagedPathOf(int64_t frame) const;

    std::filesystem::path target_;        // the single file, or the sequence's folder
    std::optional<FramePattern> pattern_;
    std::optional<int64_t> onlyFrame_;
    int width_;
    int height_;
    std::unique_ptr<PendingFile> single_;  // the single frame, once written
    std::optional<PendingFolder> staging_;  // the sequence's frames until Finish
    int64_t filesStaged_ = 0;               // frames 0.. in staging_
};
