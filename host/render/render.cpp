#include "host/render/render.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <future>
#include <optional>
#include <thread>

#include "host/spectrum/fitted_range.h"
#include "host/music/music_tags.h"
#include "host/output/loudness.h"
#include "host/output/pending_file.h"
#include "host/output/jpeg_image.h"
#include "host/output/png_sink.h"
#include "host/output/video/size_target.h"
#include "host/output/video/video_sink.h"
#include "host/render/progress_bar.h"
#include "host/settings/settings_location.h"
#include "host/system/host_error.h"
#include "host/system/interrupt.h"
#include "host/system/plugin_host.h"
#include "host/system/usable_cores.h"

namespace {

// The plug-in's frame stays within what the host would render unaided, so
// supersampling never makes buffers of gigabytes.
constexpr int kMaxPluginFrameSide = 7680;
constexpr int64_t kMaxPluginFramePixels = int64_t{7680} * 4320;
// The workers a supersampled frame gets at least, even while the encoders
// fill the machine: at 1080p the plug-in's 3840x2160 frame and its filter
// take one thread longer than a frame lasts at 60 fps.
constexpr int kSupersampledFrameWorkers = 4;
// Any other frame gets a worker for every this many cores while the
// encoders fill the machine, up to as many.
constexpr int kCoresPerSharedWorker = 4;
constexpr int kSharedFrameWorkers = 4;

void CheckRequest(const RenderRequest& request, OutputKind kind) {
    if (kind == OutputKind::Video && (request.width % 2 != 0 || request.height % 2 != 0)) {
        throw UsageError("--size " + std::to_string(request.width) + "x" + std::to_string(request.height) +
                        ": a video needs an even width and height");
    }
    if (request.at && kind != OutputKind::SinglePng) {
        throw UsageError("--at picks the frame of a single .png output; " + request.output.string() + " is not one");
    }
    if (request.delivery.loudness && kind != OutputKind::Video) {
        throw UsageError("--loudness sets the loudness of a video's sound; " + request.output.string() + " has none");
    }
    if ((request.delivery.maxSize || request.delivery.videoBitrate) && kind != OutputKind::Video) {
        throw UsageError(std::string(request.delivery.maxSize ? "--max-size" : "--bitrate") + " is for a video; " +
                         request.output.string() + " is not one");
    }
    if (request.settings && !std::filesystem::is_regular_file(*request.settings)) {
        throw HostError("cannot read settings file " + request.settings->string() + ": " +
                        (std::filesystem::exists(*request.settings) ? "not a regular file" : "no such file"));
    }
}

// A render never replaces a file by surprise: an existing output (for a
// sequence, its first frame) is refused unless the user said so.
void CheckNotThere(const RenderRequest& request, const OutputName& output) {
    if (request.overwrite) return;
    std::filesystem::path first = request.output;
    if (output.kind == OutputKind::PngSequence) first = request.output.parent_path() / output.pattern->Format(1);
    std::error_code error;
    if (std::filesystem::exists(std::filesystem::symlink_status(first, error))) {
        throw UsageError(first.string() + " already exists; add -y (or --force) to replace it");
    }
}

// The fades in frames of the plan or in samples of its sound.
Fade FadeOver(const DeliveryRequest& delivery, int64_t total, double unitsPerSecond) {
    return Fade{std::llround(delivery.fadeIn * unitsPerSecond), std::llround(delivery.fadeOut * unitsPerSecond), total};
}

// musicTags may be empty (no music file); encodersChecked is the encoder
// check, which a video waits for before its pieces are joined.
std::unique_ptr<FrameSink> MakeSink(const RenderRequest& request, const OutputName& output, const Encoding& encoding,
                                    const FramePlan& plan, const SourceOpener& openSource,
                                    const std::shared_future<MusicTags>& musicTags,
                                    const std::shared_future<void>& encodersChecked, float soundGain) {
    switch (output.kind) {
        case OutputKind::Video: {
            VideoFormat format;
            format.width = request.width;
            format.height = request.height;
            format.fps = request.fps;
            format.sampleRate = plan.sampleRate;
            format.encoding = encoding;
            format.coverFile = request.input;
            format.completeBeforeJoin = [musicTags, encodersChecked](VideoFormat& done) {
                if (encodersChecked.valid()) encodersChecked.get();
                if (!musicTags.valid()) return;
                const MusicTags& music = musicTags.get();
                done.metadata = music.tags;
                done.coverStream = music.coverStream;
                done.coverCodec = music.coverCodec;
            };
            format.soundFade = FadeOver(request.delivery, plan.SamplesFor(plan.frameCount), plan.sampleRate);
            format.soundGain = soundGain;
            format.maxBytes = request.delivery.maxSize.value_or(0);
            return std::make_unique<VideoSink>(request.output, format, plan, openSource());
        }
        case OutputKind::SinglePng:
            return std::make_unique<PngSink>(request.output, plan.frameCount - 1, request.width, request.height);
        case OutputKind::PngSequence:
            return std::make_unique<PngSink>(output.folder, *output.pattern, request.width, request.height);
    }
    throw HostError("unknown output kind");
}

// The settings the render starts from: the user's file (or --settings), or
// none at all with --defaults, with --set applied to a copy that is gone
// again before the first frame, so that no interruption can leave it behind.
void LoadRenderSettings(PluginHost& plugin, const RenderRequest& request) {
    std::optional<std::filesystem::path> file;
    if (!request.defaults) file = request.settings ? *request.settings : DefaultSettingsPath();
    if (file && request.overrides.empty()) {
        plugin.LoadSettings(*file);
        return;
    }
    const std::vector<SettingOverride> changes = OverridesFor(plugin.Descriptor(), request.overrides, file);
    const TemporarySettings copy(file, PluginSettingsSection(plugin.Descriptor()), changes);
    plugin.LoadSettings(copy.Path());
}

// Calls visit with every name the render will write, in frame order.
template <typename Visit>
void ForEachOutputName(const OutputName& output, int64_t frameCount, Visit visit) {
    if (output.kind != OutputKind::PngSequence) {
        visit(output.path);
        return;
    }
    for (int64_t frame = 1; frame <= frameCount; ++frame) visit(output.FrameFile(frame));
}

// Whether two names lead to one file: the same file under any name (a hard
// or symbolic link) or, for one not there yet, the same resolved path.
bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
    struct stat first {};
    struct stat second {};
    if (stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0) {
        return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
    }
    std::error_code error;
    const std::filesystem::path resolvedA = std::filesystem::weakly_canonical(a, error);
    if (error) return false;
    const std::filesystem::path resolvedB = std::filesystem::weakly_canonical(b, error);
    return !error && resolvedA == resolvedB;
}

