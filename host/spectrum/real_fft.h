// A real-input FFT of one size through KissFFT, for the spectrum analysers.
//   RealFft     set up a transform of `size` samples (even)
//   Magnitudes  windowed samples -> |X[k]| of the lowest bins
#pragma once

#include <memory>
#include <span>

class RealFft {
public:
    // Throws HostError when KissFFT cannot set the transform up.
    explicit RealFft(int size);
    RealFft(RealFft&&) noexcept;
    RealFft& operator=(RealFft&&) noexcept;
    ~RealFft();

    int Size() const { return size_; }
    // input: Size() samples; fills magnitudes[k] = |X[k]| for each k of
    // magnitudes, which holds at most Size() / 2 + 1 values.
    void Magnitudes(std::span<const float> input, std::span<double> magnitudes);

private:
    struct Plan;
    int size_;
    std::unique_ptr<Plan> plan_;
};
