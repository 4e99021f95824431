// Double-double arithmetic: a value carried as the unevaluated sum hi + lo
// of two doubles, |lo| <= half an ulp of hi, about 106 bits in all. The
// sine, cosine and power keep their intermediate results in it so that the
// final rounding to one double is, but for vanishingly rare inputs, the
// correctly rounded one. Every operation is exact-error arithmetic in plain
// IEEE doubles (Knuth's two-sum, Dekker's split product), so the results do
// not depend on whether the processor has a fused multiply-add: the build
// forbids contraction. Everything is constexpr, so the constants and tables
// below are computed by the compiler from their series, not written in.
//   BitsOf, FromBits                 a double's bit pattern and back
//   TwoSum, FastTwoSum, TwoProduct   the exact sum and product of two doubles
//   Add, Multiply, Divide            double-double operations
//   kPiOverTwo, kLn2                 constants computed from their series
#pragma once

#include <cstdint>

namespace dd {

constexpr uint64_t BitsOf(double x) { return __builtin_bit_cast(uint64_t, x); }
constexpr double FromBits(uint64_t bits) { return __builtin_bit_cast(double, bits); }

// 2^n for n in the normal range.
constexpr double TwoToThe(int n) { return FromBits(static_cast<uint64_t>(n + 1023) << 52); }

struct Value {
    double hi;
    double lo;
};

// a + b exactly, for any a and b.
constexpr Value TwoSum(double a, double b) {
    const double s = a + b;
    const double bb = s - a;
    const double err = (a - (s - bb)) + (b - bb);
    return {s, err};
}

// a + b exactly, when |a| >= |b| (or a is zero).
constexpr Value FastTwoSum(double a, double b) {
    const double s = a + b;
    return {s, b - (s - a)};
}

// The top 26 bits of a and the rest; a * b of two halves is then exact.
constexpr Value Split(double a) {
    constexpr double kSplitter = 134217729.0;  // 2^27 + 1
    const double c = kSplitter * a;
    const double hi = c - (c - a);
    return {hi, a - hi};
}

// a * b exactly (for |a|, |b| below 2^995, far from underflow).
constexpr Value TwoProduct(double a, double b) {
    const double p = a * b;
    const Value as = Split(a);
    const Value bs = Split(b);
    const double err = ((as.hi * bs.hi - p) + as.hi * bs.lo + as.lo * bs.hi) + as.lo * bs.lo;
    return {p, err};
}

constexpr Value Add(Value a, Value b) {
    Value s = TwoSum(a.hi, b.hi);
    const Value t = TwoSum(a.lo, b.lo);
    s.lo += t.hi;
    s = FastTwoSum(s.hi, s.lo);
    s.lo += t.lo;
    return FastTwoSum(s.hi, s.lo);
}

constexpr Value Add(Value a, double b) {
    Value s = TwoSum(a.hi, b);
    s.lo += a.lo;
    return FastTwoSum(s.hi, s.lo);
}

constexpr Value Multiply(Value a, Value b) {
    Value p = TwoProduct(a.hi, b.hi);
    p.lo += a.hi * b.lo + a.lo * b.hi;
    return FastTwoSum(p.hi, p.lo);
}

constexpr Value Multiply(Value a, double b) {
    Value p = TwoProduct(a.hi, b);
    p.lo += a.lo * b;
    return FastTwoSum(p.hi, p.lo);
}

constexpr Value Negate(Value a) { return {-a.hi, -a.lo}; }

// a / b by three rounds of long division; only the compile-time series use it.
constexpr Value Divide(Value a, Value b) {
    const double q1 = a.hi / b.hi;
    Value r = Add(a, Negate(Multiply(b, q1)));
    const double q2 = r.hi / b.hi;
    r = Add(r, Negate(Multiply(b, q2)));
    const double q3 = r.hi / b.hi;
    return Add(FastTwoSum(q1, q2), q3);
}

constexpr Value FromDouble(double a) { return {a, 0.0}; }

// atan(1/q) = sum of (-1)^k / ((2k+1) q^(2k+1)), to double-double precision.
constexpr Value ArcTangentOfReciprocal(double q) {
    const Value q2 = FromDouble(q * q);
    Value power = Divide(FromDouble(1.0), FromDouble(q));  // 1 / q^(2k+1)
    Value sum = power;
    for (int k = 1; power.hi > 1e-40; ++k) {
        power = Divide(power, q2);
        const Value term = Divide(power, FromDouble(2.0 * k + 1.0));
        sum = Add(sum, k % 2 == 1 ? Negate(term) : term);
    }
    return sum;
}

// atanh(s) = sum of s^(2k+1) / (2k+1), for |s| well below 1.
constexpr Value AreaTangent(Value s) {
    const Value s2 = Multiply(s, s);
    Value power = s;
    Value sum = s;
    for (int k = 1; k < 200; ++k) {
        power = Multiply(power, s2);
        if (power.hi == 0.0 || (power.hi > -1e-40 && power.hi < 1e-40)) break;
        sum = Add(sum, Divide(power, FromDouble(2.0 * k + 1.0)));
    }
    return sum;
}

// The natural logarithm of a positive double c near 1 (0.5 < c < 2):
// 2 atanh((c - 1) / (c + 1)). Compile-time tables only.
constexpr Value LogNearOne(double c) {
    const Value s = Divide(TwoSum(c, -1.0), TwoSum(c, 1.0));
    const Value a = AreaTangent(s);
    return {2.0 * a.hi, 2.0 * a.lo};
}

// exp(r) = sum of r^k / k!, for |r| up to about 1. Compile-time tables only.
constexpr Value ExpSeries(Value r) {
    Value term = FromDouble(1.0);
    Value sum = term;
    for (int k = 1; k < 60; ++k) {
        term = Divide(Multiply(term, r), FromDouble(k));
        if (term.hi > -1e-40 && term.hi < 1e-40) break;
        sum = Add(sum, term);
    }
    return sum;
}

// Machin: pi / 4 = 4 atan(1/5) - atan(1/239).
inline constexpr Value kPiOverTwo = [] {
    const Value a = ArcTangentOfReciprocal(5.0);
    const Value b = ArcTangentOfReciprocal(239.0);
    const Value quarter = Add(Multiply(a, 4.0), Negate(b));
    return Multiply(quarter, 2.0);
}();

// ln 2 = 2 atanh(1/3).
inline constexpr Value kLn2 = [] {
    const Value a = AreaTangent(Divide(FromDouble(1.0), FromDouble(3.0)));
    return Value{2.0 * a.hi, 2.0 * a.lo};
}();

}  // namespace dd
