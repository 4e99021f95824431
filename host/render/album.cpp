#include "host/render/album.h"

#include <chrono>
#include <set>

#include "host/system/folder_of.h"
#include "host/system/host_error.h"
#include "host/output/video/video_check.h"
#include "host/music/music_file.h"
#include "host/output/png_sink.h"
#include "host/render/progress_bar.h"
#include "host/render/render_report.h"
#include "host/system/interrupt.h"
#include "host/system/quiet_stderr.h"

namespace {

constexpr const char* kNameField = "{name}";
constexpr const char* kFolderExtension = ".mp4";

std::string Replace(std::string text, const std::string& field, const std::string& value) {
    for (size_t at = text.find(field); at != std::string::npos; at = text.find(field, at + value.size())) {
        text.replace(at, field.size(), value);
    }
    return text;
}

bool IsSequence(const std::string& output) {
    const std::filesystem::path path(output);
    if (path.extension() != ".png") return false;
    try {
        return FramePattern::Parse(path.filename().string()).has_value();
    } catch (const HostError&) {
        return false;  // the checks before the first track refuse it, with the reason
    }
}

int64_t PlannedFrames(const RenderRequest& request, const AlbumTrack& track) {
    try {
        const std::unique_ptr<SeekableSource> music = OpenMusic(track.music);
        return PlanFrames(music->SampleRate(), music->FrameCount(), request.fps, request.start, request.duration)
            .frameCount;
    } catch (const HostError&) {
        return 0;  // reported when the track's turn comes
    }
}

// Whether an output a render left is whole, so --skip-existing may keep it:
// the same look at the file as a render gives its own result before it
// replaces anything. Nothing when whole, else what is wrong.
std::optional<std::string> ExistingOutputFault(const std::filesystem::path& output) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(output, error))) {
        return std::string("not a regular file");
    }
    if (IsVideoExtension(output)) return VideoFileFault(output);
    if (std::filesystem::file_size(output, error) == 0 || error) return std::string("empty");
    return std::nullopt;
}

bool Exists(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

// The report takes every track's fate; a report that cannot be written is
// said once per track and changes nothing else.
void Report(const AlbumOptions& options, ProgressBar& progress, const ReportLine& line) {
    if (!options.report) return;
    if (const auto fault = AppendReportLine(*options.report, line)) {
        progress.Print("gridwhirl: could not add " + line.input.string() + " to the report " +
                       options.report->string() + ": " + *fault);
    }
}

}  // namespace

bool NamesSeveralOutputs(const std::string& output) {
    if (output.find(kNameField) != std::string::npos || output.ends_with('/')) return true;
    std::error_code error;
    return std::filesystem::is_directory(output, error);
}

std::vector<AlbumTrack> AlbumTracks(const std::vector<MusicInput>& music, const std::string& output) {
    if (!NamesSeveralOutputs(output)) {
        throw UsageError("-o " + output + ": " + std::to_string(music.size()) +
                         " music files need a folder (such as videos/) or a name template (such as "
                         "videos/{name}.mp4) to write to");
    }
    std::vector<AlbumTrack> tracks;
    std::set<std::filesystem::path> outputs;
    for (const MusicInput& input : music) {
        const std::filesystem::path& file = input.file;
        std::string name = file.stem().string();
        // A numbered PNG sequence reads % as its frame field.
        if (IsSequence(output)) name = Replace(name, "%", "%%");
        const std::filesystem::path target = output.find(kNameField) != std::string::npos
                                                 ? std::filesystem::path(Replace(output, kNameField, name))
                                                 : std::filesystem::path(output) / input.subfolder / (name + kFolderExtension);
        if (!outputs.insert(target.lexically_normal()).second) {
            throw UsageError("-o " + output + ": two music files would both be written to " + target.string());
        }
        const bool mirrored = !input.subfolder.empty() && output.find(kNameField) == std::string::npos;
        tracks.push_back({file, target, mirrored ? target.parent_path() : std::filesystem::path()});
    }
    return tracks;
}

