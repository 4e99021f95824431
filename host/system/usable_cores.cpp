#include "host/system/usable_cores.h"

#include <sched.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <string_view>
#include <thread>

namespace {

// Inside a Slurm job the task is granted SLURM_CPUS_PER_TASK processors,
// which its affinity mask need not show (a cluster without CPU binding).
int GrantedBySlurm() {
    if (std::getenv("SLURM_JOB_ID") == nullptr) return 0;
    const char* text = std::getenv("SLURM_CPUS_PER_TASK");
    if (text == nullptr) return 0;
    const std::string_view digits(text);
    int count = 0;
    const auto [stop, error] = std::from_chars(digits.data(), digits.data() + digits.size(), count);
    return error == std::errc() && stop == digits.data() + digits.size() && count > 0 ? count : 0;
}

}  // namespace

int UsableCores() {
    int cores = 0;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        cores = std::max(1, CPU_COUNT(&set));
    } else {
        cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    }
    const int granted = GrantedBySlurm();
    return granted > 0 ? std::min(cores, granted) : cores;
}
