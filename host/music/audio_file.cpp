// Streams a music file through libsndfile. Opening decodes the file once to
// count its frames: an MP3's header count may be only an estimate, and a
// file cut short still promises its full length, so counting is the only
// way to know the true length and to reject a truncated file before any
// output is made.
#include "host/music/audio_file.h"

#include <sndfile.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>

#include "host/system/host_error.h"

namespace {

constexpr int64_t kBlockFrames = 4096;
constexpr double kEstimateTolerance = 0.1;
// Some decoders hand back more frames than asked for (libsndfile's VOX
// reader rounds an odd count up): room for that, so the excess is caught
// below instead of overrunning the block.
constexpr int64_t kDecoderOverrunFrames = 16;

[[noreturn]] void Fail(const std::filesystem::path& path, const std::string& reason) {
    throw HostError("cannot read audio file " + path.string() + ": " + reason);
}

[[noreturn]] void FailToDecode(const std::filesystem::path& path, const std::string& reason) {
    throw NotReadByLibsndfile("cannot read audio file " + path.string() + ": " + reason);
}

// A WAV (or AIFF) cut short still promises its whole length in the header
// of its sound chunk; libsndfile then reads what is there and counts only
// that, noting the promise in its log as "data : 1764000 (should be
// 299922)". The share of the promise the file holds, when it holds less.
// A length of 0xFFFFFFFF promises nothing: it is what a program writing to
// a pipe puts there, not knowing the length yet.
constexpr long long kUnknownChunkLength = 0xFFFFFFFF;

std::optional<double> ShareOfThePromiseHeld(SNDFILE* handle) {
    std::string log(16384, '\0');
    sf_command(handle, SFC_GET_LOG_INFO, log.data(), static_cast<int>(log.size()));
    log.resize(log.find('\0'));
    for (const char* chunk : {"\ndata : ", "\nSSND : "}) {
        const size_t at = log.find(chunk);
        if (at == std::string::npos) continue;
        long long promised = 0;
        long long held = 0;
        if (std::sscanf(log.c_str() + at + std::strlen(chunk), "%lld (should be %lld)", &promised, &held) == 2 &&
            promised > 0 && promised != kUnknownChunkLength && held >= 0 && held < promised) {
            return static_cast<double>(held) / static_cast<double>(promised);
        }
    }
    return std::nullopt;
}

}  // namespace

struct AudioFile::SndFile {
    SNDFILE* handle = nullptr;
    SF_INFO info{};

    explicit SndFile(const std::filesystem::path& path) {
        handle = sf_open(path.c_str(), SFM_READ, &info);
        // libsndfile's own text is sometimes misleading here (for some
        // unknown data it blames a pipe), so it comes second.
        if (handle == nullptr) {
            FailToDecode(path, std::string("not in an audio format libsndfile reads (") + sf_strerror(nullptr) + ")");
        }
    }
    ~SndFile() { sf_close(handle); }
    SndFile(const SndFile&) = delete;
    SndFile& operator=(const SndFile&) = delete;

    // Up to `frames` frames in the file's own channel layout; a decoding
    // fault is an error, not a quiet end.
    int64_t ReadBlock(std::vector<float>& block, int64_t frames, const std::filesystem::path& path) {
        block.resize(static_cast<size_t>((frames + kDecoderOverrunFrames) * info.channels));
        const sf_count_t got = sf_readf_float(handle, block.data(), frames);
        if (got < 0 || sf_error(handle) != SF_ERR_NO_ERROR) {
            FailToDecode(path, std::string("truncated or damaged (") + sf_strerror(handle) + ")");
        }
        if (got > frames) Fail(path, "damaged: its decoder returned more samples than were asked for");
        return got;
    }
};

void CheckMusicFile(const std::filesystem::path& path) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (!std::filesystem::exists(status)) Fail(path, "no such file");
    if (std::filesystem::is_directory(status)) Fail(path, "it is a directory");
    // A device or a pipe may never end (think of /dev/zero), and opening a
    // pipe waits for a writer: only files.
    if (!std::filesystem::is_regular_file(status)) Fail(path, "not a regular file");
    if (std::filesystem::file_size(path, error) == 0) Fail(path, "the file is empty");
}

