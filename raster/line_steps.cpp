#include "raster/line_steps.h"

#include <cstdlib>
#include <utility>

namespace {

// The first k of range where the monotonic test turns true (false before,
// true from there on), or range.last + 1 if it never does. guess is where
// it is expected to turn; the exact test has the last word.
template <typename Test>
int64_t FirstWhere(StepRange range, double guess, Test test) {
    int64_t k = range.first;
    if (guess >= static_cast<double>(range.last)) {
        k = range.last;
    } else if (guess > static_cast<double>(range.first)) {
        k = static_cast<int64_t>(guess);
    }
    if (test(k)) {
        while (k > range.first && test(k - 1)) --k;
        return k;
    }
    do ++k;
    while (k <= range.last && !test(k));
    return k;
}

}  // namespace

StepRange StepsWithMinorIn(const LineSteps& line, StepRange range, int64_t low, int64_t high) {
    if (range.first > range.last) return range;
    // Truncation toward zero: below low exactly when the value is below low,
    // or for low = 0 at -1 or below; at high or above exactly when the value
    // is (high >= 1).
    const double lowBound = low == 0 ? -1.0 : static_cast<double>(low);
    const double highBound = static_cast<double>(high);
    const auto below = [&](int64_t k) {
        const double minor = line.MinorAt(k);
        return low == 0 ? minor <= lowBound : minor < lowBound;
    };
    const auto above = [&](int64_t k) { return line.MinorAt(k) >= highBound; };
    const double slope = line.slope;
    if (slope == 0) {
        return below(range.first) || above(range.first) ? StepRange{range.first, range.first - 1} : range;
    }
    const double start = line.minorStart;
    const double lowCrossing = (lowBound - start) / slope;
    const double highCrossing = (highBound - start) / slope;
    if (slope > 0) {
        return {FirstWhere(range, lowCrossing, [&](int64_t k) { return !below(k); }),
                FirstWhere(range, highCrossing, above) - 1};
    }
    return {FirstWhere(range, highCrossing, [&](int64_t k) { return !above(k); }),
            FirstWhere(range, lowCrossing, below) - 1};
}
