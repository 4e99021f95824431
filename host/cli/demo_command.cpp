// gridwhirl demo: the built-in piece rendered to a video in the current folder.
#include <memory>

#include "host/cli/commands.h"
#include "host/music/demo_music.h"
#include "host/cli/render_options.h"

void AddDemoCommand(CLI::App& app) {
    auto* command = app.add_subcommand("demo", "render the built-in demo music to gridwhirl-demo.mp4");
    // Shared because the callback runs during parsing, after this function has returned, and the
    // options write into this same object.
    auto line = std::make_shared<RenderCommandLine>();
    // Set before the option is added, so that capture_default_str shows it in the help.
    line->request.output = "gridwhirl-demo.mp4";
    command->add_option("-o,--output", line->request.output, "output: NAME.mp4 (.mkv .mov .webm), NAME.png or NAME%04d.png")
        ->capture_default_str();
    AddRenderOptions(*command, *line);
    command->callback([line] {
        RenderToFile(ToRenderRequest(*line), [] { return std::make_unique<DemoMusic>(); });
    });
}
