// The composition's inner loops are built twice: for the plain target and,
// on x86, for AVX2, which doubles the pixels a vector instruction takes.
// The choice is made at run time by a plain test of the processor, not by
// the loader's indirect functions, which run before a sanitizer is ready.
// Both builds do the same integer or float operations in the same order,
// so they give the same bytes.
//   GRIDWHIRL_COMPOSE_AVX2  marks the AVX2 build of a loop (everything it calls inlined)
//   HasAvx2                 whether this processor runs it
#pragma once

#if defined(__x86_64__) || defined(__i386__)
#define GRIDWHIRL_COMPOSE_AVX2 __attribute__((target("avx2"), flatten))
inline bool HasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#else
#define GRIDWHIRL_COMPOSE_AVX2 __attribute__((flatten))
inline bool HasAvx2() { return false; }
#endif
