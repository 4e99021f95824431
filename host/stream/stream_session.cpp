#include "host/stream/stream_session.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

#include "host/system/child_process.h"
#include "host/system/ffmpeg_program.h"
#include "host/system/host_error.h"
#include "host/system/interrupt.h"
#include "host/music/music_tags.h"
#include "host/system/plugin_host.h"
#include "host/settings/settings_location.h"
#include "host/settings/settings_override.h"
#include "host/stream/stream_music.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kFirstBackoffSeconds = 1;
constexpr double kLongestBackoffSeconds = 30;
// A connection that carried this much of the stream was made: the next
// drop starts the count of attempts afresh.
constexpr double kConnectionMadeSeconds = 10;
// Behind the clock by more than this (a stalled server, a busy machine),
// the stream goes on from now instead of rushing the lost time through.
constexpr double kCatchUpSeconds = 0.5;
// The longest sleep between two looks at Ctrl-C.
constexpr auto kLongestNap = std::chrono::milliseconds(100);

void Say(const StreamRequest& request, const std::string& text) {
    if (!request.quiet) std::fprintf(stderr, "gridwhirl: %s\n", text.c_str());
}

// Sleeps until the time, waking for Ctrl-C; false when interrupted.
bool SleepUntil(Clock::time_point when) {
    while (Clock::now() < when) {
        if (InterruptRequested()) return false;
        std::this_thread::sleep_until(std::min(when, Clock::now() + kLongestNap));
    }
    return !InterruptRequested();
}

std::vector<std::string> EncoderArguments(const StreamRequest& request, const std::string& title) {
    const int keyInterval = std::max(1, static_cast<int>(std::lround(request.fps.PerSecond() * kHlsSegmentSeconds)));
    const std::string video = std::to_string(request.videoKbps) + "k";
    std::vector<std::string> arguments = FfmpegCommand({
        "-v", "error",
        // Frames and sound arrive at the pace of the clock; both queues are
        // deep enough that neither pipe waits on the other.
        "-thread_queue_size", "64", "-f", "rawvideo", "-pix_fmt", "bgr0",
        "-s", std::to_string(request.width) + "x" + std::to_string(request.height),
        "-framerate", request.fps.Text(), "-i", "pipe:3",
        "-thread_queue_size", "64", "-f", "f32le", "-ar", std::to_string(kStreamSampleRate), "-ac", "2",
        "-i", "pipe:4",
        "-map", "0:v", "-map", "1:a",
        // What live servers and video sites expect: H.264 with a key frame
        // every two seconds, a constant bit rate, AAC sound.
        "-c:v", "libx264", "-preset", request.preset, "-tune", "zerolatency", "-pix_fmt", "yuv420p",
        "-g", std::to_string(keyInterval), "-keyint_min", std::to_string(keyInterval), "-sc_threshold", "0",
        "-b:v", video, "-minrate", video, "-maxrate", video, "-bufsize", video, "-x264-params", "nal-hrd=cbr",
        "-c:a", "aac", "-b:a", std::to_string(request.audioKbps) + "k", "-ar", std::to_string(kStreamSampleRate),
        "-metadata", "title=" + title});
    if (request.target.protocol == StreamProtocol::kSrt || request.target.protocol == StreamProtocol::kHls) {
        arguments.insert(arguments.end(), {"-metadata", "service_name=" + title, "-metadata",
                                           "service_provider=gridwhirl"});
    }
    if (!request.target.Live()) arguments.push_back("-y");  // an existing playlist was refused unless -y
    const std::vector<std::string> target = TargetArguments(request.target, request.window);
    arguments.insert(arguments.end(), target.begin(), target.end());
    return arguments;
}

// The one ffmpeg of a connection: frames on its descriptor 3, sound on 4.
class Encoder {
public:
    Encoder(const StreamRequest& request, const std::string& title)
        : child_(EncoderArguments(request, title), {3, 4}, MissingFfmpeg(FfmpegNeed::kStreaming)), started_(Clock::now()) {}

