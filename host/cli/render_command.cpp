// gridwhirl render INPUT... -o OUTPUT [options]: music files to videos or PNGs,
// one file, an album or a whole library (shared out between jobs with --shard).
#include <cstdio>
#include <memory>
#include <vector>

#include "host/render/album.h"
#include "host/cli/commands.h"
#include "host/music/music_file.h"
#include "host/music/music_library.h"
#include "host/system/quiet_stderr.h"
#include "host/cli/render_options.h"

namespace {

// The options that make a render one of many tracks rather than one file.
struct LibraryCommandLine {
    std::vector<std::filesystem::path> inputs;
    std::string list;   // --from
    std::string shard;  // --shard K/N
    bool recursive = false;
    AlbumOptions album;
    std::string report;

    // True when any option is given that only the album path handles. Even a single file then goes
    // through AlbumTracks and RenderAlbum, for instance when --report is typed.
    bool NamesALibrary() const {
        return !list.empty() || !shard.empty() || recursive || album.skipExisting || !report.empty();
    }
};

// The options write into library by reference, so it must live until parsing is over;
// AddRenderCommand sees to that by sharing it with its callback.
void AddLibraryOptions(CLI::App& command, LibraryCommandLine& library) {
    command.add_flag("-r,--recursive", library.recursive,
                      "a folder's music files in its subfolders too; their videos go in the same subfolders of -o");
    command.add_option("--from", library.list,
                        "the music files listed in LIST, one path a line (- for standard input)");
    command.add_option("--shard", library.shard,
                        "render only every N-th track from the K-th (K/N, K from 0), so N jobs share a library");
    command.add_flag("--skip-existing", library.album.skipExisting,
                      "keep an output that is already a whole video and count its track as done");
    command.add_option("--report", library.report,
                        "append one JSON line per track (input, output, status, seconds, frames, error) to FILE");
}

}  // namespace

void AddRenderCommand(CLI::App& app) {
    auto* command = app.add_subcommand(
        "render", "render music files to videos (.mp4 .mkv .mov .webm) or PNG frames");
    // These three are shared with the callback, which runs after this function has returned and
    // reads what the options wrote into them.
    auto line = std::make_shared<RenderCommandLine>();
    auto library = std::make_shared<LibraryCommandLine>();
    auto output = std::make_shared<std::string>();
    // Not marked as required, because --from can supply the music instead. The callback checks
    // that at least one of the two was given.
    command->add_option("INPUT", library->inputs,
                        "music files: WAV, FLAC, Ogg Vorbis, Opus, MP3, M4A/AAC, or any file with a sound track "
                        "ffmpeg reads; or folders of them");
    command->add_option("-o,--output", *output,
                        "output: NAME.mp4 (.mkv .mov .webm), NAME.png or NAME%04d.png; for several music files "
                        "a FOLDER/ or a template such as videos/{name}.webm")
        ->required();
    AddRenderOptions(*command, *line);
    AddLibraryOptions(*command, *library);
    command->callback([line, library, output] {
        if (library->inputs.empty() && library->list.empty()) {
            throw UsageError("render: name a music file, a folder of them, or a list with --from");
        }
        RenderRequest request = ToRenderRequest(*line);
        const Shard shard = library->shard.empty() ? Shard{} : ParseShard(library->shard);
        // The list stays unset unless --from was typed, so an empty text is never passed on as a
        // list to read.
        MusicSources sources{library->inputs, std::nullopt, library->recursive};
        if (!library->list.empty()) sources.list = library->list;
        std::error_code error;
        // A path that does not exist counts as a file here, since the error_code form of
        // is_directory returns false instead of throwing.
        const bool oneFile = library->inputs.size() == 1 && library->list.empty() &&
                             !std::filesystem::is_directory(library->inputs.front(), error);
        // "a.flac -o a.mp4" takes this short way, while the same file with -o videos/ or with
        // --skip-existing goes on to the album code below.
        if (oneFile && !library->NamesALibrary() && !NamesSeveralOutputs(*output)) {
            const std::filesystem::path music = library->inputs.front();
            request.output = *output;
            request.input = music;
            // Named so that it lasts until the block ends, after the render; an unnamed temporary
            // would be destroyed before RenderToFile began.
            const QuietStandardError silence(request.quiet);
            // The return type is spelled out so that what OpenMusic returns is converted to the
            // base class pointer that the render expects.
            RenderToFile(request, [music]() -> std::unique_ptr<StereoSource> { return OpenMusic(music); });
            return;
        }
        // Tested before the music is gathered, so the mistake is reported without searching any
        // folders. A single file can get here too, when a library option was typed, which is why
        // the message has two wordings.
        if (!request.thumbnail.empty()) {
            throw UsageError("--thumbnail names one file: it takes one music file, not " +
                             std::string(library->NamesALibrary() ? "a library" : "several"));
        }
        // Every track of the library is given its output before the shard is
        // taken, so two jobs' shares can never collide.
        const std::vector<AlbumTrack> all = AlbumTracks(GatherMusic(sources), *output);
        const std::vector<AlbumTrack> share = TakeShard(all, shard);
        // A copy takes the report path, so the album's report is set only when --report was typed.
        AlbumOptions album = library->album;
        if (!library->report.empty()) album.report = library->report;
        // An empty share is a normal end, not a fault: when 3 tracks are split between 4 jobs, one
        // job has nothing to do and should still succeed. The number printed is that of the whole
        // library.
        if (share.empty()) {
            if (!request.quiet) std::fprintf(stderr, "gridwhirl: shard %s has no tracks of the %zu\n", library->shard.c_str(), all.size());
            return;
        }
        RenderAlbum(request, share, album);
    });
}
