#include "util/util.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <vector>

namespace {

std::uint64_t bitsOf(double x) {
    std::uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

// How many of x give other bits than std::exp; the first such argument in `first`.
std::size_t differencesFromStdExp(const std::vector<double>& x, bool vectorForm, double& first) {
    std::vector<double> y(x.size());
    if (vectorForm)
        vectorExpWhereSupported(x.data(), x.size(), y.data());
    else
        expOfEach(x.data(), x.size(), y.data());
    std::size_t differences = 0;
    for (std::size_t i = 0; i < x.size(); ++i)
        if (bitsOf(y[i]) != bitsOf(std::exp(x[i]))) {
            if (differences == 0) first = x[i];
            ++differences;
        }
    return differences;
}

// Every double between low and high is equally likely in `uniform`; in `spread` every
// binade down to 2^-60 is, so that arguments near 0 are met as often as the large ones.
std::vector<double> argumentsIn(double low, double high, std::size_t count, std::uint64_t seed) {
    std::mt19937_64 generator(seed);
    std::uniform_real_distribution<double> uniform(low, high);
    std::uniform_int_distribution<int> binade(-60, 9);
    std::uniform_real_distribution<double> mantissa(1.0, 2.0);
    std::vector<double> x(count);
    for (std::size_t i = 0; i < count; ++i) {
        if (i % 2 == 0) {
            x[i] = uniform(generator);
        } else {
            const double magnitude = std::ldexp(mantissa(generator), binade(generator));
            x[i] = low < 0 && (high <= 0 || i % 4 == 1) ? -magnitude : magnitude;
            if (x[i] < low || x[i] > high) x[i] = uniform(generator);
        }
    }
    return x;
}

// Arguments where the common path ends, or std::exp has a case of its own: 0, the
// smallest that leave 1.0, 512 and 1024, where results overflow, become subnormal or
// underflow to 0, the infinities and NaN; each with its neighbours.
std::vector<double> edgeArguments() {
    const double inf = std::numeric_limits<double>::infinity();
    const double edges[] = {0.0,
                            0x1p-54,
                            0x1p-53,
                            0x1p-1022,
                            DBL_TRUE_MIN,
                            1.0,
                            512.0,
                            1024.0,
                            709.782712893384,
                            -708.3964185322641,
                            -708.5,
                            -709.0,
                            -720.0,
                            -744.44007192138122,
                            -745.13321910194122,
                            -746.0,
                            -1075.0,
                            DBL_MAX,
                            inf,
                            std::numeric_limits<double>::quiet_NaN()};
    std::vector<double> x;
    for (const double edge : edges)
        for (const double sign : {1.0, -1.0}) {
            const double e = sign * edge;
            x.push_back(e);
            double below = e;
            double above = e;
            for (int step = 0; step < 8; ++step) {
                below = std::nextafter(below, -inf);
                above = std::nextafter(above, inf);
                x.push_back(below);
                x.push_back(above);
            }
        }
    // The whole subnormal range of results, and the step from normal to subnormal.
    for (double t = -745.2; t < -707.0; t += 0.0013)
        x.push_back(t);
    return x;
}

} // namespace

TEST(Exponentials, VectorFormGivesTheBitsOfStdExp) {
    double first = 0.0;
    if (!vectorExpWhereSupported(nullptr, 0, nullptr))
        GTEST_SKIP() << "no AVX2 and FMA here: std::exp is used as it is";
    // A C library that computes otherwise fails the check before first use, and the
    // vector form is then never used.
    if (!vectorExpInUse()) GTEST_SKIP() << "the vector form is turned down here";
    const struct {
        double low, high;
        std::size_t count;
    } ranges[] = {
        {-60.0, 0.0, 24000000},   // a window's log-likelihood sums
        {-745.5, 0.0, 4000000},   // every negative argument with a result above 0
        {-1.0, 1.0, 2000000},     // arguments near 0
        {0.0, 710.0, 2000000},    // the positive ones up to overflow
        {-2000.0, 2000.0, 500000} // past the common path at both ends
    };
    std::uint64_t seed = 1;
    for (const auto& range : ranges) {
        SCOPED_TRACE(testing::Message() << range.low << " to " << range.high);
        const std::vector<double> x = argumentsIn(range.low, range.high, range.count, seed++);
        EXPECT_EQ(differencesFromStdExp(x, true, first), 0u) << "first at " << first;
    }
    EXPECT_EQ(differencesFromStdExp(edgeArguments(), true, first), 0u) << "first at " << first;
}

TEST(Exponentials, CheckedFormIsTakenWhereItAgrees) {
    // The check before first use must not turn down a vector form that agrees.
    if (!vectorExpWhereSupported(nullptr, 0, nullptr)) GTEST_SKIP() << "no AVX2 and FMA here";
    double first = 0.0;
    const std::vector<double> x = argumentsIn(-60.0, 0.0, 1000000, 7);
    if (differencesFromStdExp(x, true, first) == 0) {
        EXPECT_TRUE(vectorExpInUse());
    }
}

TEST(Exponentials, EveryCountAndInPlace) {
    // Counts that leave 0 to 3 arguments after the last four, edges among them, and the
    // result written over the arguments.
    std::vector<double> edges = edgeArguments();
    for (std::size_t count = 0; count <= 13; ++count) {
        SCOPED_TRACE(count);
        for (std::size_t start = 0; start + count <= edges.size(); start += 37) {
            std::vector<double> x(edges.begin() + long(start), edges.begin() + long(start + count));
            std::vector<double> y = x;
            expOfEach(y.data(), y.size(), y.data());
            for (std::size_t i = 0; i < count; ++i)
                ASSERT_EQ(bitsOf(y[i]), bitsOf(std::exp(x[i]))) << "at " << x[i];
        }
    }
    double first = 0.0;
    EXPECT_EQ(differencesFromStdExp(argumentsIn(-60.0, 0.0, 100003, 3), false, first), 0u)
        << "first at " << first;
}
