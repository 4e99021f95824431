/*
 * Turns real samples into bin magnitudes through a KissFFT plan that is set up once per size and
 * reused together with its output buffer, so one RealFft must not run two transforms at once.
 */
#include "host/spectrum/real_fft.h"

#include <kissfft/kiss_fftr.h>

#include <cassert>
#include <cmath>
#include <vector>

#include "host/system/host_error.h"

struct RealFft::Plan {
    kiss_fftr_cfg config = nullptr;
    std::vector<kiss_fft_cpx> output;

    explicit Plan(int size)
        : config(kiss_fftr_alloc(size, 0, nullptr, nullptr)), output(static_cast<size_t>(size / 2 + 1)) {
        if (config == nullptr) throw HostError("cannot set up the spectrum FFT: out of memory");
    }
    ~Plan() { kiss_fftr_free(config); }
    Plan(const Plan&) = delete;
    Plan& operator=(const Plan&) = delete;
};

RealFft::RealFft(int size) : size_(size), plan_(std::make_unique<Plan>(size)) {}
// Defaulted here, where Plan is complete, because the unique_ptr has to know how to delete it.
RealFft::RealFft(RealFft&&) noexcept = default;
RealFft& RealFft::operator=(RealFft&&) noexcept = default;
RealFft::~RealFft() = default;

void RealFft::Magnitudes(std::span<const float> input, std::span<double> magnitudes) {
    assert(static_cast<int>(input.size()) == size_ && magnitudes.size() <= plan_->output.size());
    kiss_fftr(plan_->config, input.data(), plan_->output.data());
    // A span shorter than size / 2 + 1 gets just the lowest bins.
    for (size_t k = 0; k < magnitudes.size(); ++k) {
        const kiss_fft_cpx value = plan_->output[k];
        magnitudes[k] = std::hypot(static_cast<double>(value.r), static_cast<double>(value.i));
    }
}
