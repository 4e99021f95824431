/*
 * Pairs each music file with an output path, then renders the pairs in order. AlbumTracks settles
 * the names and refuses collisions, and RenderAlbum takes its result through two passes. The first
 * pass checks every track and plans its frame count; the second renders, using those counts to
 * place each track on the shared progress bar. A HostError while rendering is noted and the next
 * track begins, but an interruption leaves at once.
 */
#include "host/album.h"

#include <set>

#include "host/host_error.h"
#include "host/interrupt.h"
#include "host/music_file.h"
#include "host/png_sink.h"
#include "host/progress_bar.h"

namespace {

constexpr const char* kNameField = "{name}";
constexpr const char* kFolderExtension = ".mp4";

// The search resumes after the inserted value, so a value that contains the field is not replaced
// again. Turning % into %% depends on this: "50%" becomes "50%%" and the search goes on from index
// 4, where it would otherwise never end. The field must not be empty, as it would match
// everywhere.
std::string Replace(std::string text, const std::string& field, const std::string& value) {
    for (size_t at = text.find(field); at != std::string::npos; at = text.find(field, at + value.size())) {
        text.replace(at, field.size(), value);
    }
    return text;
}

// Looks at the file name alone, so a % in a folder's name does not count. AlbumTracks passes the
// text of -o as typed, with {name} still in it.
bool IsSequence(const std::string& output) {
    const std::filesystem::path path(output);
    if (path.extension() != ".png") return false;
    try {
        return FramePattern::Parse(path.filename().string()).has_value();
    } catch (const HostError&) {
        return false;  // the checks before the first track refuse it, with the reason
    }
}

// Opens the music just to count and closes it again; the render opens it anew. A track that cannot
// be opened here adds 0 to the album's total.
int64_t PlannedFrames(const RenderRequest& request, const AlbumTrack& track) {
    try {
        const std::unique_ptr<SeekableSource> music = OpenMusic(track.music);
        return PlanFrames(music->SampleRate(), music->FrameCount(), request.fps, request.start, request.duration)
            .frameCount;
    } catch (const HostError&) {
        return 0;  // reported when the track's turn comes
    }
}

}  // namespace

bool NamesSeveralOutputs(const std::string& output) {
    if (output.find(kNameField) != std::string::npos || output.ends_with('/')) return true;
    std::error_code error;
    // The error_code form returns false for a missing path instead of throwing. A folder that does
    // not exist yet therefore needs its trailing slash to be taken as one.
    return std::filesystem::is_directory(output, error);
}

std::vector<AlbumTrack> AlbumTracks(const std::vector<std::filesystem::path>& music, const std::string& output) {
    if (!NamesSeveralOutputs(output)) {
        throw UsageError("-o " + output + ": " + std::to_string(music.size()) +
                         " music files need a folder (such as videos/) or a name template (such as "
                         "videos/{name}.mp4) to write to");
    }
    std::vector<AlbumTrack> tracks;
    std::set<std::filesystem::path> outputs;
    for (const std::filesystem::path& file : music) {
        std::string name = file.stem().string();
        // A numbered PNG sequence reads % as its frame field.
        if (IsSequence(output)) name = Replace(name, "%", "%%");
        const std::filesystem::path target = output.find(kNameField) != std::string::npos
                                                 ? std::filesystem::path(Replace(output, kNameField, name))
                                                 : std::filesystem::path(output) / (name + kFolderExtension);
        // Normalising makes "v/./a.mp4" and "v/a.mp4" the same entry, by text alone and without
        // touching the disk. Files that differ only in extension, such as a.flac and a.mp3, also
        // collide here, as both have the stem "a".
        if (!outputs.insert(target.lexically_normal()).second) {
            throw UsageError("-o " + output + ": two music files would both be written to " + target.string());
        }
        tracks.push_back({file, target});
    }
    return tracks;
}

void RenderAlbum(const RenderRequest& request, const std::vector<AlbumTrack>& tracks) {
    // A stop between tracks, or while one is being checked, ends the album
    // at once, its children with it (see PolledStop).
    InstallInterruptHandlers();
    // A mistake in the options, music that is not a file or an output in
    // the way stops the album before its first track, not halfway through.
    // No track's output may be any track's music: a later track would read
    // what an earlier one wrote.
    std::vector<std::filesystem::path> music;
    // The list has to be complete before the next loop, because each track's output is compared
    // with the music of all tracks, later ones included.
    for (const AlbumTrack& track : tracks) {
        CheckMusicFile(track.music);
        music.push_back(track.music);
    }
    std::vector<int64_t> frames;
    int64_t total = 0;
    for (const AlbumTrack& track : tracks) {
        RenderRequest checked = request;
        checked.output = track.output;
        CheckBeforeRendering(checked);
        // emplace_back returns the stored count, so frames stays in step with tracks by index
        // while the total grows.
        total += frames.emplace_back(PlannedFrames(request, track));
        CheckOutputNames(checked, frames.back(), music);
    }

    ProgressBar progress(total, request.quiet);
    std::vector<std::string> failed;
    int64_t before = 0;
    for (size_t i = 0; i < tracks.size(); ++i) {
        const AlbumTrack& track = tracks[i];
        progress.SetLabel(std::to_string(i + 1) + "/" + std::to_string(tracks.size()) + " " +
                          track.music.filename().string());
        // A fresh copy for each track keeps one track's paths out of the next. Only the copy is
        // made quiet; the album's bar and its messages still go by request.quiet.
        RenderRequest one = request;
        one.output = track.output;
        one.quiet = true;
        one.input = track.music;
        try {
            RenderToFile(
                one, [&] { return std::unique_ptr<StereoSource>(OpenMusic(track.music)); },
                [&](int64_t written) { progress.Update(before + written); });
            if (!request.quiet) progress.Print("gridwhirl: wrote " + track.output.string());
        } catch (const Interrupted&) {
            progress.Finish();
            throw;
        } catch (const HostError& fault) {
            progress.Print(std::string("gridwhirl: ") + fault.what());
            failed.push_back(track.music.string());
        }
        // The planned count is added even when the track failed, so the bar moves to where the
        // next one begins. With tracks of 300 and 200 frames, frame 50 of the second shows as 350
        // of 500 whatever became of the first.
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
