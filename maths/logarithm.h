// The natural logarithm in double-double, about 2^-100 relative, for the
// power. It is constexpr so that the logarithm of a base fixed in the code
// is computed by the compiler once instead of at every call. x = 2^e m with
// m within a factor sqrt 2 of 1; m times a table value c close to 1/m leaves
// 1 + z with |z| < 2^-8, and log x = e ln 2 - log c + log1p z, the last from
// its series. The table comes from the compiler evaluating the series too.
//   NaturalLog  log x for a finite x > 0
#pragma once

#include "maths/double_double.h"

namespace log_detail {

inline constexpr int kTableBits = 8;
inline constexpr int kTableSize = 1 << kTableBits;
// From this slot on (m >= 1 + 106/256 > sqrt 2) m is halved, so that log m
// is small either side of 1.
inline constexpr int kFirstHalvedSlot = 106;

struct Entry {
    double c;  // near 1/m for the m of this slot; exactly 1 around m = 1
    dd::Value minusLogC;
};

struct Table {
    Entry entries[kTableSize];
};

// The middle of slot j is 1 + (j + 1/2)/256, halved from kFirstHalvedSlot on.
inline constexpr Table kTable = [] {
    Table table{};
    for (int j = 0; j < kTableSize; ++j) {
        const double middle = 1.0 + (j + 0.5) / kTableSize;
        const double m = j >= kFirstHalvedSlot ? middle / 2.0 : middle;
        // The slots either side of 1 take c = 1: z is then m - 1 exactly and
        // x near 1 keeps its full relative precision.
        const double c = (j == 0 || j == kTableSize - 1) ? 1.0 : 1.0 / m;
        table.entries[j] = {c, c == 1.0 ? dd::Value{0.0, 0.0} : dd::Negate(dd::LogNearOne(c))};
    }
    return table;
}();

inline constexpr dd::Value kThird = dd::Divide(dd::FromDouble(1.0), dd::FromDouble(3.0));

}  // namespace log_detail

constexpr dd::Value NaturalLog(double x) {
    using namespace log_detail;
    int e = 0;
    if (x < 0x1p-1022) {  // subnormal: bring it into the normal range first
        x *= 0x1p54;
        e -= 54;
    }
    const uint64_t bits = dd::BitsOf(x);
    e += static_cast<int>(bits >> 52) - 1023;
    const int j = static_cast<int>((bits >> (52 - kTableBits)) & (kTableSize - 1));
    double m = dd::FromBits((bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1023} << 52));
    if (j >= kFirstHalvedSlot) {
        m /= 2.0;
        ++e;
    }
    const Entry& entry = kTable.entries[j];
    // m c = 1 + z exactly: the product is exact as two doubles and its high
    // part is within 2^-8 of 1, so subtracting 1 is exact too.
    const dd::Value product = dd::TwoProduct(m, entry.c);
    const dd::Value z = dd::TwoSum(product.hi - 1.0, product.lo);
    // log1p z = z - z^2/2 + z^3/3 - z^4/4 + ...; from z^5 on the terms are
    // below 2^-34 of the sum and go in doubles.
    const double zh = z.hi;
    double tail = -1.0 / 12;
    for (int k = 11; k >= 5; --k) tail = (k % 2 == 1 ? 1.0 : -1.0) / k + zh * tail;
    dd::Value series = dd::FromDouble(zh * tail);
    series = dd::Add(dd::FromDouble(-0.25), series);
    series = dd::Add(kThird, dd::Multiply(z, series));
    series = dd::Add(dd::FromDouble(-0.5), dd::Multiply(z, series));
    series = dd::Add(dd::FromDouble(1.0), dd::Multiply(z, series));
    const dd::Value log1pz = dd::Multiply(z, series);
    const dd::Value eLn2 = dd::Multiply(dd::kLn2, static_cast<double>(e));
    return dd::Add(dd::Add(eLn2, entry.minusLogC), log1pz);
}