std::unique_ptr<AudioFile> AudioFile::Open(const std::filesystem::path& path) {
    CheckMusicFile(path);

    std::unique_ptr<AudioFile> audio(new AudioFile());
    audio->path_ = path;
    int64_t counted = 0;
    {
        SndFile counting(path);
        const SF_INFO& info = counting.info;
        if (info.channels < 1) Fail(path, "it has no audio channels");
        if (info.samplerate < kLowestSampleRate || info.samplerate > kHighestSampleRate) {
            Fail(path, "unsupported sample rate " + std::to_string(info.samplerate) + " Hz: rates from " +
                           std::to_string(kLowestSampleRate) + " to " + std::to_string(kHighestSampleRate) +
                           " Hz are read");
        }
        std::vector<float> block;
        for (int64_t got; (got = counting.ReadBlock(block, kBlockFrames, path)) > 0;) counted += got;
        // An MP3's count comes from its Xing header when it has one (exact)
        // and is guessed from the file size when not: a shortfall beyond
        // what a guess can miss by means the file was cut short.
        const bool headerIsEstimate = (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG;
        const double allowedShortfall = headerIsEstimate ? kEstimateTolerance : 0.0;
        if (static_cast<double>(counted) < static_cast<double>(info.frames) * (1 - allowedShortfall)) {
            throw ShorterThanItsHeader("cannot read audio file " + path.string() + ": truncated: the header promises " +
                                           std::to_string(info.frames) + " sample frames but only " +
                                           std::to_string(counted) + " decode",
                                       LengthPromise{info.frames, info.samplerate, allowedShortfall});
        }
        if (const std::optional<double> held = ShareOfThePromiseHeld(counting.handle)) {
            char text[160];
            const double seconds = static_cast<double>(counted) / info.samplerate;
            std::snprintf(text, sizeof text, "truncated: its header promises %.3f s but the file holds only %.3f s",
                          seconds / *held, seconds);
            Fail(path, text);
        }
        audio->sampleRate_ = info.samplerate;
        audio->channels_ = info.channels;
    }
    if (counted == 0) Fail(path, "it holds no samples");
    audio->frameCount_ = counted;
    audio->file_ = std::make_unique<SndFile>(path);
    return audio;
}

AudioFile::~AudioFile() = default;

int64_t AudioFile::Read(std::span<float> interleavedOut) {
    const int64_t wanted = static_cast<int64_t>(interleavedOut.size() / 2);
    int64_t written = 0;
    while (written < wanted) {
        if (blockFramesUsed_ == blockFrames_) {
            if (framesDecoded_ >= frameCount_) break;
            const int64_t ask = std::min(kBlockFrames, frameCount_ - framesDecoded_);
            blockFrames_ = file_->ReadBlock(fileFrames_, ask, path_);
            blockFramesUsed_ = 0;
            // The file was counted whole when it was opened: ending before
            // that count means it changed since (cut or rewritten under us),
            // and the rest must not quietly become silence.
            if (blockFrames_ == 0) {
                char text[160];
                std::snprintf(text, sizeof text, "it ended at %.3f s, before the %.3f s it held when opened",
                              static_cast<double>(framesDecoded_) / sampleRate_,
                              static_cast<double>(frameCount_) / sampleRate_);
                Fail(path_, text);
            }
            framesDecoded_ += blockFrames_;
        }
        const int64_t take = std::min(wanted - written, blockFrames_ - blockFramesUsed_);
        for (int64_t i = 0; i < take; ++i) {
            const float* in = &fileFrames_[static_cast<size_t>((blockFramesUsed_ + i) * channels_)];
            float* out = &interleavedOut[static_cast<size_t>(2 * (written + i))];
            out[0] = in[0];
            out[1] = channels_ > 1 ? in[1] : in[0];
        }
        written += take;
        blockFramesUsed_ += take;
    }
    return written;
}

void AudioFile::SeekTo(int64_t frame) {
    if (sf_seek(file_->handle, frame, SEEK_SET) < 0) {
        Fail(path_, std::string("cannot seek (") + sf_strerror(file_->handle) + ")");
    }
    framesDecoded_ = frame;
    blockFrames_ = 0;
    blockFramesUsed_ = 0;
}

DecodedAudio DecodeAudioFile(const std::filesystem::path& path) {
    const std::unique_ptr<AudioFile> file = AudioFile::Open(path);
    DecodedAudio audio;
    audio.sampleRate = file->SampleRate();
    audio.interleaved.resize(static_cast<size_t>(2 * file->FrameCount()));
    const int64_t got = file->Read(audio.interleaved);
    audio.interleaved.resize(static_cast<size_t>(2 * got));
    return audio;
}
