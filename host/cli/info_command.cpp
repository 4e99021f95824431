// gridwhirl info PLUGIN: what a plug-in module says about itself.
#include <cstdio>
#include <memory>

#include "gridwhirl_build_info.h"
#include "host/cli/commands.h"
#include "host/system/plugin_host.h"

void AddInfoCommand(CLI::App& app) {
    auto* command = app.add_subcommand("info", "load a plug-in and print its descriptor");
    // The callback holds a share of this path, which keeps it alive until parsing fills it in. It
    // stays empty when PLUGIN is left out, and ChoosePluginPath then picks the default.
    auto plugin = std::make_shared<std::filesystem::path>();
    command->add_option("PLUGIN", *plugin, "the plug-in module (.svp); default: the one gridwhirl loads without --plugin");
    command->callback([plugin] {
        const PluginHost host = PluginHost::Load(ChoosePluginPath(*plugin));
        // A reference obtained from host, which must therefore outlive the printing below.
        const PluginDescriptor& d = host.Descriptor();
        std::error_code error;
        const std::filesystem::path file = std::filesystem::absolute(host.Path(), error);
        // If no absolute path can be formed, the path as loaded is printed instead of failing the
        // command.
        std::printf("file:        %s\n", (error ? host.Path() : file).c_str());
        std::printf("name:        %s\n", d.moduleName);
        std::printf("version:     %u\n", d.version);
        // The explanation is added only when the flags equal kPluginDataFlags exactly; other
        // values are printed as a bare number.
        std::printf("data flags:  %u%s\n", d.dataFlags, d.dataFlags == kPluginDataFlags ? " (timestamp and spectrum)" : "");
        std::printf("reserved:    %u %u\n", d.reserved0, d.reserved1);
        std::printf("entry points: VisStart VisRender VisSaveSettings VisLoadSettings VisStop VisClick\n");
        std::printf("host:        gridwhirl %s\n", GRIDWHIRL_VERSION);
    });
}
