// gridwhirl render INPUT -o OUTPUT [options]: a music file to a video or PNGs.
#include <memory>

#include "host/music_file.h"
#include "host/commands.h"
#include "host/render_options.h"

void AddRenderCommand(CLI::App& app) {
    auto* command = app.add_subcommand("render", "render a music file to a video (.mp4) or PNG frames");
    auto line = std::make_shared<RenderCommandLine>();
    auto input = std::make_shared<std::filesystem::path>();
    command->add_option("INPUT", *input, "music file: WAV, FLAC, Ogg Vorbis, Opus, MP3, M4A/AAC, or any file with a sound track ffmpeg reads")->required();
    command->add_option("-o,--output", line->request.output, "output: NAME.mp4, NAME.png or NAME%04d.png")->required();
    AddRenderOptions(*command, *line);
    command->callback([line, input] {
        const RenderRequest request = ToRenderRequest(*line);
        const std::filesystem::path music = *input;
        RenderToFile(request, [music]() -> std::unique_ptr<StereoSource> { return OpenMusic(music); });
    });
}
