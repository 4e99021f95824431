// The video is reproducible: fixed encoder settings and thread counts (x264's
// output depends on its thread count), cut points that depend only on the
// frame rate and size, no metadata but the music's tags, bit-exact
// muxing, and joins whose result does not depend on how they were grouped.
#include "host/output/video/video_sink.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "host/output/video/video_check.h"
#include "host/output/video/yuv_convert.h"
#include "host/system/ffmpeg_program.h"
#include "host/system/folder_of.h"
#include "host/system/host_error.h"
#include "host/system/usable_cores.h"

namespace {

constexpr int kSoundDescriptor = 3;
constexpr size_t kSoundPipe = 0;

// Longer chunks cost memory (each one's frames queue while the previous
// chunks encode); shorter ones cost a keyframe more often.
constexpr double kChunkSeconds = 2.0;
// ... and no chunk holds more picture than this, so that at large sizes the
// queued frames (capped below) still span enough chunks to keep every
// encoder busy: 2 s up to 1080p60, 32 frames (about half a second) at 4K60.
constexpr int64_t kMaxChunkBytes = int64_t{384} << 20;
constexpr size_t kMaxParallelChunks = 16;
// Frames waiting for their chunk's encoder; beyond this the plug-in waits,
// and no more than this is ever held, on any machine.
constexpr size_t kMaxQueuedFrameBytes = size_t{1536} << 20;

constexpr int64_t kSoundtrackChunkFrames = 4096;
// A few of ffmpeg's raw audio packets (1024 sample frames each).
constexpr int64_t kSoundtrackLeadFrames = 4096;

const std::vector<std::string> kColour = {"-color_range", "tv", "-colorspace", "bt709",
                                          "-color_primaries", "bt709", "-color_trc", "bt709"};

// MP4 and QuickTime share their box structure: the index can move to the
// front, and the file can be checked box by box.
bool InMp4Boxes(const Encoding& encoding) { return encoding.muxer == "mp4" || encoding.muxer == "mov"; }

// Where the video keeps the music's cover picture: MP4 as its cover atom (a
// stream marked as the attached picture), Matroska as an attached file named
// cover.jpg or cover.png, which players show as the cover. QuickTime and
// WebM have no place for one.
enum class CoverPlace { kNone, kPictureStream, kAttachment };
CoverPlace CoverPlaceOf(const VideoFormat& format) {
    if (!format.coverStream) return CoverPlace::kNone;
    if (format.encoding.muxer == "mp4") return CoverPlace::kPictureStream;
    if (format.encoding.muxer == "matroska") return CoverPlace::kAttachment;
    return CoverPlace::kNone;
}

std::vector<std::string> FfmpegStart() { return FfmpegCommand({"-loglevel", "error", "-y"}); }

// A raw stream's layout is given on the command line; probing it would only
// read ahead by however much the pipe happens to hold.
const std::vector<std::string> kNoProbe = {"-probesize", "32", "-analyzeduration", "0"};

void Append(std::vector<std::string>& args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
}

// Where each piece waits for the join. The sound keeps a container that
// carries its codec's start delay, so that the join keeps the sync.
std::string SoundName(const Encoding& encoding) { return encoding.audioEncoder == "aac" ? "sound.m4a" : "sound.webm"; }
std::string SoundMuxer(const Encoding& encoding) { return encoding.audioEncoder == "aac" ? "mp4" : "webm"; }

std::string ChunkName(int index) {
    char name[32];
    std::snprintf(name, sizeof name, "chunk-%06d.mp4", index);
    return name;
}

// The join places each piece after the one before by the length its MP4
// header gives, counted in the movie's time units: in ffmpeg's default of
// milliseconds a piece of 32 frames at 59.94 fps would be 0.13 ms off, and
// the sound would drift from the pictures piece by piece. Units of 1/num s
// count every whole number of frames exactly.
std::vector<std::string> MovieTimescale(FrameRate fps) { return {"-movie_timescale", std::to_string(fps.num)}; }

std::vector<std::string> ChunkArguments(const VideoFormat& format, int chunkFrames, const std::filesystem::path& out) {
    std::vector<std::string> args = FfmpegStart();
    Append(args, kNoProbe);
    Append(args, {"-f", "rawvideo", "-pix_fmt", "yuv420p", "-video_size",
                  std::to_string(format.width) + "x" + std::to_string(format.height), "-framerate", format.fps.Text()});
    Append(args, kColour);
    Append(args, kPipeProtocolOnly);
    Append(args, {"-i", "pipe:3"});
    Append(args, VideoEncoderArguments(format.encoding, chunkFrames));
    Append(args, {"-pix_fmt", "yuv420p"});
    Append(args, kColour);
    Append(args, {"-fflags", "+bitexact", "-flags:v", "+bitexact", "-map_metadata", "-1"});
    Append(args, MovieTimescale(format.fps));
    Append(args, {"-f", "mp4", FileUrl(out)});
    return args;
}

std::vector<std::string> SoundArguments(const VideoFormat& format, const std::filesystem::path& out) {
    std::vector<std::string> args = FfmpegStart();
    Append(args, kNoProbe);
    Append(args, kPipeProtocolOnly);
    Append(args, {"-f", "f32le", "-ar", std::to_string(format.sampleRate), "-ac", "2", "-i", "pipe:3"});
    Append(args, AudioEncoderArguments(format.encoding, format.sampleRate));
    Append(args, {"-fflags", "+bitexact", "-flags:a", "+bitexact", "-map_metadata", "-1", "-f",
                  SoundMuxer(format.encoding), FileUrl(out)});
    return args;
}

// The start of every join: the pieces a concat list names, copied as they
// are, with nothing of their own metadata. The list's entries are names
// relative to it, which the whitelist holds to files.
std::vector<std::string> ConcatJoinStart(const std::filesystem::path& list) {
    std::vector<std::string> args = FfmpegStart();
    Append(args, kFileProtocolOnly);
    Append(args, {"-f", "concat", "-i", FileUrl(list)});
    return args;
}
const std::vector<std::string> kCopyOnly = {"-c", "copy", "-map_metadata", "-1", "-map_chapters", "-1"};

// The cover picture as a file of its own, copied out of the music as it is.
std::vector<std::string> CoverArguments(const VideoFormat& format, const std::filesystem::path& out) {
    std::vector<std::string> args = FfmpegStart();
    Append(args, kFileProtocolOnly);
    Append(args, {"-i", FileUrl(format.coverFile), "-map", "0:" + std::to_string(*format.coverStream), "-c", "copy",
                  "-frames:v", "1", "-map_metadata", "-1", "-f", "image2", FileUrl(out)});
    return args;
}

// coverFile is the picture copied out of the music, for an attachment.
// cutAfter: the pictures' length in seconds, for a video a stop cut short.
// The sound runs a little ahead of the pictures while they are made, so it
// holds more than they do: the join ends it with them, to the audio packet.
std::vector<std::string> JoinArguments(const VideoFormat& format, const std::filesystem::path& list,
                                       const std::filesystem::path& sound, const std::filesystem::path& coverFile,
                                       const std::filesystem::path& out, std::optional<double> cutAfter) {
    std::vector<std::string> args = ConcatJoinStart(list);
    Append(args, kFileProtocolOnly);
    Append(args, {"-i", FileUrl(sound)});
    const CoverPlace cover = CoverPlaceOf(format);
    if (cover == CoverPlace::kPictureStream) {
        Append(args, kFileProtocolOnly);
        Append(args, {"-i", FileUrl(format.coverFile)});
    }
    Append(args, {"-map", "0:v:0", "-map", "1:a:0"});
    if (cover == CoverPlace::kPictureStream) {
        Append(args, {"-map", "2:" + std::to_string(*format.coverStream), "-disposition:v:1", "attached_pic"});
    }
    if (cover == CoverPlace::kAttachment) {
        const std::string mime = coverFile.extension() == ".png" ? "image/png" : "image/jpeg";
        Append(args, {"-attach", FileUrl(coverFile), "-metadata:s:t:0", "mimetype=" + mime,
                      "-metadata:s:t:0", "filename=" + coverFile.filename().string()});
    }
    Append(args, kCopyOnly);
    if (cutAfter) {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.6f", *cutAfter);
        Append(args, {"-t", seconds});
    }
    // Each tag is one argument of its own: no text in it can become an option.
    for (const auto& [key, value] : format.metadata) Append(args, {"-metadata", key + "=" + value});
    Append(args, {"-fflags", "+bitexact", "-flags:v", "+bitexact", "-flags:a", "+bitexact"});
    if (InMp4Boxes(format.encoding)) Append(args, {"-movflags", "+faststart"});
    Append(args, {"-f", format.encoding.muxer, FileUrl(out)});
    return args;
}

// Enough encoders for every core, and one more: each chunk's encoder starts
// and ends with a few frames its threads cannot share, and two at least so
// that a new chunk never waits for the one before to end.
size_t ParallelChunks(int encoderThreads) {
    const int forCores = (UsableCores() + encoderThreads - 1) / encoderThreads;
    return std::clamp<size_t>(static_cast<size_t>(forCores) + 1, 2, kMaxParallelChunks);
}

std::vector<std::string> PieceJoinArguments(FrameRate fps, const std::filesystem::path& list,
                                            const std::filesystem::path& out) {
    std::vector<std::string> args = ConcatJoinStart(list);
    Append(args, {"-map", "0:v:0"});
    Append(args, kCopyOnly);
    Append(args, {"-fflags", "+bitexact", "-flags:v", "+bitexact"});
    Append(args, MovieTimescale(fps));
    Append(args, {"-f", "mp4", FileUrl(out)});
    return args;
}

}  // namespace

