// Arbitrary bytes as the plug-in module that the host is asked to load:
// PluginHost::Load must refuse every one with a HostError that names the
// file, and hold nothing afterwards.
//
// Only files that are not ELF objects are handed to it. For those the
// loader's own checks and the dynamic linker's first look at the header are
// all that run. An ELF object is different: once the dynamic linker accepts
// its headers it maps the file and runs its initialisers, which is code out
// of the input; no loader can check its way around that, so such inputs are
// left out rather than executed.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "host/system/host_error.h"
#include "host/system/plugin_host.h"

namespace {

constexpr char kElfMagic[] = {0x7F, 'E', 'L', 'F'};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size >= sizeof kElfMagic && std::memcmp(data, kElfMagic, sizeof kElfMagic) == 0) return 0;
    const std::filesystem::path path = ScratchFolder() / "plugin.svp";
    WriteFile(path, std::string_view(reinterpret_cast<const char*>(data), size));
    bool loaded = false;
    try {
        PluginHost::Load(path);
        loaded = true;
    } catch (const HostError& error) {
        Require(std::string(error.what()).find(path.string()) != std::string::npos,
                "the error message does not name the file");
    }
    Require(!loaded, "a file that is not an ELF object loaded as a plug-in");
    return 0;
}
