#include "host/stream/stream_music.h"

#include <cstring>

#include "host/system/ffmpeg_program.h"
#include "host/system/host_error.h"

namespace {

constexpr size_t kFrameBytes = 2 * sizeof(float);

std::vector<std::string> DecoderArguments(const std::filesystem::path& file) {
    return FfmpegCommand({"-v", "error", "-protocol_whitelist", "file", "-i", "file:" + file.string(), "-map", "0:a:0",
                          "-vn", "-ac", "2", "-ar", std::to_string(kStreamSampleRate), "-f", "f32le", "pipe:1"});
}

}  // namespace

StreamMusic::StreamMusic(const std::filesystem::path& file) : file_(file) {
    std::error_code error;
    const auto status = std::filesystem::status(file, error);
    if (!std::filesystem::exists(status)) throw HostError("cannot read audio file " + file.string() + ": no such file");
    if (!std::filesystem::is_regular_file(status)) {
        throw HostError("cannot read audio file " + file.string() + ": not a regular file");
    }
    decoder_ = std::make_unique<ChildProcess>(DecoderArguments(file), std::vector<int>{},
                                              MissingFfmpeg(FfmpegNeed::kStreaming), ChildProcess::Output::kPiped);
}

int64_t StreamMusic::Read(std::span<float> interleavedOut) {
    if (ended_) return 0;
    auto* out = reinterpret_cast<uint8_t*>(interleavedOut.data());
    const size_t wantedBytes = interleavedOut.size() / 2 * kFrameBytes;
    size_t have = partial_.size();
    if (have > 0) std::memcpy(out, partial_.data(), have);
    partial_.clear();
    while (have < wantedBytes) {
        const size_t got = decoder_->ReadSome(std::span<uint8_t>(out + have, wantedBytes - have));
        if (got == 0) {
            const ChildProcess::Result result = decoder_->Wait();
            ended_ = true;
            if (result.exitCode != 0) fault_ = result.Reason();
            break;
        }
        have += got;
    }
    const size_t whole = have - have % kFrameBytes;
    partial_.assign(out + whole, out + have);
    return static_cast<int64_t>(whole / kFrameBytes);
}

std::string StreamMusic::Fault() { return fault_; }
