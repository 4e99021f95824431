// gridwhirl render INPUT... -o OUTPUT [options]: music files to videos or PNGs.
#include <memory>
#include <vector>

#include "host/render/album.h"
#include "host/cli/commands.h"
#include "host/music/music_file.h"
#include "host/cli/render_options.h"

void AddRenderCommand(CLI::App& app) {
    auto* command = app.add_subcommand(
        "render", "render music files to videos (.mp4 .mkv .mov .webm) or PNG frames");
    auto line = std::make_shared<RenderCommandLine>();
    auto inputs = std::make_shared<std::vector<std::filesystem::path>>();
    auto output = std::make_shared<std::string>();
    command->add_option("INPUT", *inputs, "music files: WAV, FLAC, Ogg Vorbis, Opus, MP3, M4A/AAC, or any file with a sound track ffmpeg reads")->required();
    command->add_option("-o,--output", *output,
                        "output: NAME.mp4 (.mkv .mov .webm), NAME.png or NAME%04d.png; for several music files "
                        "a FOLDER/ or a template such as videos/{name}.webm")
        ->required();
    AddRenderOptions(*command, *line);
    command->callback([line, inputs, output] {
        RenderRequest request = ToRenderRequest(*line);
        if (inputs->size() > 1 || NamesSeveralOutputs(*output)) {
            RenderAlbum(request, AlbumTracks(*inputs, *output));
            return;
        }
        const std::filesystem::path music = inputs->front();
        request.output = *output;
        request.input = music;
        RenderToFile(request, [music]() -> std::unique_ptr<StereoSource> { return OpenMusic(music); });
    });
}
