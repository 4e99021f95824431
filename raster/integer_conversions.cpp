// Conversions to 32-bit integers that every build agrees on, also for values
// beyond the range.
#include "raster/raster.h"

int32_t TruncateToInt32(double value) {
    if (!(value > -2147483649.0)) return INT32_MIN;  // NaN lands here too
    if (value >= 2147483648.0) return INT32_MAX;
    return static_cast<int32_t>(value);
}

int32_t SaturateToInt32(int64_t value) {
    if (value < INT32_MIN) return INT32_MIN;
    if (value > INT32_MAX) return INT32_MAX;
    return static_cast<int32_t>(value);
}