// A fade longer than the clip would never reach the whole picture.
void CheckFadesFitTheSpan(const RenderRequest& request, const FramePlan& plan) {
    const double seconds = static_cast<double>(plan.frameCount) / plan.fps.PerSecond();
    for (const auto& [option, length] : {std::pair{"--fade-in", request.delivery.fadeIn},
                                         std::pair{"--fade-out", request.delivery.fadeOut}}) {
        if (length <= seconds) continue;
        char text[160];
        std::snprintf(text, sizeof text, "%s %.6g is longer than the %.3f s rendered; name a shorter fade", option,
                      length, seconds);
        throw UsageError(text);
    }
}

// The gain that brings the clip's sound to --loudness, measured over the
// samples the soundtrack is made of (1 without the option).
float SoundGain(const RenderRequest& request, const FramePlan& plan, const SourceOpener& openSource) {
    if (!request.delivery.loudness) return 1.0f;
    const std::unique_ptr<StereoSource> music = openSource();
    const std::string name = request.input.empty() ? "the music" : request.input.string();
    const Fade fade = FadeOver(request.delivery, plan.SamplesFor(plan.frameCount), plan.sampleRate);
    const Loudness measured = MeasureLoudness(*music, plan, fade, name);
    const float gain = LoudnessGain(measured, *request.delivery.loudness);
    const double peak = measured.truePeak + 20 * std::log10(static_cast<double>(gain));
    if (peak > 0 && !request.quiet) {
        std::fprintf(stderr,
                     "gridwhirl: note: at %.1f LUFS the sound of %s peaks at %+.1f dBTP and will clip there; a lower "
                     "--loudness keeps it whole\n",
                     *request.delivery.loudness, name.c_str(), peak);
    }
    return gain;
}

