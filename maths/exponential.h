// exp in double-double, for the power: t = k ln2/1024 + r with
// |r| <= ln2/2048, and exp t = 2^(k/1024) exp r, the power of two from a
// table and exp r from its series. A first attempt in plain doubles carries
// an error bound and answers whenever the bound shows its rounding is the
// exact value's; the rest go through double-double, where the error left
// before the final rounding is near 2^-88 of the result. The table comes from the compiler evaluating
// the series, not from written-in numbers. Inline, because the projection
// calls PowerFromLog for every point with a logarithm fixed at compile time.
//   PowerFromLog  base^y from NaturalLog(base) (maths/logarithm.h)
#pragma once

#include <cstdint>
#include <limits>

#include "maths/double_double.h"

namespace exp_detail {

inline constexpr int kTableBits = 5;
inline constexpr int kTableSize = 1 << kTableBits;
inline constexpr int kStepsPerOctave = kTableSize * kTableSize;  // 1024

// 2^(j/1024) for every j, each the product of one of 32 coarse and one of 32
// fine steps from the series, so that a call looks up one value.
struct PowersOfTwo {
    dd::Value steps[kStepsPerOctave];
};

inline constexpr PowersOfTwo kPowersOfTwo = [] {
    dd::Value coarse[kTableSize]{};  // 2^(j/32)
    dd::Value fine[kTableSize]{};    // 2^(j/1024)
    for (int j = 0; j < kTableSize; ++j) {
        coarse[j] = dd::ExpSeries(dd::Multiply(dd::kLn2, 1.0 / kTableSize * j));
        fine[j] = dd::ExpSeries(dd::Multiply(dd::kLn2, 1.0 / kStepsPerOctave * j));
    }
    PowersOfTwo table{};
    for (int j = 0; j < kStepsPerOctave; ++j) table.steps[j] = dd::Multiply(coarse[j / kTableSize], fine[j % kTableSize]);
    return table;
}();

// ln2/1024 in three parts, the first two of 32 bits so that k times them is
// exact for every |k| below 2^21, which covers every t that neither
// overflows nor underflows.
constexpr double TopBits32(double v) {
    constexpr double kSplitter = 2097153.0;  // 2^21 + 1
    const double c = kSplitter * v;
    return c - (c - v);
}
inline constexpr dd::Value kStep = dd::Multiply(dd::kLn2, 1.0 / kStepsPerOctave);
inline constexpr double kStep1 = TopBits32(kStep.hi);
inline constexpr double kStep2 = TopBits32(dd::Add(kStep, -kStep1).hi);
inline constexpr double kStep3 = dd::Add(dd::Add(kStep, -kStep1), -kStep2).hi;
inline constexpr double kStepsPerUnit = kStepsPerOctave / dd::kLn2.hi;

// 1/n! for the terms of exp r summed in doubles.
inline constexpr int kFirstTailTerm = 3;
inline constexpr int kSeriesTerms = 8;
struct InverseFactorials {
    double values[kSeriesTerms];
};
inline constexpr InverseFactorials kInverseFactorials = [] {
    InverseFactorials table{};
    double factorial = 1.0;
    for (int n = 0; n < kSeriesTerms; ++n) {
        if (n > 0) factorial *= n;
        table.values[n] = 1.0 / factorial;
    }
    return table;
}();

// The plain-double attempt's error bound, relative to 2^(k/1024): its
// roundings (each at most 2^-53 of a term below 2^-11.5), the truncated
// series and the error of t itself add up to less than 2^-62.
inline constexpr double kFastPathBound = 0x1p-61;

// Beyond these t = y log x the result is infinite or zero.
inline constexpr double kOverflowBound = 710.0;
inline constexpr double kUnderflowBound = -746.0;

// (v.hi + v.lo) 2^n, rounded once, for a positive v near 1 and any n that
// leaves a representable, overflowing or vanishing result.
inline double Scale(dd::Value v, int n) {
    if (n > 1023) return v.hi * dd::TwoToThe(1023) * dd::TwoToThe(n - 1023);
    if (n >= -1000) return v.hi * dd::TwoToThe(n);
    // Near the bottom of the range the result is computed 2^1000 larger.
    // Where it is still normal, scaling back is exact; where it is
    // subnormal, v.hi alone would round twice. There the subnormals'
    // spacing is 2^-74, and adding 2^-22 makes the sum's ulp exactly that,
    // so one addition rounds at the right place.
    constexpr double kGridBias = 0x1p-22;
    const double hi = v.hi * dd::TwoToThe(n + 1000);
    if (hi >= kGridBias) return hi * dd::TwoToThe(-1000);
    const double lo = v.lo * dd::TwoToThe(n + 1000);
    const dd::Value biased = dd::TwoSum(kGridBias, hi);
    const double rounded = biased.hi + (biased.lo + lo);
    return (rounded - kGridBias) * dd::TwoToThe(-1000);
}

// exp t for kUnderflowBound <= t.hi <= kOverflowBound.
inline double Exp(dd::Value t) {
    constexpr double kRoundingShift = 0x1.8p52;  // adding it rounds to an integer
    const double kd = (t.hi * kStepsPerUnit + kRoundingShift) - kRoundingShift;
    const int k = static_cast<int>(kd);
    // r = t - k ln2/1024: the first two products are exact and the first
    // difference too, as t.hi lies within one step of k ln2/1024.
    const dd::Value r0 = dd::TwoSum(t.hi - kd * kStep1, -(kd * kStep2));
    const dd::Value r = dd::Add(r0, t.lo - kd * kStep3);
    const double rh = r.hi;
    const int step = k & (kStepsPerOctave - 1);
    const int octaves = (k - step) / kStepsPerOctave;
    const dd::Value twoToStep = kPowersOfTwo.steps[step];

    // First in plain doubles, with a bound on the error: 2^(k/1024) (1 + s),
    // s = r + r^2 (1/2 + r/6 + ...), is within 2^-62 of the exact value, so
    // where both ends of that interval round to the same double, so does the
    // exact value, and that double is the answer. That settles all but about
    // one call in a hundred.
    double series = kInverseFactorials.values[kSeriesTerms - 1];
    for (int n = kSeriesTerms - 2; n >= 2; --n) series = kInverseFactorials.values[n] + rh * series;
    if (octaves >= -1000 && octaves <= 1023) {
        const double s = rh + ((rh * rh) * series + r.lo);
        const double lo = twoToStep.hi * s + twoToStep.lo;
        const double bound = twoToStep.hi * kFastPathBound;
        const double above = twoToStep.hi + (lo + bound);
        const double below = twoToStep.hi + (lo - bound);
        if (above == below) return above * dd::TwoToThe(octaves);
    }

    // Otherwise exp r = 1 + r + r^2/2 + (r^3/6 + ...) with 1 + r.hi and
    // r.hi^2 exact and the rest, all below 2^-64, in doubles.
    double tail = kInverseFactorials.values[kSeriesTerms - 1];
    for (int n = kSeriesTerms - 2; n >= kFirstTailTerm; --n) {
        tail = kInverseFactorials.values[n] + rh * tail;
    }
    tail = rh * rh * rh * tail;
    const dd::Value square = dd::TwoProduct(rh, rh);
    const dd::Value onePlusR = dd::TwoSum(1.0, rh);
    const dd::Value halfSquare = dd::TwoSum(0.5 * square.hi, tail);
    const double small = halfSquare.lo + 0.5 * square.lo + r.lo + rh * r.lo;
    const dd::Value expR = dd::Add(onePlusR, dd::Value{halfSquare.hi, small});
    return Scale(dd::Multiply(twoToStep, expR), octaves);
}

}  // namespace exp_detail

// base^y for a finite base > 0, given NaturalLog(base).
inline double PowerFromLog(dd::Value logBase, double y) {
    const double estimate = y * logBase.hi;
    if (estimate > exp_detail::kOverflowBound) return std::numeric_limits<double>::infinity();
    if (estimate < exp_detail::kUnderflowBound) return 0.0;
    const dd::Value t = dd::Add(dd::TwoProduct(y, logBase.hi), y * logBase.lo);
    return exp_detail::Exp(t);
}