size_t QueuedFrameBytes(int64_t frameBytes, int chunkFrames, size_t parallelChunks) {
    // The plug-in fills one chunk at a time, so the chunks in flight are
    // staggered: when the newest starts, the oldest has about 1/N of its
    // frames left to encode, the next 2/N, and so on: (N + 1) / 2 chunks of
    // frames keep the encoders within a few per cent of their full speed,
    // where a whole chunk each holds nearly twice the memory.
    const auto frames = static_cast<size_t>(chunkFrames) * (parallelChunks + 1) / 2;
    return std::min(kMaxQueuedFrameBytes, frames * static_cast<size_t>(std::max<int64_t>(frameBytes, 1)));
}

std::vector<int64_t> ChunkStarts(int64_t frames, int chunkFrames) {
    const int64_t longest = std::max(1, chunkFrames);
    const int64_t shortest = (longest + 3) / 4;
    std::vector<int64_t> starts;
    for (int64_t start = 0; start < frames;) {
        starts.push_back(start);
        const int64_t left = frames - start;
        // A third of what is left (and a share of the shortest): each chunk
        // then ends about when the ones after it do, the encoders taking
        // about three times as long over a frame as the plug-in.
        int64_t length = std::clamp((left + shortest + 2) / 3, shortest, longest);
        if (left - length < shortest) length = left;  // no sliver of a chunk at the very end
        start += length;
    }
    return starts;
}

