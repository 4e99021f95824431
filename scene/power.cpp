// x raised to y as exp(y log x), both halves in double-double arithmetic so
// that the error left before the final rounding is near 2^-88 of the result
// (log x: scene/logarithm.h). exp t: t = k ln2/1024 + r with
// |r| <= ln2/2048, and exp t = 2^(k/1024) exp r, the power of two as the
// product of two 32-entry tables and exp r from its series, whose terms from
// r^3 on (below 2^-37) are summed in plain doubles. The tables come from the
// compiler evaluating the series, not from written-in numbers.
#include <cstdint>
#include <limits>

#include "scene/double_double.h"
#include "scene/logarithm.h"
#include "scene/maths.h"

namespace {

constexpr int kTableBits = 5;
constexpr int kTableSize = 1 << kTableBits;
constexpr int kStepsPerOctave = kTableSize * kTableSize;  // 1024

struct PowersOfTwo {
    dd::Value coarse[kTableSize];  // 2^(j/32)
    dd::Value fine[kTableSize];    // 2^(j/1024)
};

constexpr PowersOfTwo kPowersOfTwo = [] {
    PowersOfTwo table{};
    for (int j = 0; j < kTableSize; ++j) {
        table.coarse[j] = dd::ExpSeries(dd::Multiply(dd::kLn2, 1.0 / kTableSize * j));
        table.fine[j] = dd::ExpSeries(dd::Multiply(dd::kLn2, 1.0 / kStepsPerOctave * j));
    }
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
constexpr dd::Value kStep = dd::Multiply(dd::kLn2, 1.0 / kStepsPerOctave);
constexpr double kStep1 = TopBits32(kStep.hi);
constexpr double kStep2 = TopBits32(dd::Add(kStep, -kStep1).hi);
constexpr double kStep3 = dd::Add(dd::Add(kStep, -kStep1), -kStep2).hi;
constexpr double kStepsPerUnit = kStepsPerOctave / dd::kLn2.hi;

// 1/n! for the terms of exp r summed in doubles.
constexpr int kFirstTailTerm = 3;
constexpr int kSeriesTerms = 8;
constexpr auto kInverseFactorials = [] {
    struct {
        double values[kSeriesTerms];
    } table{};
    double factorial = 1.0;
    for (int n = 0; n < kSeriesTerms; ++n) {
        if (n > 0) factorial *= n;
        table.values[n] = 1.0 / factorial;
    }
    return table;
}();

// Beyond these t = y log x the result is infinite or zero.
constexpr double kOverflowBound = 710.0;
constexpr double kUnderflowBound = -746.0;

// (v.hi + v.lo) 2^n, rounded once, for a positive v near 1 and any n that
// leaves a representable, overflowing or vanishing result.
double Scale(dd::Value v, int n) {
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
double Exp(dd::Value t) {
    constexpr double kRoundingShift = 0x1.8p52;  // adding it rounds to an integer
    const double kd = (t.hi * kStepsPerUnit + kRoundingShift) - kRoundingShift;
    const int k = static_cast<int>(kd);
    // r = t - k ln2/1024: the first two products are exact and the first
    // difference too, as t.hi lies within one step of k ln2/1024.
    const dd::Value r0 = dd::TwoSum(t.hi - kd * kStep1, -(kd * kStep2));
    const dd::Value r = dd::Add(r0, t.lo - kd * kStep3);
    // exp r = 1 + r + r^2/2 + (r^3/6 + ...): 1 + r.hi and r.hi^2 exactly,
    // the rest, all below 2^-64, in doubles.
    const double rh = r.hi;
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

    const int fine = k & (kTableSize - 1);
    const int coarse = (k >> kTableBits) & (kTableSize - 1);
    const int octaves = (k - fine - coarse * kTableSize) / kStepsPerOctave;
    const dd::Value twoToFraction = dd::Multiply(kPowersOfTwo.coarse[coarse], kPowersOfTwo.fine[fine]);
    return Scale(dd::Multiply(twoToFraction, expR), octaves);
}

bool IsNaN(double x) { return x != x; }
bool IsInfinite(double x) { return !IsNaN(x) && IsNaN(x - x); }

// -1 for an odd integer, 1 for an even one, 0 for a non-integer, from the
// bits alone (a conversion to a 64-bit integer would use the x87 unit on
// 32-bit x86).
int IntegerParity(double y) {
    const uint64_t bits = dd::BitsOf(y);
    const int exponent = static_cast<int>((bits >> 52) & 0x7ff) - 1023;
    if (exponent < 0) return y == 0.0 ? 1 : 0;
    if (exponent > 52) return 1;
    const uint64_t mantissa = (bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1} << 52);
    const int fractionBits = 52 - exponent;
    if ((mantissa & ((uint64_t{1} << fractionBits) - 1)) != 0) return 0;
    return ((mantissa >> fractionBits) & 1) != 0 ? -1 : 1;
}

}  // namespace

double PowerFromLog(dd::Value logBase, double y) {
    const double estimate = y * logBase.hi;
    if (estimate > kOverflowBound) return std::numeric_limits<double>::infinity();
    if (estimate < kUnderflowBound) return 0.0;
    const dd::Value t = dd::Add(dd::TwoProduct(y, logBase.hi), y * logBase.lo);
    return Exp(t);
}

double Power(double x, double y) {
    if (y == 0.0 || x == 1.0) return 1.0;
    if (IsNaN(x) || IsNaN(y)) return x + y;
    const double absX = x < 0 ? -x : x;
    const int parity = IntegerParity(y);
    if (IsInfinite(y)) {
        if (absX == 1.0) return 1.0;
        return (absX < 1.0) == (y < 0) ? std::numeric_limits<double>::infinity() : 0.0;
    }
    // Zeros and infinities keep their sign for odd integer y.
    if (x == 0.0 || IsInfinite(x)) {
        const bool large = (x == 0.0) == (y < 0);
        const double magnitude = large ? std::numeric_limits<double>::infinity() : 0.0;
        return parity == -1 && (dd::BitsOf(x) >> 63) != 0 ? -magnitude : magnitude;
    }
    if (x < 0 && parity == 0) return std::numeric_limits<double>::quiet_NaN();
    const double magnitude = PowerFromLog(NaturalLog(absX), y);
    return x < 0 && parity == -1 ? -magnitude : magnitude;
}