// The rate each chunk is held to: --bitrate as given, --max-size the share
// of its bytes the video may take; 0 (constant quality) without either.
template <typename Tags>
int64_t VideoBitrate(const RenderRequest& request, const FramePlan& plan, const Encoding& encoding, const Tags& tags) {
    const int64_t least = MinimumVideoBitrate(request.width, request.height, plan.fps.PerSecond());
    if (request.delivery.videoBitrate) {
        if (*request.delivery.videoBitrate < least) {
            throw UsageError("--bitrate " + std::to_string(*request.delivery.videoBitrate) + ": " +
                             std::to_string(request.width) + "x" + std::to_string(request.height) +
                             " video needs at least " + std::to_string(least) + " bits per second");
        }
        return *request.delivery.videoBitrate;
    }
    if (!request.delivery.maxSize) return 0;
    SizeBudget budget;
    budget.maxBytes = *request.delivery.maxSize;
    budget.videoFrames = plan.frameCount;
    budget.seconds = static_cast<double>(plan.frameCount) / plan.fps.PerSecond();
    budget.width = request.width;
    budget.height = request.height;
    budget.fps = plan.fps.PerSecond();
    budget.audioBitrate = encoding.audioBitrate;
    budget.sampleRate = plan.sampleRate;
    budget.coverBytes = tags().coverBytes;
    return VideoBitrateForSize(budget, "--max-size " + request.delivery.maxSizeText);
}

// A click is applied before the first frame at or after its time: one after
// the last frame would silently do nothing.
void CheckClicksFallInTheSpan(const RenderRequest& request, const FramePlan& plan) {
    const int64_t lastMs = plan.TimestampMs(plan.frameCount - 1);
    for (const Click& click : request.clicks) {
        if (click.seconds * 1000 <= static_cast<double>(lastMs)) continue;
        char text[160];
        std::snprintf(text, sizeof text, "--click %.6g:%d,%d comes after the last rendered frame (at %.3f s)",
                      click.seconds, click.x, click.y, static_cast<double>(lastMs) / 1000);
        throw HostError(text);
    }
}

// What a composition takes from the music: the title and artist tags (the
// file's name when it has no title) and its embedded picture, asked for
// only when the options will draw them.
MusicFacts MusicFactsFor(const RenderRequest& request, const std::shared_future<MusicTags>& musicTags) {
    MusicFacts facts;
    const ComposeOptions& compose = request.compose;
    if (!compose.layout || request.input.empty()) return facts;
    if (!compose.noText && musicTags.valid()) {
        for (const auto& [name, value] : musicTags.get().tags) {
            if (name == "title") facts.title = value;
            if (name == "artist") facts.artist = value;
        }
        if (facts.title.empty()) facts.title = request.input.stem().string();
    }
    // ffprobe has said whether there is a picture; without one, no ffmpeg runs.
    const bool hasCover = !musicTags.valid() || musicTags.get().coverStream.has_value();
    if (compose.cover.empty() && hasCover) facts.cover = ExtractCoverArt(request.input);
    return facts;
}

// The composition, when the options ask for one: prepared (and every image
// and text checked) before any frame, the plug-in's frame within the limits.
std::shared_ptr<const Composition> PrepareComposition(const RenderRequest& request,
                                                      const std::shared_future<MusicTags>& musicTags) {
    if (!Composes(request.compose)) return nullptr;
    auto composition = std::make_shared<const Composition>(
        Composition::Prepare(request.compose, request.width, request.height, MusicFactsFor(request, musicTags)));
    const int64_t pixels = static_cast<int64_t>(composition->LandscapeWidth()) * composition->LandscapeHeight();
    if (composition->LandscapeWidth() > kMaxPluginFrameSide || composition->LandscapeHeight() > kMaxPluginFrameSide ||
        pixels > kMaxPluginFramePixels) {
        throw UsageError("--supersample " + std::to_string(request.compose.supersample) + " at " +
                         std::to_string(request.width) + "x" + std::to_string(request.height) + " would draw " +
                         std::to_string(composition->LandscapeWidth()) + "x" +
                         std::to_string(composition->LandscapeHeight()) +
                         " frames; the most the plug-in is given is 7680x4320");
    }
    return composition;
}

