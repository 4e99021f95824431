// What can be known about a GPU without asking OpenGL, which takes a hidden
// window and 30-165 ms of a software driver's start-up to answer:
//   ReadGpuClues   the environment's and the device folder's clues
//   GpuRuledOut    whether they already say that no GPU would draw a window
#pragma once

#include <string_view>

struct GpuClues {
    // Mesa's LIBGL_ALWAYS_SOFTWARE, empty when unset: a true value makes
    // every OpenGL context a software one.
    std::string_view alwaysSoftware;
    // Whether the machine shows a GPU device to this process (a DRM node
    // under /dev/dri, or the proprietary NVIDIA driver's control device).
    // Without one, OpenGL can only draw in software.
    bool gpuDevice = false;
};

GpuClues ReadGpuClues();
bool GpuRuledOut(const GpuClues& clues);
