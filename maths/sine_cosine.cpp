// Sine and cosine of any double. The argument is reduced exactly: x times
// the bits of 2/pi, as a wide integer product (Payne and Hanek's method),
// gives the quadrant and the remainder to well over 100 bits whatever the
// size of x, so an angle that has grown for days reduces as well as a small
// one. The remainder, within pi/4 of zero, goes through the Taylor series
// of sine or cosine in double-double arithmetic; only the terms too small to
// matter are summed in plain doubles.
#include <cstdint>

#include "maths/double_double.h"
#include "maths/maths.h"
#include "maths/two_over_pi_bits.h"

namespace {

constexpr double kQuarterPi = 0.78539816339744828;  // just below pi / 4
constexpr double kTiny = 0x1p-27;  // below this sin x rounds to x and cos x to 1
constexpr int kWindowWords = 8;    // words of 2/pi that take part in one product
constexpr int kProductLimbs = kWindowWords + 2;

// The series' coefficients as double-double: (-1)^k / (2k+1)! for the sine,
// (-1)^k / (2k)! for the cosine. The first kSineExact (kCosineExact) are
// summed in double-double, the rest, below 2^-37 of the result, in doubles.
constexpr int kSineTerms = 14;
constexpr int kSineExact = 6;
constexpr int kCosineTerms = 15;
constexpr int kCosineExact = 7;

struct Coefficients {
    dd::Value sine[kSineTerms];
    dd::Value cosine[kCosineTerms];
};

constexpr Coefficients kSeries = [] {
    Coefficients c{};
    dd::Value factorialInverse = dd::FromDouble(1.0);  // 1 / n!
    for (int n = 0; n < 2 * kCosineTerms; ++n) {
        if (n > 0) factorialInverse = dd::Divide(factorialInverse, dd::FromDouble(n));
        const int k = n / 2;
        const dd::Value signed_ = k % 2 == 1 ? dd::Negate(factorialInverse) : factorialInverse;
        if (n % 2 == 0) c.cosine[k] = signed_;
        if (n % 2 == 1 && k < kSineTerms) c.sine[k] = signed_;
    }
    return c;
}();

// Horner's rule over the series in r^2, the small terms first in doubles.
template <int kTerms>
dd::Value SeriesInSquare(const dd::Value (&coefficients)[kTerms], int exactTerms, dd::Value r2) {
    double tail = coefficients[kTerms - 1].hi;
    for (int k = kTerms - 2; k >= exactTerms; --k) tail = coefficients[k].hi + r2.hi * tail;
    dd::Value sum = dd::FromDouble(tail);
    for (int k = exactTerms - 1; k >= 0; --k) sum = dd::Add(coefficients[k], dd::Multiply(r2, sum));
    return sum;
}

// sin r and cos r for |r| <= pi/4 (a little more is harmless).
dd::Value SineKernel(dd::Value r) {
    return dd::Multiply(r, SeriesInSquare(kSeries.sine, kSineExact, dd::Multiply(r, r)));
}

dd::Value CosineKernel(dd::Value r) {
    return SeriesInSquare(kSeries.cosine, kCosineExact, dd::Multiply(r, r));
}

// An integer below 2^53 as a double, through 32-bit conversions only: on
// 32-bit x86 a 64-bit one would pass through the x87 unit.
double ExactDouble(uint64_t v) {
    return static_cast<int32_t>(v >> 26) * 0x1p26 + static_cast<int32_t>(v & ((uint64_t{1} << 26) - 1));
}

// Bits low .. low + 63 of the product, those below bit 0 read as zeros.
uint64_t BitsFrom(const uint32_t (&limbs)[kProductLimbs], int low) {
    const int index = low >= 0 ? low / 32 : -((31 - low) / 32);
    const int shift = low - 32 * index;
    auto limb = [&](int i) -> uint64_t { return i >= 0 && i < kProductLimbs ? limbs[i] : 0; };
    const uint64_t low64 = limb(index) | (limb(index + 1) << 32);
    if (shift == 0) return low64;
    return (low64 >> shift) | (limb(index + 2) << (64 - shift));
}

struct Reduction {
    int quadrant;  // x is quadrant * pi/2 + r, modulo 2 pi
    dd::Value r;   // |r| <= pi/4
};

// For a finite x >= pi/4. x is m 2^e with m a 53-bit integer; x 2/pi is
// then a sum of m times words of 2/pi. Words whose product with m lies
// wholly above 2^2 add whole turns and are skipped; the next kWindowWords
// reach more than 200 bits below the binary point, which leaves over 100
// bits of remainder after the longest run of zeros any double can produce.
Reduction Reduce(double x) {
    const uint64_t bits = dd::BitsOf(x);
    const uint64_t m = (bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1} << 52);
    const int e = static_cast<int>(bits >> 52) - 1075;
    const int first = e >= 34 ? (e - 2) / 32 : 0;