int ChunkFrames(FrameRate fps, int width, int height) {
    const int64_t byTime = std::lround(kChunkSeconds * static_cast<double>(fps.num) / static_cast<double>(fps.den));
    const int64_t bySize = kMaxChunkBytes / std::max<int64_t>(Yuv420pSize(width, height), 1);
    return static_cast<int>(std::max<int64_t>(1, std::min(byTime, bySize)));
}

VideoSink::VideoSink(const std::filesystem::path& output, const VideoFormat& format, const FramePlan& plan,
                     std::unique_ptr<StereoSource> soundtrack)
    : format_(format),
      plan_(plan),
      chunkFrames_(ChunkFrames(format.fps, format.width, format.height)),
      chunkStarts_(ChunkStarts(plan.frameCount, chunkFrames_)),
      parallelChunks_(ParallelChunks(format.encoding.threads)),
      soundtrack_(std::move(soundtrack)),
      file_(output),
      scratch_(FolderOf(output), output.string()),
      budget_(QueuedFrameBytes(Yuv420pSize(format.width, format.height), chunkFrames_, parallelChunks_)),
      join_(scratch_.Path(),
            [fps = format.fps](const std::filesystem::path& list, const std::filesystem::path& out) {
                return PieceJoinArguments(fps, list, out);
            },
            MissingFfmpeg(FfmpegNeed::kVideo), output.string()),
      soundEncoder_(SoundArguments(format, scratch_.Path() / SoundName(format.encoding)), {kSoundDescriptor},
                    MissingFfmpeg(FfmpegNeed::kVideo)),
      feeder_([this] { FeedSoundtrack(); }) {
    // The first chunk's ffmpeg loads its libraries while the plug-in draws
    // the first frames.
    if (!chunkStarts_.empty()) next_ = LaunchChunk(0);
}