    bool Send(std::span<const uint8_t> picture, std::span<const uint8_t> sound) {
        return child_.WriteAll(0, picture) == ChildProcess::Write::kDone &&
               child_.WriteAll(1, sound) == ChildProcess::Write::kDone;
    }

    // Ends its input and waits for it to finish writing; what went wrong, if
    // anything: ffmpeg's last line, which names the address and the fault.
    std::optional<std::string> Finish() {
        child_.Close(0);
        child_.Close(1);
        const ChildProcess::Result result = child_.Wait();
        if (result.exitCode == 0) return std::nullopt;
        std::string reason = result.Reason();
        const size_t lastBreak = reason.rfind('\n');
        if (lastBreak != std::string::npos) reason.erase(0, lastBreak + 1);
        return reason;
    }

    double SecondsUp() const { return std::chrono::duration<double>(Clock::now() - started_).count(); }

private:
    ChildProcess child_;
    Clock::time_point started_;
};

// One track's samples from a little before the frame being drawn, as far
// as the decoder has been read.
struct TrackSamples {
    std::vector<float> interleaved;
    int64_t first = 0;  // the track frame interleaved[0] holds
    bool ended = false;

    int64_t End() const { return first + static_cast<int64_t>(interleaved.size() / 2); }

    void ReadThrough(FfmpegAudio& music, int64_t end) {
        while (!ended && End() < end) {
            const size_t old = interleaved.size();
            interleaved.resize(old + static_cast<size_t>(2 * (end - End())));
            const int64_t want = static_cast<int64_t>((interleaved.size() - old) / 2);
            const int64_t got = music.Read(std::span<float>(interleaved).subspan(old));
            interleaved.resize(old + static_cast<size_t>(2 * got));
            if (got < want) ended = true;
        }
    }

    void ForgetBefore(int64_t frame) {
        const int64_t drop = std::clamp<int64_t>(frame - first, 0, End() - first);
        interleaved.erase(interleaved.begin(), interleaved.begin() + 2 * drop);
        first += drop;
    }
};

void WriteNowPlaying(const std::filesystem::path& file, const std::string& title) {
    std::string name = ".";
    name.append(file.filename().string()).append(".new-").append(std::to_string(::getpid()));
    const std::filesystem::path temporary = file.parent_path() / name;
    std::string text = title;
    text += '\n';
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    bool written = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (fd >= 0) written = ::close(fd) == 0 && written;
    // Renamed into place, so streaming software never reads half a title.
    if (!written || ::rename(temporary.c_str(), file.c_str()) != 0) {
        ::unlink(temporary.c_str());
        throw HostError("cannot write the now-playing file " + file.string());
    }
}

void CheckBeforeStreaming(const StreamRequest& request) {
    if (request.tracks.empty()) throw UsageError("stream: the playlist names no music files");
    if (request.target.Live()) return;
    const std::filesystem::path playlist(request.target.address);
    std::error_code error;
    if (!std::filesystem::is_directory(playlist.parent_path(), error)) {
        throw HostError("cannot write " + request.target.shown + ": folder " + playlist.parent_path().string() +
                        " does not exist");
    }
    if (!request.overwrite && std::filesystem::exists(std::filesystem::symlink_status(playlist, error))) {
        throw UsageError(request.target.shown + " already exists; add -y (or --force) to replace it");
    }
}

void LoadStreamSettings(PluginHost& plugin, const StreamRequest& request) {
    if (!request.defaults) {
        plugin.LoadSettings(request.settings ? *request.settings : DefaultSettingsPath());
        return;
    }
    const TemporarySettings none(std::nullopt, PluginSettingsSection(plugin.Descriptor()), {});
    plugin.LoadSettings(none.Path());
}

// The times the stream fell behind its clock by more than it may catch up
// (the machine too busy, the server too slow): the stream then goes on from
// where the clock stands, so the time lost is counted, never rushed through.
struct Stalls {
    int count = 0;
    double seconds = 0;
};