    // 32-bit columns of the product, least significant first; each sums at
    // most four 32-bit pieces, so none overflows before the carries run.
    uint64_t columns[kProductLimbs] = {};
    const uint64_t m0 = m & 0xffffffff;
    const uint64_t m1 = m >> 32;
    for (int i = 0; i < kWindowWords; ++i) {
        const uint64_t word = kTwoOverPiBits[first + i];
        const int place = kWindowWords - 1 - i;
        const uint64_t low = m0 * word;
        const uint64_t high = m1 * word;
        columns[place] += low & 0xffffffff;
        columns[place + 1] += (low >> 32) + (high & 0xffffffff);
        columns[place + 2] += high >> 32;
    }
    uint32_t limbs[kProductLimbs];
    uint64_t carry = 0;
    for (int c = 0; c < kProductLimbs; ++c) {
        const uint64_t v = columns[c] + carry;
        limbs[c] = static_cast<uint32_t>(v);
        carry = v >> 32;
    }

    // Bit `point` of the product weighs 2^0.
    const int point = 32 * (first + kWindowWords) - e;
    auto bit = [&](int i) { return static_cast<int>((limbs[i / 32] >> (i % 32)) & 1); };
    int quadrant = bit(point) + 2 * bit(point + 1);
    const bool roundUp = bit(point - 1) == 1;  // the fraction is 1/2 or more
    if (roundUp) {
        // The remainder is then fraction - 1: take 2^point - fraction.
        ++quadrant;
        uint64_t borrow = 1;
        for (uint32_t& limb : limbs) {
            const uint64_t v = static_cast<uint64_t>(static_cast<uint32_t>(~limb)) + borrow;
            limb = static_cast<uint32_t>(v);
            borrow = v >> 32;
        }
    }
    // Keep only the fraction.
    for (int i = point / 32 + 1; i < kProductLimbs; ++i) limbs[i] = 0;
    limbs[point / 32] &= (uint32_t{1} << (point % 32)) - 1;

    int top = -1;
    for (int i = kProductLimbs - 1; i >= 0 && top < 0; --i) {
        if (limbs[i] != 0) top = 32 * i + 31 - __builtin_clz(limbs[i]);
    }
    if (top < 0) return {quadrant & 3, {0.0, 0.0}};

    // The top 106 bits of the fraction as two exact doubles.
    const uint64_t a = BitsFrom(limbs, top - 63);
    const uint64_t b = BitsFrom(limbs, top - 127);
    const double hi = ExactDouble(a >> 11) * dd::TwoToThe(top - 52 - point);
    const double lo = ExactDouble(((a & 0x7ff) << 42) | (b >> 22)) * dd::TwoToThe(top - 105 - point);
    dd::Value r = dd::Multiply(dd::FastTwoSum(hi, lo), dd::kPiOverTwo);
    if (roundUp) r = dd::Negate(r);
    return {quadrant & 3, r};
}

bool IsFinite(double x) { return x - x == 0.0; }

}  // namespace

double Sine(double radians) {
    if (!IsFinite(radians)) return radians - radians;
    const double magnitude = radians < 0 ? -radians : radians;
    if (magnitude < kTiny) return radians;
    double result;
    if (magnitude < kQuarterPi) {
        result = SineKernel(dd::FromDouble(magnitude)).hi;
    } else {
        const Reduction reduced = Reduce(magnitude);
        switch (reduced.quadrant) {
            case 0: result = SineKernel(reduced.r).hi; break;
            case 1: result = CosineKernel(reduced.r).hi; break;
            case 2: result = -SineKernel(reduced.r).hi; break;
            default: result = -CosineKernel(reduced.r).hi; break;
        }
    }
    return radians < 0 ? -result : result;
}

double Cosine(double radians) {
    if (!IsFinite(radians)) return radians - radians;
    const double magnitude = radians < 0 ? -radians : radians;
    if (magnitude < kTiny) return 1.0;
    if (magnitude < kQuarterPi) return CosineKernel(dd::FromDouble(magnitude)).hi;
    const Reduction reduced = Reduce(magnitude);
    switch (reduced.quadrant) {
        case 0: return CosineKernel(reduced.r).hi;
        case 1: return -SineKernel(reduced.r).hi;
        case 2: return -CosineKernel(reduced.r).hi;
        default: return SineKernel(reduced.r).hi;
    }
}
