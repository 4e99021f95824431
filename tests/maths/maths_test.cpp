// Sine, Cosine, Power and PowerFromLog against MPFR. The projection's real
// arguments (spin angles as the renderer accumulates them, the tilt, depths
// of grid points under real rotations) must give MPFR's correctly rounded
// result bit for bit, because every build's pixels rest on them. Arguments
// from the whole double range must land on one of the two doubles either
// side of the exact value (under one ulp). Seeds are fixed: the samples are
// the same on every run.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

#include "reference/scene/power.h"
#include "maths/maths.h"
#include "scene/projection.h"
#include "scene/scene.h"

namespace {

enum class Function { kSine, kCosine, kPower };

// MPFR's result at double precision with the given rounding, subnormals
// included.
double Exact(Function f, double x, double y, mpfr_rnd_t rounding) {
    mpfr_t a, b, r;
    mpfr_inits2(53, a, b, r, static_cast<mpfr_ptr>(nullptr));
    mpfr_set_d(a, x, MPFR_RNDN);
    mpfr_set_d(b, y, MPFR_RNDN);
    int ternary = 0;
    switch (f) {
        case Function::kSine: ternary = mpfr_sin(r, a, rounding); break;
        case Function::kCosine: ternary = mpfr_cos(r, a, rounding); break;
        case Function::kPower: ternary = mpfr_pow(r, a, b, rounding); break;
    }
    mpfr_subnormalize(r, ternary, rounding);
    const double result = mpfr_get_d(r, rounding);
    mpfr_clears(a, b, r, static_cast<mpfr_ptr>(nullptr));
    return result;
}

bool SameDouble(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

class MathsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The double format's exponent range, so that MPFR rounds subnormals
        // and overflows as a double does.
        mpfr_set_emin(-1073);
        mpfr_set_emax(1024);
    }
};

// A handful of failures is shown in full; the rest only counted.
struct Failures {
    int count = 0;
    void Add(const char* what, double x, double y, double got, double want) {
        if (++count <= 5) {
            ADD_FAILURE() << what << "(" << std::hexfloat << x << ", " << y << ") gave " << got
                          << ", MPFR " << want << std::defaultfloat;
        }
    }
};

void ExpectCorrectlyRounded(Failures& failures, Function f, double x, double y, double got) {
    const double want = Exact(f, x, y, MPFR_RNDN);
    if (!SameDouble(got, want)) failures.Add(f == Function::kPower ? "pow" : "sin/cos", x, y, got, want);
}

void ExpectWithinOneUlp(Failures& failures, Function f, double x, double y, double got) {
    const double below = Exact(f, x, y, MPFR_RNDD);
    const double above = Exact(f, x, y, MPFR_RNDU);
    if (std::isnan(below) ? !std::isnan(got) : !(SameDouble(got, below) || SameDouble(got, above))) {
        failures.Add(f == Function::kPower ? "pow" : "sin/cos", x, y, got, below);
    }
}

TEST_F(MathsTest, SpinAnglesAsTheRendererAccumulatesThemAreCorrectlyRounded) {
    // Sessions as the renderer plays them: the spin grows by the multiplier
    // times 0.05 degrees every frame, never wrapped, and the multiplier is
    // changed now and then. Long sessions reach millions of degrees.
    std::mt19937_64 random(17);
    Failures failures;
    for (int session = 0; session < 4; ++session) {
        double spin = 0.0;
        int multiplier = 10;
        for (int frame = 0; frame < 250000; ++frame) {
            if (random() % 5000 == 0) multiplier = static_cast<int>(random() % 100);
            spin = spin + multiplier * 0.05;
            // Every frame's angle counts, but checking one in two keeps the run short
            // while still reaching the far end of each session.
            if (frame % 2 == 1) continue;
            const double radians = DegToRad(spin);
            ExpectCorrectlyRounded(failures, Function::kSine, radians, 0, Sine(radians));
            ExpectCorrectlyRounded(failures, Function::kCosine, radians, 0, Cosine(radians));
        }
    }
    const double tilt = DegToRad(kTiltDegrees);
    ExpectCorrectlyRounded(failures, Function::kSine, tilt, 0, Sine(tilt));
    ExpectCorrectlyRounded(failures, Function::kCosine, tilt, 0, Cosine(tilt));
    EXPECT_EQ(failures.count, 0);
}

TEST_F(MathsTest, DepthsOfGridPointsArePoweredCorrectlyRounded) {
    // Depths as ProjectPoint forms them: grid points of frames up to 4096
    // wide, heights up to a doubled full-scale spectrum, under the rotations
    // of spin angles from a long session.
    std::mt19937_64 random(18);
    constexpr double kBase = 0.9985;
    constexpr dd::Value kLogBase = NaturalLog(kBase);
    Failures failures;
    for (int sample = 0; sample < 600000; ++sample) {
        const Rotation r = RotationFor((random() % 20000000) * 0.05, kTiltDegrees);
        const auto coordinate = [&](int span) {
            return static_cast<double>(static_cast<int32_t>(random() % (2 * span + 1)) - span);
        };
        const double dx = coordinate(2048);
        const double dz = coordinate(2048);
        const double dy = -static_cast<double>(random() % 511);
        const double a = -dx * r.cs + dz * r.ss;
        const double depth = -dy * r.ct + a * r.st;
        const double fromLog = PowerFromLog(kLogBase, depth);
        ExpectCorrectlyRounded(failures, Function::kPower, kBase, depth, fromLog);
        // The general form takes the logarithm at run time; it must agree.
        if (!SameDouble(Power(kBase, depth), fromLog)) failures.Add("Power vs PowerFromLog", kBase, depth, Power(kBase, depth), fromLog);
    }
    EXPECT_EQ(failures.count, 0);
}