bool FellBehind(Clock::time_point due, Stalls& stalls) {
    const double late = std::chrono::duration<double>(Clock::now() - due).count();
    if (late <= kCatchUpSeconds) return false;
    ++stalls.count;
    stalls.seconds += late;
    return true;
}

// The stream's connection: the encoder of the moment and the attempts to
// start it again after a drop.
class Connection {
public:
    explicit Connection(const StreamRequest& request) : request_(request) {}

    void Start(const std::string& title) {
        title_ = title;
        encoder_ = std::make_unique<Encoder>(request_, title_);
    }

    // Sends one frame; after a drop, tries again until the connection is
    // made or the attempts run out. False when a stop request came first.
    bool Send(std::span<const uint8_t> picture, std::span<const uint8_t> sound) {
        while (!encoder_->Send(picture, sound)) {
            if (InterruptRequested()) return false;
            const double up = encoder_->SecondsUp();
            const std::string reason =
                RedactTarget(request_.target, encoder_->Finish().value_or("the encoder ended early"));
            if (!request_.target.Live()) throw HostError("ffmpeg stopped writing " + request_.target.shown + ": " + reason);
            failures_ = up >= kConnectionMadeSeconds ? 1 : failures_ + 1;
            if (failures_ > request_.retries) {
                throw HostError("cannot stream to " + request_.target.shown + " (" + std::to_string(failures_) +
                                " attempts): " + reason);
            }
            const double wait = BackoffSeconds(failures_);
            char text[64];
            std::snprintf(text, sizeof text, "; trying again in %.0f s", wait);
            Say(request_, "the stream to " + request_.target.shown + " stopped (" + reason + ")" + text);
            if (!SleepUntil(Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(wait)))) {
                return false;
            }
            encoder_ = std::make_unique<Encoder>(request_, title_);
            reconnected_ = true;
        }
        if (reconnected_ && encoder_->SecondsUp() >= 1) {
            Say(request_, "streaming to " + request_.target.shown + " again");
            reconnected_ = false;
        }
        return true;
    }

    void SetTitle(const std::string& title) { title_ = title; }

    void Finish() {
        if (const auto fault = encoder_->Finish()) {
            throw HostError((request_.target.Live() ? "cannot stream to " : "ffmpeg failed to finish ") +
                            request_.target.shown + ": " + RedactTarget(request_.target, *fault));
        }
    }

private:
    const StreamRequest& request_;
    std::unique_ptr<Encoder> encoder_;
    std::string title_;
    int failures_ = 0;
    bool reconnected_ = false;
};

}  // namespace

double BackoffSeconds(int failedAttempts) {
    double wait = kFirstBackoffSeconds;
    for (int i = 1; i < failedAttempts && wait < kLongestBackoffSeconds; ++i) wait *= 2;
    return std::min(wait, kLongestBackoffSeconds);
}

std::string NowPlayingTitle(const std::filesystem::path& track) {
    std::string title;
    std::string artist;
    for (const auto& [key, value] : ReadMusicTags(track).tags) {
        if (key == "title") title = value;
        if (key == "artist") artist = value;
    }
    if (title.empty()) title = track.stem().string();
    // One line, whatever the tags hold.
    std::string line = artist.empty() ? title : artist + " - " + title;
    std::replace_if(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }, ' ');
    return line;
}

