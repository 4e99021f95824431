// x raised to y as exp(y log x) in double-double arithmetic
// (maths/logarithm.h, maths/exponential.h), after the C library's rules for
// NaN, infinities, zeros and negative bases.
#include <cstdint>
#include <limits>

#include "reference/scene/power.h"
#include "maths/maths.h"

namespace {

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