// A thumbnail is a second output, refused as the first is: an existing
// file unless -y, a missing folder, or the render's own output.
void CheckThumbnail(const RenderRequest& request) {
    if (request.thumbnail.empty()) return;
    CheckOutputFolder(request.thumbnail);
    std::error_code error;
    if (std::filesystem::equivalent(request.thumbnail, request.output, error) || request.thumbnail == request.output) {
        throw UsageError("--thumbnail " + request.thumbnail.string() + " names the render's own output");
    }
    if (!request.overwrite && std::filesystem::exists(std::filesystem::symlink_status(request.thumbnail, error))) {
        throw UsageError(request.thumbnail.string() + " already exists; add -y (or --force) to replace it");
    }
}

// The frame of the plan a thumbnail shows: at --thumbnail-at, or a third
// of the way in, when the landscape has long formed.
std::optional<int64_t> ThumbnailFrame(const RenderRequest& request, const FramePlan& plan) {
    if (request.thumbnail.empty()) return std::nullopt;
    const double at = request.thumbnailAt.value_or(static_cast<double>(plan.TimestampMs(plan.frameCount / 3)) / 1000);
    const std::optional<int64_t> frame = FrameAt(plan, at);
    if (!frame) {
        char text[96];
        std::snprintf(text, sizeof text, "--thumbnail-at %.6g s lies outside the rendered span of the music", at);
        throw UsageError(text);
    }
    return frame;
}

void WriteThumbnail(const RenderRequest& request, const Composition* composition, std::vector<uint32_t> picture) {
    if (composition) {
        std::vector<uint32_t> frame;
        Composition::Scratch scratch;
        composition->Compose(picture.data(), frame, scratch);
        picture = std::move(frame);
    }
    std::vector<uint8_t> jpeg;
    EncodeJpeg(picture.data(), request.width, request.height, kThumbnailQuality, jpeg);
    PendingFile file(request.thumbnail);
    file.Write(jpeg);
    file.Commit();
}

}  // namespace

// Checked before any work, so that a render never fails at its end, with
// some of the names already replaced. The music is read while the output is
// written, and the output replaces what its name held: the two must not be
// one file, under whatever name leads to it, whatever -y says. A folder
// cannot be replaced by a frame, and without -y no frame of a sequence
// replaces a file.
void CheckOutputNames(const RenderRequest& request, int64_t frameCount,
                      const std::vector<std::filesystem::path>& music) {
    ForEachOutputName(ReadOutputName(request.output), frameCount, [&](const std::filesystem::path& name) {
        std::error_code error;
        const auto status = std::filesystem::symlink_status(name, error);
        if (!std::filesystem::exists(status)) return;
        if (std::filesystem::is_directory(name, error)) throw HostError("cannot write " + name.string() + ": it is a folder");
        for (const std::filesystem::path& input : music) {
            if (input.empty() || !SameFile(name, input)) continue;
            throw HostError("cannot write " + name.string() + ": it is the music file " + input.string() +
                            " being rendered; name another output");
        }
        if (!request.overwrite) throw UsageError(name.string() + " already exists; add -y (or --force) to replace it");
    });
}

void RemoveLeftoversOfKilledRenders(const std::filesystem::path& folder, bool quiet) {
    for (const std::string& name : RemoveLeftovers(folder)) {
        if (quiet) continue;
        std::fprintf(stderr, "gridwhirl: removed %s, left in %s by a render that was killed\n", name.c_str(),
                     folder.c_str());
    }
}

// All but the installed encoders, which take an ffmpeg of their own.
Encoding CheckRequestAndOutput(const RenderRequest& request, const OutputName& output) {
    const OutputKind kind = output.kind;
    CheckRequest(request, kind);
    Encoding encoding;
    if (kind == OutputKind::Video) encoding = ChooseEncoding(request.encoding, request.output);
    CheckOutputFolder(request.output);
    CheckNotThere(request, output);
    CheckThumbnail(request);
    return encoding;
}

Encoding CheckBeforeRendering(const RenderRequest& request) {
    const OutputName output = ReadOutputName(request.output);
    const Encoding encoding = CheckRequestAndOutput(request, output);
    if (output.kind == OutputKind::Video) CheckEncodersInstalled(encoding);
    return encoding;
}

