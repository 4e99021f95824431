// A video file (.mp4 .mkv .mov .webm): our own yuv420p frames and the music,
// encoded by the ffmpeg program. The plug-in draws one sequential stream of
// frames, but one encoder cannot keep up with it, so the video is cut into
// chunks, each starting on a keyframe, that separate ffmpeg processes encode
// side by side; the cut points depend only on the frame rate, size and
// length, never on the machine, so the file is the same everywhere. Data flows:
//   VideoSink   starts ffmpeg encoding the soundtrack into a scratch folder
//               beside the output
//   Encode      ARGB -> yuv420p, in parts of row pairs on the drawing
//               thread's pool (or whole, on the pipeline's encode threads)
//   Write       a frame into its chunk's queue (at each cut the next chunk's
//               ffmpeg, started ahead and waiting, takes the frames once fewer
//               encode than the cores keep busy, and the one after starts); lets the
//               soundtrack follow up to that frame; finished chunks go to the
//               background join
//   Finish      the last chunk and the soundtrack, the format completed, then one ffmpeg joins the
//               pieces and the sound without re-encoding; a look at the file
//               before it replaces the output
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host/music/audio_file.h"
#include "host/output/fade.h"
#include "host/output/frame_plan.h"
#include "host/output/frame_sink.h"
#include "host/output/pending_file.h"
#include "host/output/video/background_join.h"
#include "host/output/video/chunk_encoder.h"
#include "host/output/video/video_encoding.h"
#include "host/system/child_process.h"
#include "host/system/interrupt.h"

struct VideoFormat {
    int width = 1280;
    int height = 720;
    FrameRate fps;
    int sampleRate = 48000;
    Encoding encoding;
    std::vector<std::pair<std::string, std::string>> metadata;  // such as {"title", "..."}
    // The music's cover picture, copied into the video where its container
    // keeps one (MP4, Matroska): the file, its stream, its codec (mjpeg, png).
    std::filesystem::path coverFile;
    std::optional<int> coverStream;
    std::string coverCodec;
    // The soundtrack's fades (in sample frames of the clip) and loudness gain.
    Fade soundFade;
    float soundGain = 1;
    int64_t maxBytes = 0;  // a size target the file must keep to; 0: none
    // Called once, after the frames and before the pieces are joined: what
    // a render learns beside its first frames (the music's tags and cover,
    // which only the join needs) goes into the format here, and a check
    // still under way (the installed encoders) is waited for; it throws to
    // fail the video before anything is written.
    std::function<void(VideoFormat&)> completeBeforeJoin = nullptr;
};

// Frames per chunk: the longest keyframe interval, the same on every machine
// (it depends on the frame rate and size alone).
int ChunkFrames(FrameRate fps, int width, int height);

// The first frame of each chunk of a video of `frames` frames: chunks of
// chunkFrames, but the last stretch in shorter ones, none under a quarter of
// that, so that after the last frame is drawn the last encoders have little
// left to do while the cores stand idle. It depends on the length alone.
std::vector<int64_t> ChunkStarts(int64_t frames, int chunkFrames);

// The bytes of frames that may wait in every chunk's queue together: enough
// to keep parallelChunks encoders busy, never more than a fixed cap.
size_t QueuedFrameBytes(int64_t frameBytes, int chunkFrames, size_t parallelChunks);

class VideoSink final : public FrameSink {
public:
    // soundtrack is a fresh stream of the same audio, read from its start.
    VideoSink(const std::filesystem::path& output, const VideoFormat& format, const FramePlan& plan,
              std::unique_ptr<StereoSource> soundtrack);
    ~VideoSink() override;

    bool Wants(int64_t) const override { return true; }
    int EncodeThreads() const override;
    int FreeCores() const override;
    void Encode(const uint32_t* pixels, std::vector<uint8_t>& encoded) const override;
    int EncodeParts() const override;
    void BeginEncode(std::vector<uint8_t>& encoded) const override;
    void EncodePart(const uint32_t* pixels, std::vector<uint8_t>& encoded, int first, int end) const override;
    int64_t EncodedBytesBound() const override;
    void Write(int64_t frame, std::vector<uint8_t>& encoded) override;
    void Finish(int64_t framesWritten, bool stoppedEarly) override;

private:
    void StartChunk();
    std::unique_ptr<ChunkEncoder> LaunchChunk(int index);
    void CollectOldestChunk();
    void JoinPieces(const std::vector<std::string>& pieces, int64_t frames);
    void FeedSoundtrack();
    void AllowSoundtrackUpTo(int64_t sampleFrames, bool final);
    void StopSoundtrack();

    VideoFormat format_;
    FramePlan plan_;
    int chunkFrames_;
    std::vector<int64_t> chunkStarts_;  // the first frame of each chunk
    size_t parallelChunks_;
    std::unique_ptr<StereoSource> soundtrack_;
    PendingFile file_;
    PendingFolder scratch_;
    FrameBudget budget_;
    std::deque<std::unique_ptr<ChunkEncoder>> chunks_;  // oldest first; the last takes frames
    std::mutex exitMutex_;
    std::condition_variable chunkExited_;
    // The next chunk's encoder, started before its first frame comes; it
    // counts as running only once it is the newest of chunks_.
    std::unique_ptr<ChunkEncoder> next_;
    BackgroundJoin join_;
    int64_t framesJoined_ = 0;  // in the chunks handed to join_
    bool videoEnded_ = false;   // a chunk a Ctrl-C cut short (or an empty one) ended it
    int chunksStarted_ = 0;
    ChildProcess soundEncoder_;

    std::mutex mutex_;
    std::condition_variable allowed_;
    int64_t soundtrackAllowed_ = 0;  // sample frames from the start the feeder may send
    bool soundtrackFinal_ = false;   // no more than soundtrackAllowed_ will ever be sent
    bool soundtrackFailed_ = false;  // the render failed: stop feeding
    std::exception_ptr soundtrackError_;  // a read fault of the feeder, reported by Finish
    std::thread feeder_;
};