void RunStream(const StreamRequest& request) {
    CheckBeforeStreaming(request);
    PluginHost plugin = PluginHost::Load(ChoosePluginPath(request.plugin));
    LoadStreamSettings(plugin, request);
    InstallInterruptHandlers();
    const PolledStop polled;  // every stretch of the stream looks at the flag
    plugin.Start();

    const FramePlan clock{request.fps, kStreamSampleRate, 0, 0, 0};
    const auto frameTime = [&](int64_t frame) {
        return std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(static_cast<double>(frame) * clock.fps.den / clock.fps.num));
    };
    std::vector<uint32_t> picture(static_cast<size_t>(request.width) * static_cast<size_t>(request.height), 0);
    std::vector<float> sound;
    StereoSpectrum spectrum(request.analyser);
    Connection connection(request);
    bool started = false;

    Stalls stalls;
    int64_t frame = 0;  // frames sent, over every track
    Clock::time_point start = Clock::now();
    size_t failedInARow = 0;
    for (size_t index = 0;; ++index) {
        if (index == request.tracks.size()) {
            if (!request.loop) break;
            index = 0;
        }
        if (InterruptRequested()) break;
        const std::filesystem::path& track = request.tracks[index];
        std::unique_ptr<FfmpegAudio> music;
        try {
            music = OpenStreamMusic(track);
        } catch (const HostError& fault) {
            Say(request, fault.what());
            if (++failedInARow >= request.tracks.size()) throw HostError("no track of the playlist can be played");
            continue;
        }
        const std::string title = NowPlayingTitle(track);
        if (!started) {
            connection.Start(title);
            start = Clock::now();
            started = true;
        } else {
            connection.SetTitle(title);
        }
        if (request.nowPlaying) WriteNowPlaying(*request.nowPlaying, title);
        Say(request, "now playing " + std::to_string(index + 1) + "/" + std::to_string(request.tracks.size()) + " " + title);

        // The track's first sample plays at the start of the frame it begins
        // on; its last frame is filled out with silence, so the next track
        // also begins on a frame.
        const int64_t trackStart = clock.SamplesFor(frame);
        TrackSamples samples;
        int64_t trackFrames = 0;
        for (;; ++frame, ++trackFrames) {
            if (InterruptRequested()) break;
            const int64_t from = clock.SamplesFor(frame) - trackStart;
            const int64_t to = clock.SamplesFor(frame + 1) - trackStart;
            samples.ReadThrough(*music, to);
            if (samples.ended && samples.End() <= from) break;

            AudioFrame audio{};
            spectrum.Fill({samples.interleaved, samples.first, kStreamSampleRate}, from,
                          static_cast<uint32_t>(clock.TimestampMs(frame)), audio);
            plugin.Render(picture.data(), request.width, request.height, request.width, audio);

            sound.assign(static_cast<size_t>(2 * (to - from)), 0.0f);
            const int64_t available = std::min(to, samples.End()) - from;
            std::copy_n(samples.interleaved.begin() + 2 * (from - samples.first), 2 * available, sound.begin());
            samples.ForgetBefore(to - spectrum.WindowFrames());

            Clock::time_point due = start + frameTime(frame);
            if (FellBehind(due, stalls)) {
                start = Clock::now() - frameTime(frame);
                due = Clock::now();
            }
            if (!SleepUntil(due)) break;
            const auto* pixels = reinterpret_cast<const uint8_t*>(picture.data());
            const auto* bytes = reinterpret_cast<const uint8_t*>(sound.data());
            if (!connection.Send({pixels, picture.size() * sizeof(uint32_t)}, {bytes, sound.size() * sizeof(float)})) {
                break;
            }
            if (FellBehind(due, stalls)) {
                start = Clock::now() - frameTime(frame + 1);  // a reconnection or a stall: go on from now
            }
        }
        if (trackFrames == 0) {
            const std::string fault = music->Fault();
            Say(request, "cannot play " + track.string() + (fault.empty() ? ": it holds no sound" : ": " + fault));
            if (++failedInARow >= request.tracks.size()) throw HostError("no track of the playlist can be played");
        } else {
            failedInARow = 0;
        }
        if (InterruptRequested()) break;
    }
    plugin.Stop();
    if (!started) throw HostError("no track of the playlist can be played");
    connection.Finish();
    char text[96];
    std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(frame) / request.fps.PerSecond());
    if (stalls.count > 0) {
        std::snprintf(text + std::strlen(text), sizeof text - std::strlen(text),
                      " (%d times behind the clock, %.1f s in all)", stalls.count, stalls.seconds);
    }
    if (InterruptRequested()) {
        throw Interrupted("interrupted: the stream to " + request.target.shown + " ended cleanly after " + text);
    }
    Say(request, "streamed " + std::string(text) + " to " + request.target.shown);
}
