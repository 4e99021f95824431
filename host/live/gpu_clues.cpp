#include "host/live/gpu_clues.h"

#include <array>
#include <cstdlib>
#include <filesystem>

#include "host/system/lower_case.h"

namespace {

// Mesa reads the variable as a boolean; anything else leaves its default,
// which is the hardware driver.
constexpr std::array<std::string_view, 4> kTrue = {"1", "true", "y", "yes"};

constexpr std::array<const char*, 2> kGpuDevices = {"/dev/dri", "/dev/nvidiactl"};

}  // namespace

GpuClues ReadGpuClues() {
    GpuClues clues;
    if (const char* value = std::getenv("LIBGL_ALWAYS_SOFTWARE"); value != nullptr) clues.alwaysSoftware = value;
    std::error_code error;
    for (const char* device : kGpuDevices) {
        if (std::filesystem::exists(device, error)) clues.gpuDevice = true;
    }
    return clues;
}

bool GpuRuledOut(const GpuClues& clues) {
    if (!clues.gpuDevice) return true;
    const std::string value = LowerCase(clues.alwaysSoftware);
    for (const std::string_view word : kTrue) {
        if (value == word) return true;
    }
    return false;
}