VideoSink::~VideoSink() {
    StopSoundtrack();
    next_.reset();
    chunks_.clear();  // kills the encoders still running
}

int VideoSink::EncodeThreads() const {
    // Converting a frame takes a few per cent of the time the encoder spends
    // on it; the cores are the encoders'.
    return std::clamp(UsableCores() / 4, 1, 4);
}

int VideoSink::FreeCores() const {
    // The chunks' encoders run side by side, each with its threads.
    const int encoding = static_cast<int>(parallelChunks_) * std::max(1, format_.encoding.threads);
    return std::max(0, UsableCores() - encoding);
}

void VideoSink::Encode(const uint32_t* pixels, std::vector<uint8_t>& encoded) const {
    encoded.resize(static_cast<size_t>(Yuv420pSize(format_.width, format_.height)));
    ArgbToYuv420p(pixels, format_.width, format_.height, format_.width, encoded);
}

// The conversion reads the picture once and writes a third of its bytes,
// less than a copy of it costs: one part per row pair.
int VideoSink::EncodeParts() const { return format_.height / 2; }

void VideoSink::BeginEncode(std::vector<uint8_t>& encoded) const {
    encoded.resize(static_cast<size_t>(Yuv420pSize(format_.width, format_.height)));
}

void VideoSink::EncodePart(const uint32_t* pixels, std::vector<uint8_t>& encoded, int first, int end) const {
    ArgbToYuv420pRows(pixels, format_.width, format_.height, format_.width, encoded, first, end);
}

int64_t VideoSink::EncodedBytesBound() const { return Yuv420pSize(format_.width, format_.height); }

void VideoSink::Write(int64_t frame, std::vector<uint8_t>& encoded) {
    const auto nextChunk = static_cast<size_t>(chunksStarted_);
    if (nextChunk < chunkStarts_.size() && frame >= chunkStarts_[nextChunk]) StartChunk();
    // The converted picture itself goes into the queue; the pipeline's slot
    // gets the budget's buffer for its next frame.
    std::vector<uint8_t> queued = budget_.Take(encoded.size());
    queued.swap(encoded);
    chunks_.back()->Push(std::move(queued));
    // The sound runs a little ahead of the pictures, never far: a render
    // stopped early should end sound and pictures together.
    AllowSoundtrackUpTo(plan_.SamplesFor(frame + 1) + kSoundtrackLeadFrames, false);
}

