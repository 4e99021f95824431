// Music files decoded through libsndfile into float stereo: WAV, FLAC, Ogg
// Vorbis, Opus, MP3 at any sample rate. Mono feeds both channels; of more
// than two channels the first two are kept. Data flows:
//   StereoSource      anything that yields interleaved stereo float frames
//   SeekableSource    one that can also jump to a frame
//   CheckMusicFile    a regular file with something in it, looked at without opening it
//   AudioFile::Open   open and check a file, count its frames exactly
//   AudioFile::Read   the next frames, streamed from the file
//   DecodeAudioFile   a whole file in memory, for random access
// OpenMusic (host/music/music_file.h) adds the formats only ffmpeg reads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "host/system/host_error.h"

// The sample rates music is read at. Below the lowest, the analyser's 512
// samples would span most of a second and every frame would show nearly the
// same spectrum; it is also the lowest rate the video's AAC sound takes.
inline constexpr int kLowestSampleRate = 8000;
inline constexpr int kHighestSampleRate = 768000;

// A stream of stereo sample frames at a fixed rate, read front to back.
class StereoSource {
public:
    virtual ~StereoSource() = default;
    virtual int SampleRate() const = 0;
    virtual int64_t FrameCount() const = 0;
    // Fills interleaved (left, right) frames from the front of out; returns
    // the number of frames written, less than asked for only at the end.
    // Throws HostError on a read fault.
    virtual int64_t Read(std::span<float> interleavedOut) = 0;
};

// A stream that can also jump, for a player's seek keys.
class SeekableSource : public StereoSource {
public:
    // The next Read starts at frame, which lies in 0..FrameCount(): exactly
    // there, or within a packet's time (tens of milliseconds) where the
    // decoder seeks by packets; the stream keeps its length either way.
    // Throws HostError when the stream cannot get there.
    virtual void SeekTo(int64_t frame) = 0;
};

// The file is there and is a regular file, but libsndfile cannot decode it:
// not a format it knows, or its decoder failed. Another decoder may succeed.
class NotReadByLibsndfile : public HostError {
public:
    using HostError::HostError;
};

// The length a file's header gives, which a decoder must reach.
struct LengthPromise {
    int64_t frames = 0;
    int sampleRate = 0;
    double allowedShortfall = 0;  // the fraction of frames a header's estimate may miss by
};

// libsndfile decoded fewer frames than the file's header promises. The file
// may be cut short, or libsndfile's decoder may stop before the end (it
// ends an Ogg stream at its first end-of-stream page, where some encoders
// write more): another decoder decides, held to the same promise.
class ShorterThanItsHeader : public NotReadByLibsndfile {
public:
    ShorterThanItsHeader(const std::string& message, const LengthPromise& header)
        : NotReadByLibsndfile(message), promise(header) {}
    LengthPromise promise;
};

// Throws HostError naming the file: missing, a folder, not a regular file
// (a pipe or a device may never answer, or never end), empty. It only looks
// (stat), so nothing can block.
void CheckMusicFile(const std::filesystem::path& path);

class AudioFile final : public SeekableSource {
public:
    // Throws HostError naming the file and the reason: missing, not a regular
    // file, no samples; NotReadByLibsndfile and ShorterThanItsHeader as above.
    static std::unique_ptr<AudioFile> Open(const std::filesystem::path& path);
    ~AudioFile() override;

    int SampleRate() const override { return sampleRate_; }
    int64_t FrameCount() const override { return frameCount_; }
    int64_t Read(std::span<float> interleavedOut) override;
    void SeekTo(int64_t frame) override;
    const std::filesystem::path& Path() const { return path_; }

private:
    AudioFile() = default;
    struct SndFile;
    std::unique_ptr<SndFile> file_;
    std::filesystem::path path_;
    int sampleRate_ = 0;
    int channels_ = 0;
    int64_t frameCount_ = 0;   // exact: counted by decoding where the header may guess
    int64_t framesDecoded_ = 0;
    // The block last decoded, in the file's own channel layout, and how much
    // of it has been handed out. The decoder is always asked for whole blocks:
    // some decoders misbehave on odd counts.
    std::vector<float> fileFrames_;
    int64_t blockFrames_ = 0;
    int64_t blockFramesUsed_ = 0;
};

struct DecodedAudio {
    std::vector<float> interleaved;  // left, right, left, right, ...
    int sampleRate = 0;
    int64_t FrameCount() const { return static_cast<int64_t>(interleaved.size() / 2); }
};

// The whole file at once; throws HostError as AudioFile::Open does.
DecodedAudio DecodeAudioFile(const std::filesystem::path& path);
