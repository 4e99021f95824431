// Music files decoded through libsndfile into float stereo: WAV, FLAC, Ogg
// Vorbis, Opus, MP3 at any sample rate. Mono feeds both channels; of more
// than two channels the first two are kept. Data flows:
//   StereoSource      anything that yields interleaved stereo float frames
//   AudioFile::Open   open and check a file, count its frames exactly
//   AudioFile::Read   the next frames, streamed from the file
//   DecodeAudioFile   a whole file in memory, for random access
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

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

class AudioFile final : public StereoSource {
public:
    // Throws HostError naming the file and the reason: missing, not a regular
    // file, not audio libsndfile reads, no samples, truncated.
    static std::unique_ptr<AudioFile> Open(const std::filesystem::path& path);
    ~AudioFile() override;

    int SampleRate() const override { return sampleRate_; }
    int64_t FrameCount() const override { return frameCount_; }
    int64_t Read(std::span<float> interleavedOut) override;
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