void VideoSink::StartChunk() {
    if (!chunks_.empty()) chunks_.back()->EndInput();
    // A chunk that ended makes room even while an older one still encodes:
    // chunks differ in how long they take.
    {
        std::unique_lock lock(exitMutex_);
        chunkExited_.wait(lock, [&] {
            return std::count_if(chunks_.begin(), chunks_.end(), [](const auto& chunk) { return !chunk->Exited(); }) <
                   static_cast<std::ptrdiff_t>(parallelChunks_);
        });
    }
    while (!chunks_.empty() && chunks_.front()->Exited()) CollectOldestChunk();
    chunks_.push_back(next_ ? std::move(next_) : LaunchChunk(chunksStarted_));
    ++chunksStarted_;
    // The next chunk's ffmpeg starts now and waits for its first frame, so
    // that its start-up (about a tenth of a second of loading libraries) is
    // over by then: at the end of a render the last chunk's encoder is what
    // everything waits for.
    if (static_cast<size_t>(chunksStarted_) < chunkStarts_.size()) next_ = LaunchChunk(chunksStarted_);
}

std::unique_ptr<ChunkEncoder> VideoSink::LaunchChunk(int index) {
    return std::make_unique<ChunkEncoder>(ChunkArguments(format_, chunkFrames_, scratch_.Path() / ChunkName(index)),
                                          budget_, MissingFfmpeg(FfmpegNeed::kVideo), file_.Target().string(), [this] {
                                              // Under the lock, so no wait can miss it.
                                              std::lock_guard lock(exitMutex_);
                                              chunkExited_.notify_all();
                                          });
}

// Chunks are collected in the video's order. The video is the unbroken run
// of frames from the start: a chunk that a Ctrl-C cut short ends it.
void VideoSink::CollectOldestChunk() {
    ChunkEncoder& oldest = *chunks_.front();
    oldest.Wait();
    const int index = chunksStarted_ - static_cast<int>(chunks_.size());
    if (!videoEnded_ && oldest.FramesSent() > 0) {
        join_.Add(ChunkName(index));
        framesJoined_ += oldest.FramesSent();
    }
    if (oldest.FramesSent() == 0 || oldest.Abandoned()) videoEnded_ = true;
    chunks_.pop_front();
}

void VideoSink::Finish(int64_t framesWritten, bool) {
    // Stopped before the first frame: there is no video to finish, and the
    // destructor ends ffmpeg and removes its files.
    if (framesWritten == 0) return;
    // A render stopped early has an encoder started for a chunk that never
    // came: it has no frames and writes nothing.
    next_.reset();
    chunks_.back()->EndInput();
    budget_.EndTakes();
    while (!chunks_.empty()) CollectOldestChunk();
    const std::vector<std::string> pieces = join_.Finish();
    const int64_t frames = framesJoined_;
    if (frames == 0) return;

    AllowSoundtrackUpTo(plan_.SamplesFor(frames), true);
    feeder_.join();
    const ChildProcess::Result sound = soundEncoder_.Wait();
    if (sound.exitCode != 0) {
        throw HostError("ffmpeg failed to encode the sound of " + file_.Target().string() + ": " + sound.Reason());
    }
    if (soundtrackError_) std::rethrow_exception(soundtrackError_);
    if (format_.completeBeforeJoin) format_.completeBeforeJoin(format_);
    JoinPieces(pieces, frames);
    // ffmpeg's word alone is not enough to replace what the name held.
    const auto fault = VideoFileFault(file_.TemporaryPath());
    if (fault) {
        throw HostError("ffmpeg reported success but did not write a whole video for " + file_.Target().string() + ": " +
                        *fault);
    }
    // The rates keep a margin; should an encoder still run over, the file
    // the user asked to fit is not replaced by one that does not.
    std::error_code error;
    if (const auto bytes = static_cast<int64_t>(std::filesystem::file_size(file_.TemporaryPath(), error));
        format_.maxBytes > 0 && !error && bytes > format_.maxBytes) {
        throw HostError("the encoders overran the size target: " + file_.Target().string() + " came to " +
                        std::to_string(bytes) + " bytes, over the " + std::to_string(format_.maxBytes) +
                        " asked for; a smaller --max-size leaves more margin");
    }
    file_.Commit();
}

