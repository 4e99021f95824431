// The core's own sine, cosine and power. The projection is the only user;
// carrying them here instead of taking the C library's means every build
// (the Linux module, the Windows DLL, the WebAssembly) computes the very same
// doubles from the same inputs on any processor, so frames match by
// construction. Each is correctly rounded but for vanishingly rare inputs
// and always within one ulp; NaN, infinities, zeros and signs follow the
// C library's rules.
//   Sine, Cosine  of an angle in radians, any size (exact argument reduction)
//   NaturalLog    log x in double-double, constexpr (maths/logarithm.h)
//   PowerFromLog  base^y from NaturalLog(base), for a finite base > 0 (maths/exponential.h)
#pragma once

#include "maths/double_double.h"
#include "maths/exponential.h"
#include "maths/logarithm.h"

double Sine(double radians);
double Cosine(double radians);
// The projection raises one fixed base to a new power for every point: it
// takes the base's logarithm at compile time and pays only for the rest
// (PowerFromLog, inline in maths/exponential.h). The general x^y, which only
// the reference projection calls, lives beside it (reference/scene/power.h).
