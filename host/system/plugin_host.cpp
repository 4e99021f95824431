// Loads a plug-in module through its one exported function and checks the
// descriptor before any entry point is called, so that a wrong file is an
// error message rather than a jump through a bad pointer.
#include "host/system/plugin_host.h"

#include <dlfcn.h>

#include <algorithm>
#include <string>
#include <system_error>
#include <utility>

#include "gridwhirl_build_info.h"
#include "host/system/host_error.h"

namespace {

struct EntryPoint {
    const char* name;
    bool (*present)(const PluginDescriptor&);
};

constexpr EntryPoint kEntryPoints[] = {
    {"VisStart", [](const PluginDescriptor& d) { return d.startFn != nullptr; }},
    {"VisRender", [](const PluginDescriptor& d) { return d.renderFn != nullptr; }},
    {"VisSaveSettings", [](const PluginDescriptor& d) { return d.saveSettingsFn != nullptr; }},
    {"VisLoadSettings", [](const PluginDescriptor& d) { return d.loadSettingsFn != nullptr; }},
    {"VisStop", [](const PluginDescriptor& d) { return d.stopFn != nullptr; }},
    {"VisClick", [](const PluginDescriptor& d) { return d.clickFn != nullptr; }},
};

[[noreturn]] void Fail(const std::filesystem::path& svp, const std::string& reason) {
    throw HostError("cannot load plug-in " + svp.string() + ": " + reason);
}

// Why the descriptor cannot be used, or an empty text when it can.
std::string DescriptorFault(const PluginDescriptor* descriptor) {
    if (descriptor == nullptr) return "QueryModule returned no descriptor";
    if (descriptor->version != kPluginInterfaceVersion) {
        return "descriptor version " + std::to_string(descriptor->version) + ", expected " +
               std::to_string(kPluginInterfaceVersion);
    }
    if (descriptor->moduleName == nullptr || descriptor->moduleName[0] == '\0') {
        return "descriptor has no module name";
    }
    for (const EntryPoint& entry : kEntryPoints) {
        if (!entry.present(*descriptor)) {
            return std::string("descriptor has a null ") + entry.name + " entry point";
        }
    }
    return {};
}

std::filesystem::path DefaultPluginPath() {
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    const std::filesystem::path folder = error ? std::filesystem::current_path() : executable.parent_path();
    // The build puts the plug-in beside the program; an install puts it in
    // the library folder, found relative to the program so that any prefix
    // works.
    const std::filesystem::path beside = folder / "gridwhirl.svp";
    if (std::filesystem::exists(beside, error)) return beside;
    return (folder / GRIDWHIRL_PLUGIN_DIR_FROM_BINDIR / "gridwhirl.svp").lexically_normal();
}

}  // namespace

PluginHost PluginHost::Load(const std::filesystem::path& svp) {
    std::error_code error;
    const auto status = std::filesystem::status(svp, error);
    if (!std::filesystem::exists(status)) Fail(svp, "no such file");
    if (!std::filesystem::is_regular_file(status)) Fail(svp, "not a regular file");

    // dlopen searches the library path for a bare name; a path with a slash
    // loads exactly the file the user named.
    std::string name = svp.string();
    if (name.find('/') == std::string::npos) name = "./" + name;
    void* module = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        const char* reason = dlerror();
        Fail(svp, std::string("not a loadable module (") + (reason ? reason : "unknown") + ")");
    }
    auto query = reinterpret_cast<QueryModuleFn>(dlsym(module, kQueryModuleSymbol));
    if (query == nullptr) {
        dlclose(module);
        Fail(svp, std::string("not a visualisation plug-in: it exports no ") + kQueryModuleSymbol);
    }
    const PluginDescriptor* descriptor = query();
    if (const std::string fault = DescriptorFault(descriptor); !fault.empty()) {
        dlclose(module);
        Fail(svp, fault);
    }
    return PluginHost(module, descriptor, svp);
}

PluginHost::PluginHost(void* module, const PluginDescriptor* descriptor, std::filesystem::path path)
    : module_(module), descriptor_(descriptor), path_(std::move(path)),
      setParallelFor_(reinterpret_cast<VisSetParallelForFn>(dlsym(module, kSetParallelForSymbol))) {}

PluginHost::PluginHost(PluginHost&& other) noexcept
    : module_(std::exchange(other.module_, nullptr)),
      descriptor_(std::exchange(other.descriptor_, nullptr)),
      path_(std::move(other.path_)),
      setParallelFor_(std::exchange(other.setParallelFor_, nullptr)),
      workers_(std::move(other.workers_)),
      lent_(std::exchange(other.lent_, false)) {}

PluginHost& PluginHost::operator=(PluginHost&& other) noexcept {
    if (this != &other) {
        Unload();
        module_ = std::exchange(other.module_, nullptr);
        descriptor_ = std::exchange(other.descriptor_, nullptr);
        path_ = std::move(other.path_);
        setParallelFor_ = std::exchange(other.setParallelFor_, nullptr);
        workers_ = std::move(other.workers_);
        lent_ = std::exchange(other.lent_, false);
    }
    return *this;
}

PluginHost::~PluginHost() { Unload(); }

void PluginHost::Unload() {
    EndWorkers();
    if (module_ != nullptr) dlclose(module_);
    module_ = nullptr;
}

void PluginHost::EndWorkers() {
    // Frames run on this object's thread, so none is in flight here.
    if (lent_) setParallelFor_(nullptr, nullptr);
    lent_ = false;
    workers_.reset();
}

void PluginHost::LendFor(int width, int height) {
    // Set or cleared between frames: the change holds from this frame on.
    const bool wanted = static_cast<int64_t>(width) * height >= kMinPixelsForWorkers;
    if (wanted == lent_) return;
    setParallelFor_(wanted ? &WorkerPool::Run : nullptr, wanted ? workers_.get() : nullptr);
    lent_ = wanted;
}

int PluginHost::LendWorkers(int workers, std::chrono::microseconds watch) {
    EndWorkers();
    if (setParallelFor_ == nullptr || workers < 2) return 1;
    workers_ = std::make_unique<WorkerPool>(std::min(workers, kMaxFrameWorkers), watch);
    return workers_->Workers();
}

void PluginHost::LoadSettings(const std::filesystem::path& ini) {
    descriptor_->loadSettingsFn(ini.c_str());
}

void PluginHost::Start() { descriptor_->startFn(); }

void PluginHost::Click(int x, int y) { descriptor_->clickFn(x, y); }

void PluginHost::Render(uint32_t* pixels, int width, int height, int pitch,
                        const AudioFrame& frame) {
    if (workers_) LendFor(width, height);
    descriptor_->renderFn(pixels, width, height, pitch, &frame);
}

void PluginHost::SaveSettings(const std::filesystem::path& ini) {
    descriptor_->saveSettingsFn(ini.c_str());
}

void PluginHost::Stop() { descriptor_->stopFn(); }

std::filesystem::path ChoosePluginPath(const std::filesystem::path& plugin) {
    return plugin.empty() ? DefaultPluginPath() : plugin;
}