void VideoSink::JoinPieces(const std::vector<std::string>& pieces, int64_t frames) {
    const std::filesystem::path list = scratch_.Path() / "pieces.txt";
    WriteJoinList(list, pieces);
    std::filesystem::path coverFile;
    if (CoverPlaceOf(format_) == CoverPlace::kAttachment) {
        coverFile = scratch_.Path() / (format_.coverCodec == "png" ? "cover.png" : "cover.jpg");
        ChildProcess copy(CoverArguments(format_, coverFile), {}, MissingFfmpeg(FfmpegNeed::kVideo));
        const ChildProcess::Result result = copy.Wait();
        if (result.exitCode != 0) {
            throw HostError("ffmpeg failed to copy the cover picture of " + format_.coverFile.string() + ": " +
                            result.Reason());
        }
    }
    std::optional<double> cutAfter;
    if (frames < plan_.frameCount) cutAfter = static_cast<double>(frames) / format_.fps.PerSecond();
    ChildProcess join(JoinArguments(format_, list, scratch_.Path() / SoundName(format_.encoding), coverFile,
                                    file_.TemporaryPath(), cutAfter),
                      {}, MissingFfmpeg(FfmpegNeed::kVideo));
    const ChildProcess::Result result = join.Wait();
    if (result.exitCode != 0) throw HostError("ffmpeg failed to write " + file_.Target().string() + ": " + result.Reason());
}

void VideoSink::AllowSoundtrackUpTo(int64_t sampleFrames, bool final) {
    std::lock_guard lock(mutex_);
    soundtrackAllowed_ = final ? sampleFrames : std::min(std::max(soundtrackAllowed_, sampleFrames), plan_.SamplesFor(plan_.frameCount));
    soundtrackFinal_ = final;
    allowed_.notify_all();
}

void VideoSink::StopSoundtrack() {
    {
        std::lock_guard lock(mutex_);
        soundtrackFinal_ = true;
        soundtrackFailed_ = true;
        allowed_.notify_all();
    }
    // A feeder blocked in a pipe write returns once ffmpeg is gone.
    soundEncoder_.Kill();
    if (feeder_.joinable()) feeder_.join();
}

void VideoSink::FeedSoundtrack() {
    try {
        std::vector<float> chunk(2 * kSoundtrackChunkFrames);
        for (int64_t skipped = 0; skipped < plan_.startSample;) {
            const int64_t ask = std::min(kSoundtrackChunkFrames, plan_.startSample - skipped);
            const int64_t got = soundtrack_->Read(std::span<float>(chunk).first(static_cast<size_t>(2 * ask)));
            if (got == 0) break;
            skipped += got;
        }
        const int64_t soundtrackTotal = plan_.SamplesFor(plan_.frameCount);
        int64_t sent = 0;
        for (;;) {
            // With all of the sound sent, ffmpeg must see its end now, not
            // wait for more while the last chunks encode.
            if (sent >= soundtrackTotal) break;
            int64_t limit = 0;
            {
                std::unique_lock lock(mutex_);
                allowed_.wait(lock, [&] { return soundtrackFailed_ || soundtrackFinal_ || soundtrackAllowed_ > sent; });
                if (soundtrackFailed_) break;
                limit = soundtrackAllowed_;
                if (soundtrackFinal_ && sent >= limit) break;
            }
            const int64_t ask = std::min(kSoundtrackChunkFrames, limit - sent);
            auto samples = std::span<float>(chunk).first(static_cast<size_t>(2 * ask));
            const int64_t got = soundtrack_->Read(samples);
            // The music may end a fraction of a frame early: pad with silence
            // so that sound and pictures end together.
            std::fill(samples.begin() + 2 * got, samples.end(), 0.0f);
            ApplySoundGain(samples, sent, format_.soundFade, format_.soundGain);
            const auto* bytes = reinterpret_cast<const uint8_t*>(samples.data());
            if (soundEncoder_.WriteAll(kSoundPipe, {bytes, samples.size_bytes()}) != ChildProcess::Write::kDone) break;
            sent += ask;
        }
    } catch (...) {
        soundtrackError_ = std::current_exception();
    }
    soundEncoder_.Close(kSoundPipe);
}
