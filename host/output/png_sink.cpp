/*
 * Turns rendered frames into PNG files, either one chosen frame or a numbered sequence, and
 * whether pattern_ is set decides which path each method takes. Encode compresses a frame into the
 * caller's buffer, and Write then stores those bytes under a temporary place. Finish moves the
 * results to their final names, so it has to come after the last Write. The name pattern is parsed
 * once, up front, and later only formatted.
 */
#include "host/output/png_sink.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "host/output/pending_file.h"
#include "host/output/png_image.h"
#include "host/system/host_error.h"
#include "host/system/usable_cores.h"

namespace {

constexpr int kMaxFieldWidth = 12;

[[noreturn]] void BadPattern(const std::string& name, const std::string& reason) {
    throw UsageError("bad output name " + name + ": " + reason);
}

}  // namespace

std::optional<FramePattern> FramePattern::Parse(const std::string& name) {
    FramePattern pattern;
    bool found = false;
    // Literal characters go to before_ until the field is met, then to after_.
    std::string* text = &pattern.before_;
    for (size_t i = 0; i < name.size(); ++i) {
        if (name[i] != '%') {
            text->push_back(name[i]);
            continue;
        }
        if (i + 1 < name.size() && name[i + 1] == '%') {
            text->push_back('%');
            ++i;
            continue;
        }
        size_t j = i + 1;
        if (j < name.size() && name[j] == '0') {
            pattern.zeroPad_ = true;
            ++j;
        }
        // The clamp at 99 keeps a long run of digits from overflowing int, and 99 is still above
        // kMaxFieldWidth, so such a width is refused below.
        int width = 0;
        while (j < name.size() && name[j] >= '0' && name[j] <= '9') width = std::min(width * 10 + (name[j++] - '0'), 99);
        if (j >= name.size() || name[j] != 'd') BadPattern(name, "the only field allowed is %d (or %04d and the like)");
        if (found) BadPattern(name, "more than one %d field");
        if (width > kMaxFieldWidth) BadPattern(name, "the field is wider than " + std::to_string(kMaxFieldWidth));
        found = true;
        pattern.width_ = width;
        text = &pattern.after_;
        // Leaves i on the 'd', which the loop's own increment then steps over.
        i = j;
    }
    if (!found) return std::nullopt;
    return pattern;
}

std::string FramePattern::Format(int64_t number) const {
    std::string digits = std::to_string(number);
    // The width is a minimum: 7 under %04d gives 0007, while 1234 under %02d stays whole.
    if (static_cast<int>(digits.size()) < width_) {
        digits.insert(0, static_cast<size_t>(width_) - digits.size(), zeroPad_ ? '0' : ' ');
    }
    return before_ + digits + after_;
}

PngSink::PngSink(const std::filesystem::path& folder, FramePattern pattern, int width, int height)
    : target_(folder), pattern_(std::move(pattern)), width_(width), height_(height) {
    staging_.emplace(folder, "frames into " + folder.string());
}

PngSink::PngSink(const std::filesystem::path& file, int64_t frame, int width, int height)
    : target_(file), onlyFrame_(frame), width_(width), height_(height) {}

PngSink::~PngSink() = default;

bool PngSink::Wants(int64_t frame) const { return !onlyFrame_ || frame == *onlyFrame_; }

int PngSink::EncodeThreads() const {
    // Compression is the slow part of a PNG sequence; it gets every core.
    return pattern_ ? UsableCores() : 1;
}

int PngSink::FreeCores() const {
    // A sequence's compression has every core; a single picture uses one.
    return pattern_ ? 0 : UsableCores() - 1;
}

// The width doubles as the pitch, so rows must be packed without padding. Only the dimensions are
// read from the sink.
void PngSink::Encode(const uint32_t* pixels, std::vector<uint8_t>& encoded) const {
    EncodePng(pixels, width_, height_, width_, encoded);
}

int64_t PngSink::EncodedBytesBound() const { return PngBytesBound(width_, height_); }

std::filesystem::path PngSink::PathOf(int64_t frame) const {
    if (!pattern_) return target_;
    // Frames count from 0 but names from 1, so frame 0 under frame%04d.png becomes frame0001.png.
    return target_ / pattern_->Format(frame + 1);
}

std::filesystem::path PngSink::StagedPathOf(int64_t frame) const {
    return staging_->Path() / pattern_->Format(frame + 1);
}

void PngSink::Write(int64_t frame, std::vector<uint8_t>& encoded) {
    if (!pattern_) {
        single_ = std::make_unique<PendingFile>(target_);
        single_->Write(encoded);
        return;
    }
    WriteWholeFile(StagedPathOf(frame), encoded, PathOf(frame));
    // Finish rebuilds the names from this count alone, so frames must arrive without gaps from 0.
    ++filesStaged_;
}

void PngSink::Finish(int64_t, bool) {
    // Null when the render ended before the wanted frame was written; then nothing is committed.
    if (single_) single_->Commit();
    if (!pattern_) return;
    for (int64_t frame = 0; frame < filesStaged_; ++frame) {
        if (std::rename(StagedPathOf(frame).c_str(), PathOf(frame).c_str()) != 0) {
            throw HostError("cannot write " + PathOf(frame).string() + ": " + std::strerror(errno));
        }
    }
    // Comes after the renames, because StagedPathOf reads the folder's path from staging_.
    staging_.reset();
}
