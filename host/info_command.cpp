// gridwhirl info PLUGIN: what a plug-in module says about itself.
#include <cstdio>
#include <memory>

#include "host/commands.h"
#include "host/plugin_host.h"

// Registers the info subcommand; its callback loads the chosen module through PluginHost and
// prints the path and descriptor fields, so nothing is loaded unless the subcommand is given. The
// path sits in a shared_ptr because parsing fills it after this function has returned, and the
// callback's copy keeps it alive until then.
void AddInfoCommand(CLI::App& app) {
    auto* command = app.add_subcommand("info", "load a plug-in and print its descriptor");
    auto plugin = std::make_shared<std::filesystem::path>();
    command->add_option("PLUGIN", *plugin, "the plug-in module (.svp); default: the one beside gridwhirl");
    command->callback([plugin] {
        const PluginHost host = PluginHost::Load(ChoosePluginPath(*plugin));
        const PluginDescriptor& d = host.Descriptor();
        std::printf("file:        %s\n", host.Path().c_str());
        std::printf("name:        %s\n", d.moduleName);
        std::printf("version:     %u\n", d.version);
        std::printf("data flags:  %u%s\n", d.dataFlags, d.dataFlags == kPluginDataFlags ? " (timestamp and spectrum)" : "");
        std::printf("reserved:    %u %u\n", d.reserved0, d.reserved1);
        std::printf("entry points: VisStart VisRender VisSaveSettings VisLoadSettings VisStop VisClick\n");
    });
}
