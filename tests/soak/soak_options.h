// How long the soak runs: a bounded number of frames by default, so that it
// fits in every test run, and as many as asked for by
//   soak_tests --frames=N [--seed=S]
// or by GRIDWHIRL_SOAK_FRAMES=N in the environment (for a run through ctest).
#pragma once

#include <cstdint>

struct SoakOptions {
    int64_t frames = 10000;
    uint32_t seed = 20240601;
};

// Filled by main before the tests run.
SoakOptions& SoakSettings();