void RenderToFile(const RenderRequest& request, const SourceOpener& openSource, const ProgressReport& report) {
    const OutputName output = ReadOutputName(request.output);
    const OutputKind kind = output.kind;
    // Nothing, not even the tag reader, opens a pipe or a device that might
    // never answer.
    if (!request.input.empty()) CheckMusicFile(request.input);
    // Until the frames start, a Ctrl-C or a kill ends us at once, the
    // children killed and reaped and their files removed: a damaged file
    // can hang a decoder, and nothing would look at a flag. From the first
    // frame on they stop the render cleanly. Either way a write to a child
    // that already quit fails as an error rather than killing us with
    // SIGPIPE and leaving its file behind.
    const std::atomic<bool>& interrupted = InstallInterruptHandlers();
    // ffprobe takes a tenth of a second to read the tags: meanwhile the
    // checks run, the plug-in loads and the first frames are drawn (a
    // video's tags are wanted only by its final join).
    std::shared_future<MusicTags> musicTags;
    // A layout draws the music's title and its picture.
    if ((kind == OutputKind::Video || request.compose.layout) && !request.input.empty()) {
        musicTags = std::async(std::launch::async, ReadMusicTags, request.input);
    }
    Encoding encoding = CheckRequestAndOutput(request, output);
    // So does the encoder check, beside the first frames: an encoder that is
    // missing fails its own ffmpeg too, and the check's message (naming the
    // codecs this ffmpeg has) is the one given, before anything is written.
    std::shared_future<void> encodersChecked;
    if (kind == OutputKind::Video) encodersChecked = std::async(std::launch::async, CheckEncodersInstalled, encoding);
    std::optional<MusicTags> tags;
    const auto musicTagsNow = [&]() -> const MusicTags& {
        if (!tags) tags = musicTags.valid() ? musicTags.get() : MusicTags();
        return *tags;
    };
    const std::shared_ptr<const Composition> composition = PrepareComposition(request, musicTags);

    std::unique_ptr<StereoSource> audio = openSource();
    FramePlan plan = PlanFrames(audio->SampleRate(), audio->FrameCount(), request.fps, request.start, request.duration);
    CheckFadesFitTheSpan(request, plan);
    const Fade pictureFade = FadeOver(request.delivery, plan.frameCount, plan.fps.PerSecond());
    if (kind == OutputKind::SinglePng) {
        const double at = request.at.value_or(request.start);
        const std::optional<int64_t> frame = FrameAt(plan, at);
        if (!frame) {
            char text[64];
            std::snprintf(text, sizeof text, "--at %.6g s", at);
            throw HostError(std::string(text) + " lies outside the rendered span of the music");
        }
        plan.frameCount = *frame + 1;
    }
    CheckClicksFallInTheSpan(request, plan);
    CheckOutputNames(request, plan.frameCount, {request.input});
    RemoveLeftoversOfKilledRenders(output.folder, request.quiet);
    const std::optional<int64_t> thumbnailFrame = ThumbnailFrame(request, plan);
    if (kind == OutputKind::Video) encoding.videoBitrate = VideoBitrate(request, plan, encoding, musicTagsNow);
    const float soundGain = SoundGain(request, plan, openSource);

    PluginHost plugin = PluginHost::Load(ChoosePluginPath(request.plugin));
    LoadRenderSettings(plugin, request);
    plugin.Start();

    std::unique_ptr<FrameSink> sink = MakeSink(request, output, encoding, plan, openSource, musicTags, encodersChecked, soundGain);
    std::vector<Click> clicks = request.clicks;
    if (composition) {
        for (Click& click : clicks) composition->ToLandscape(click.x, click.y);
    }
    AnalyserOptions analyser = request.analyser;
    if (request.fitRange) {
        analyser = FitDecibelRange(*openSource(), request.fps.PerSecond(), request.analyser, UsableCores());
        if (!request.quiet) {
            std::fprintf(stderr, "gridwhirl: spectrum range fitted to the music: %.1f to %.1f dB\n", analyser.minDb,
                         analyser.maxDb);
        }
    }
    // The frames get the cores the encoding leaves idle, and on a machine of
    // many cores a worker for every four even while the encoders fill it:
    // the drawing thread is the one stage every encoder waits on, and with
    // cheap encoder settings it, not they, sets the pace (a 720p frame took
    // it about 1 ms, 15 cores' encoders about 0.8 ms). On a few cores the
    // encoders are the bound and workers would only take their time.
    // A supersampled frame is four times the pixels, drawn and brought
    // down on the plug-in's one thread: alone it would hold the render back
    // while the encoders wait, so it shares a few cores with them on any
    // machine.
    const int sharedWorkers = composition && request.compose.supersample > 1
                                  ? std::min(kSupersampledFrameWorkers, UsableCores())
                                  : std::min(kSharedFrameWorkers, UsableCores() / kCoresPerSharedWorker);
    plugin.LendWorkers(std::max(1 + sink->FreeCores(), sharedWorkers));
    // A still shows the frames drawn up to it: it needs every one before it.
    ProgressBar progress(plan.frameCount, request.quiet || report);

    PipelineJob job;
    job.plugin = &plugin;
    job.width = composition ? composition->LandscapeWidth() : request.width;
    job.height = composition ? composition->LandscapeHeight() : request.height;
    job.plan = plan;
    job.prerollFrames = request.preroll ? PrerollFramesFor(plan) : 0;
    job.audio = audio.get();
    job.analyser = analyser;
    job.clicks = clicks;
    job.sink = sink.get();
    job.composition = composition.get();
    job.fade = pictureFade;
    job.stop = &interrupted;
    // The count shows once a stop would leave the frames written so far.
    std::atomic<bool> stopsCleanly{false};
    job.progress = [&](int64_t written) {
        if (!stopsCleanly.load()) return;
        if (report) report(written);
        if (kind != OutputKind::SinglePng) progress.Update(written);
    };
    std::vector<uint32_t> thumbnail;
    if (thumbnailFrame) {
        job.watch = [&](int64_t frame, const uint32_t* picture) {
            if (frame == *thumbnailFrame) thumbnail.assign(picture, picture + static_cast<size_t>(job.width) * job.height);
        };
    }
    if (kind == OutputKind::SinglePng) {
        job.drawn = [&](int64_t drawn) {
            if (stopsCleanly.load()) progress.Update(drawn);
        };
    }
    const PipelineResult result = [&] {
        // A request to stop ends the run at once, as before the frames,
        // until the tag reader and the encoder check have answered (the
        // first frames are drawn and encoded meanwhile): a reader that never
        // answers must not hold up a render that stops cleanly.
        std::optional<PolledStop> polled;
        std::thread answered([&] {
            if (musicTags.valid()) musicTags.wait();
            if (encodersChecked.valid()) encodersChecked.wait();
            polled.emplace();
            stopsCleanly.store(true);
        });
        const auto ended = [&] { answered.join(); };
        try {
            PipelineResult done = RunFramePipeline(job);
            ended();
            return done;
        } catch (...) {
            ended();
            if (encodersChecked.valid()) encodersChecked.get();  // a missing encoder is the cause to name
            throw;
        }
    }();
    progress.Finish();
    plugin.Stop();
    if (!thumbnail.empty()) WriteThumbnail(request, composition.get(), std::move(thumbnail));

    if (result.stoppedEarly) {
        throw Interrupted("interrupted: " + request.output.string() +
                          (result.framesWritten > 0 && kind != OutputKind::SinglePng
                               ? " holds the first " + std::to_string(result.framesWritten) + " of " +
                                     std::to_string(plan.frameCount) + " frames"
                               : " was not written"));
    }
    if (request.quiet) return;
    if (thumbnailFrame) {
        std::fprintf(stderr, "gridwhirl: wrote %s (the frame at %.3f s)\n", request.thumbnail.c_str(),
                     static_cast<double>(plan.TimestampMs(*thumbnailFrame)) / 1000);
    }
    const int64_t last = plan.frameCount - 1;
    if (kind == OutputKind::SinglePng) {
        std::fprintf(stderr, "gridwhirl: wrote %s (the frame at %.3f s)\n", request.output.c_str(),
                     static_cast<double>(plan.TimestampMs(last)) / 1000);
    } else {
        std::fprintf(stderr, "gridwhirl: wrote %s (%lld frames, %.2f s)\n", request.output.c_str(),
                     static_cast<long long>(plan.frameCount), static_cast<double>(plan.frameCount) / plan.fps.PerSecond());
    }
}
