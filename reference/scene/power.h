// The general x raised to y, on the core's own logarithm and exponential
// (maths/maths.h), for the reference projection, which raises its base
// afresh for every point; the shipped projection takes PowerFromLog with
// the base's logarithm fixed at compile time and needs none of this.
#pragma once

double Power(double x, double y);