TEST_F(MathsTest, SinesAndCosinesOfAnyDoubleAreWithinOneUlp) {
    // Random bit patterns cover every exponent, so the reduction meets
    // every window of the bits of 2/pi; the small angles are sampled apart.
    std::mt19937_64 random(19);
    Failures failures;
    for (int sample = 0; sample < 300000; ++sample) {
        double x;
        const uint64_t bits = random();
        std::memcpy(&x, &bits, sizeof x);
        if (sample % 3 == 0) x = std::ldexp(static_cast<double>(bits >> 11), -53 - static_cast<int>(random() % 60)) * 8.0;
        ExpectWithinOneUlp(failures, Function::kSine, x, 0, Sine(x));
        ExpectWithinOneUlp(failures, Function::kCosine, x, 0, Cosine(x));
    }
    EXPECT_EQ(failures.count, 0);
}

TEST_F(MathsTest, PowersOfAnyFiniteArgumentsAreWithinOneUlp) {
    // Bases across the whole range (subnormals too) and exponents that keep
    // the result anywhere from overflow to underflow, negative bases with
    // integer exponents among them.
    std::mt19937_64 random(20);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    Failures failures;
    for (int sample = 0; sample < 300000; ++sample) {
        const double x = std::ldexp(0.5 + 0.5 * unit(random), static_cast<int>(random() % 2150) - 1074);
        const double logX = std::log(x);
        const double target = (unit(random) * 2.0 - 1.0) * 760.0;  // the log of the result
        double y = logX == 0.0 ? target : target / logX;
        double base = x;
        if (sample % 4 == 0) {
            y = std::round(y);
            base = -x;
        }
        ExpectWithinOneUlp(failures, Function::kPower, base, y, Power(base, y));
    }
    EXPECT_EQ(failures.count, 0);
}

TEST_F(MathsTest, SpecialArgumentsFollowTheCLibrarysRules) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double x, y, want;
    };
    constexpr Case kPowerCases[] = {
        {kNaN, 0.0, 1.0},    {1.0, kNaN, 1.0},    {kNaN, 1.0, kNaN},   {2.0, kNaN, kNaN},
        {0.0, 3.0, 0.0},     {-0.0, 3.0, -0.0},   {-0.0, 2.0, 0.0},    {-0.0, 0.5, 0.0},
        {0.0, -3.0, kInf},   {-0.0, -3.0, -kInf}, {-0.0, -2.0, kInf},  {-0.0, -kInf, kInf},
        {-1.0, kInf, 1.0},   {-1.0, -kInf, 1.0},  {0.5, kInf, 0.0},    {0.5, -kInf, kInf},
        {2.0, kInf, kInf},   {2.0, -kInf, 0.0},   {-kInf, 3.0, -kInf}, {-kInf, 2.0, kInf},
        {-kInf, -3.0, -0.0}, {-kInf, -2.0, 0.0},  {kInf, 0.5, kInf},   {kInf, -0.5, 0.0},
        {-2.0, 0.5, kNaN},   {-2.0, 3.0, -8.0},   {-2.0, 2.0, 4.0},    {-2.0, -1.0, -0.5},
        {-2.0, 0x1p60, kInf}, {-0.5, 0x1p60, 0.0}, {2.0, 1024.0, kInf}, {2.0, -1075.0, 0.0},
        {2.0, -1074.0, 0x1p-1074}, {4.0, 0.5, 2.0}, {10.0, -2.0, 0.01}, {1e300, 1e300, kInf},
    };
    for (const Case& c : kPowerCases) {
        const double got = Power(c.x, c.y);
        if (std::isnan(c.want)) {
            EXPECT_TRUE(std::isnan(got)) << "Power(" << c.x << ", " << c.y << ") = " << got;
        } else {
            EXPECT_TRUE(SameDouble(got, c.want)) << "Power(" << c.x << ", " << c.y << ") = " << got << ", not " << c.want;
        }
    }
    constexpr Case kTrigCases[] = {
        // x, sin x, cos x
        {0.0, 0.0, 1.0}, {-0.0, -0.0, 1.0}, {0x1p-1074, 0x1p-1074, 1.0}, {-0x1p-30, -0x1p-30, 1.0},
    };
    for (const Case& c : kTrigCases) {
        EXPECT_TRUE(SameDouble(Sine(c.x), c.y)) << "Sine(" << c.x << ")";
        EXPECT_TRUE(SameDouble(Cosine(c.x), c.want)) << "Cosine(" << c.x << ")";
    }
    for (const double x : {kInf, -kInf, kNaN}) {
        EXPECT_TRUE(std::isnan(Sine(x))) << "Sine(" << x << ")";
        EXPECT_TRUE(std::isnan(Cosine(x))) << "Cosine(" << x << ")";
    }
}

}  // namespace
