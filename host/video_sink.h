// An MP4 file: H.264 video from our own yuv420p frames and the music as AAC,
// both encoded by the ffmpeg program. Data flows:
//   FfmpegArguments  the fixed command line (reproducible settings)
//   VideoSink        starts ffmpeg writing a temporary file beside the output
//   Encode           ARGB -> yuv420p, on the pipeline's encode threads
//   Write            a frame into ffmpeg's video pipe; lets the soundtrack
//                    (fed on a thread of its own) follow up to that frame
//   Finish           the soundtrack up to the last frame, ffmpeg's exit
//                    status, a look at the file, then the rename onto the
//                    output
#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/audio_file.h"
#include "host/child_process.h"
#include "host/frame_plan.h"
#include "host/frame_sink.h"
#include "host/pending_file.h"

struct VideoFormat {
    int width = 1280;
    int height = 720;
    int fps = 60;
    int sampleRate = 48000;
};

// ffmpeg reads raw yuv420p on descriptor 3 and float stereo on descriptor 4
// and writes an MP4 to `output`.
std::vector<std::string> FfmpegArguments(const VideoFormat& format, const std::filesystem::path& output);

class VideoSink final : public FrameSink {
public:
    // soundtrack is a fresh stream of the same audio, read from its start.
    VideoSink(const std::filesystem::path& output, const VideoFormat& format, const FramePlan& plan,
              std::unique_ptr<StereoSource> soundtrack);
    ~VideoSink() override;

    bool Wants(int64_t) const override { return true; }
    int EncodeThreads() const override;
    void Encode(const uint32_t* pixels, std::vector<uint8_t>& encoded) const override;
    int64_t EncodedBytesBound() const override;
    void Write(int64_t frame, const std::vector<uint8_t>& encoded) override;
    void Finish(int64_t framesWritten, bool stoppedEarly) override;

private:
    void FeedSoundtrack();
    void AllowSoundtrackUpTo(int64_t sampleFrames, bool final);
    [[noreturn]] void FailWithFfmpegError(const std::string& what);

    VideoFormat format_;
    FramePlan plan_;
    std::unique_ptr<StereoSource> soundtrack_;
    PendingFile file_;
    ChildProcess ffmpeg_;

    std::mutex mutex_;
    std::condition_variable allowed_;
    int64_t soundtrackAllowed_ = 0;  // sample frames from the start the feeder may send
    bool soundtrackFinal_ = false;   // no more than soundtrackAllowed_ will ever be sent
    bool soundtrackFailed_ = false;  // the render failed: stop feeding
    std::exception_ptr soundtrackError_;  // a read fault of the feeder, reported by Finish
    std::thread feeder_;
    int64_t framesSent_ = 0;        // whole frames in ffmpeg's video pipe
    bool videoAbandoned_ = false;   // a stop found the pipe full: no more frames
};
