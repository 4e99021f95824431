// gridwhirl render INPUT... -o OUTPUT [options]: music files to videos or PNGs.
#include <memory>
#include <vector>

#include "host/album.h"
#include "host/commands.h"
#include "host/music_file.h"
#include "host/render_options.h"

// Wires the command to storage that outlives this function: CLI11 keeps pointers into the three
// shared objects and fills them while parsing, and the callback holds its own shared copies to
// read them afterwards.
void AddRenderCommand(CLI::App& app) {
    auto* command = app.add_subcommand(
        "render", "render music files to videos (.mp4 .mkv .mov .webm) or PNG frames");
    auto line = std::make_shared<RenderCommandLine>();
    auto inputs = std::make_shared<std::vector<std::filesystem::path>>();
    auto output = std::make_shared<std::string>();
    command->add_option("INPUT", *inputs, "music files: WAV, FLAC, Ogg Vorbis, Opus, MP3, M4A/AAC, or any file with a sound track ffmpeg reads; a folder stands for the music files in it, as an album")->required();
    command->add_option("-o,--output", *output,
                        "output: NAME.mp4 (.mkv .mov .webm), NAME.png or NAME%04d.png; for several music files "
                        "a FOLDER/ or a template such as videos/{name}.webm")
        ->required();
    AddRenderOptions(*command, *line);
    command->callback([line, inputs, output] {
        RenderRequest request = ToRenderRequest(*line);
        const std::vector<std::filesystem::path> music = MusicFiles(*inputs);
        // One file still goes the album way when the output names several, as a folder or a
        // template does, because only AlbumTracks turns such an output into real file names.
        if (music.size() > 1 || NamesSeveralOutputs(*output)) {
            RenderAlbum(request, AlbumTracks(music, *output));
            return;
        }
        const std::filesystem::path file = music.front();
        request.output = *output;
        request.input = file;
        // The opener keeps its own copy of the path, since each call must open the music again
        // from the start.
        RenderToFile(request, [file]() -> std::unique_ptr<StereoSource> { return OpenMusic(file); });
    });
}