void RenderAlbum(const RenderRequest& request, const std::vector<AlbumTrack>& tracks, const AlbumOptions& options) {
    // A stop between tracks, or while one is being checked, ends the album
    // at once, its children with it (see PolledStop).
    InstallInterruptHandlers();
    // A mistake in the options, music that is a pipe, a device or a folder,
    // or an output in the way stops the album before its first track, not
    // halfway through. (Music that is missing or empty fails at its turn, as
    // one bad file of a library should.) With --skip-existing an output that
    // is already whole is kept and counts as done.
    std::vector<std::filesystem::path> music;
    for (const AlbumTrack& track : tracks) {
        std::error_code error;
        const auto status = std::filesystem::status(track.music, error);
        if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) CheckMusicFile(track.music);
        music.push_back(track.music);
    }
    std::vector<bool> done(tracks.size(), false);
    std::vector<bool> checkNames(tracks.size(), false);
    for (size_t i = 0; i < tracks.size(); ++i) {
        RenderRequest checked = request;
        checked.output = tracks[i].output;
        if (!tracks[i].madeFolder.empty() && !Exists(tracks[i].madeFolder)) {
            // The subfolder is made when the track's turn comes: until then the
            // output cannot be there, and the folder it goes under is what
            // must take it.
            std::filesystem::path existing = tracks[i].madeFolder;
            while (!existing.empty() && existing != existing.parent_path() && !Exists(existing)) {
                existing = existing.parent_path();
            }
            checked.output = existing / tracks[i].output.filename();
            checked.overwrite = true;
            CheckBeforeRendering(checked);
            continue;
        }
        if (options.skipExisting && !request.overwrite && Exists(tracks[i].output)) {
            if (ReadOutputName(tracks[i].output).kind == OutputKind::PngSequence) {
                throw UsageError("--skip-existing keeps whole videos and single PNGs; " + tracks[i].output.string() +
                                 " is a PNG sequence");
            }
            if (const auto fault = ExistingOutputFault(tracks[i].output)) {
                throw UsageError(tracks[i].output.string() + " already exists but is not a whole video (" + *fault +
                                 "); add -y (or --force) to replace it");
            }
            done[i] = true;
            continue;
        }
        CheckBeforeRendering(checked);
        checkNames[i] = true;
    }
    std::vector<int64_t> frames;
    int64_t total = 0;
    {
        const QuietStandardError silence(request.quiet);
        for (size_t i = 0; i < tracks.size(); ++i) total += frames.emplace_back(done[i] ? 0 : PlannedFrames(request, tracks[i]));
    }
    // No track's output may be any track's music: a later track would read
    // what an earlier one wrote.
    for (size_t i = 0; i < tracks.size(); ++i) {
        if (!checkNames[i]) continue;
        RenderRequest checked = request;
        checked.output = tracks[i].output;
        CheckOutputNames(checked, frames[i], music);
    }
    std::set<std::filesystem::path> folders;
    for (const AlbumTrack& track : tracks) {
        const std::filesystem::path folder = FolderOf(track.output);
        if (std::filesystem::is_directory(folder) && folders.insert(folder.lexically_normal()).second) {
            RemoveLeftoversOfKilledRenders(folder, request.quiet);
        }
    }

    ProgressBar progress(total, request.quiet);
    std::vector<std::string> failed;
    int64_t before = 0;
    for (size_t i = 0; i < tracks.size(); ++i) {
        const AlbumTrack& track = tracks[i];
        progress.SetLabel(std::to_string(i + 1) + "/" + std::to_string(tracks.size()) + " " +
                          track.music.filename().string());
        ReportLine line{track.music, track.output, "rendered", 0, 0, {}};
        if (done[i]) {
            line.status = "skipped";
            if (!request.quiet) progress.Print("gridwhirl: kept " + track.output.string() + ", which is whole");
            Report(options, progress, line);
            continue;
        }
        RenderRequest one = request;
        one.output = track.output;
        one.quiet = true;
        one.input = track.music;
        const auto started = std::chrono::steady_clock::now();
        const auto elapsed = [&] {
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        };
        try {
            if (!track.madeFolder.empty()) {
                std::error_code error;
                std::filesystem::create_directories(track.madeFolder, error);
                if (error) throw HostError("cannot make the folder " + track.madeFolder.string() + ": " + error.message());
            }
            {
                const QuietStandardError silence(request.quiet);
                RenderToFile(
                    one, [&] { return std::unique_ptr<StereoSource>(OpenMusic(track.music)); },
                    [&](int64_t written) {
                        line.frames = written;
                        progress.Update(before + written);
                    });
            }
            if (!request.quiet) progress.Print("gridwhirl: wrote " + track.output.string());
        } catch (const Interrupted& stop) {
            line.status = "interrupted";
            line.seconds = elapsed();
            line.error = stop.what();
            Report(options, progress, line);
            progress.Finish();
            throw;
        } catch (const HostError& fault) {
            progress.Print(std::string("gridwhirl: ") + fault.what());
            failed.push_back(track.music.string());
            line.status = "failed";
            line.error = fault.what();
        }
        line.seconds = elapsed();
        Report(options, progress, line);
        before += frames[i];
        progress.Update(before);
    }
    progress.Finish();
    if (!failed.empty()) {
        std::string names;
        for (const std::string& name : failed) names += (names.empty() ? "" : ", ") + name;
        throw HostError(std::to_string(failed.size()) + " of " + std::to_string(tracks.size()) +
                        " music files failed: " + names);
    }
}
