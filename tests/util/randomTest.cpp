/*
 * Checks the random draws and the log coefficients against values worked out by hand. The draw
 * tests reset the draw state, script raw integers where exact values matter, and then compare both
 * the result and the number of draws consumed. That number matters because one draw more or less
 * would shift all later results of a seeded run.
 */
#include "util/util.h"

#include <cmath>
#include <gtest/gtest.h>

#include "drawScript.h"

TEST(Random, UniformDrawReachesBothEnds) {
    const struct {
        int raw;
        // A raw draw is divided by 2147483647, so both 0.0 and 1.0 can come out.
        double value;
    } cases[] = {{0, 0.0}, {2147483647, 1.0}, {1, 1.0 / 2147483647.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        resetDraws();
        scriptRawDraws({c.raw});
        EXPECT_EQ(uniformDraw(), c.value);
        EXPECT_EQ(drawsTaken(), 1);
    }
}

TEST(Random, Factorial) {
    EXPECT_EQ(factorial(0), 1.0);
    EXPECT_EQ(factorial(1), 1.0);
    // Arguments below 2, negative ones included, give 1.
    EXPECT_EQ(factorial(-3), 1.0);
    EXPECT_EQ(factorial(2), 2.0);
    EXPECT_DOUBLE_EQ(factorial(5), 120.0); // exp of a sum of logs: 120 up to rounding
}

TEST(Random, ExponentialOfDrawZeroIsZero) {
    resetDraws();
    scriptRawDraws({0});
    EXPECT_EQ(generateExponentialRandomVariable(2.0), 0.0);
    EXPECT_EQ(drawsTaken(), 1);
}

TEST(Random, ExponentialOfTopDrawStaysFinite) {
    // rand() == 2147483647 gives u = 1 exactly; 1 - u is taken as 2^-31.
    resetDraws();
    scriptRawDraws({2147483647});
    const double value = generateExponentialRandomVariable(2.0);
    EXPECT_EQ(drawsTaken(), 1);
    EXPECT_TRUE(std::isfinite(value));
    // This is 31 * log(2) / 2, about 10.74, where log(0) would have given infinity.
    EXPECT_EQ(value, -std::log(1.0 / 2147483648.0) / 2.0);
}

TEST(Random, ExponentialOfOrdinaryDraw) {
    resetDraws();
    scriptRawDraws({1073741824});
    const double u = 1073741824 / 2147483647.0;
    EXPECT_EQ(generateExponentialRandomVariable(4.0), -std::log(1.0 - u) / 4.0);
}

TEST(Random, GammaTakesExactlyShapeDraws) {
    const int shapes[] = {-1, 0, 1, 3, 7};
    for (int shape : shapes) {
        SCOPED_TRACE(shape);
        resetDraws();
        const double first = generateGammaRandomVariable(shape, 2.0);
        EXPECT_EQ(drawsTaken(), shape > 0 ? shape : 0);
        if (shape <= 0) {
            EXPECT_EQ(first, 0.0);
        }
        // After a reset the same draws come again, so the second call must repeat the first result
        // exactly.
        resetDraws();
        EXPECT_EQ(generateGammaRandomVariable(shape, 2.0), first);
    }
}

TEST(Random, GammaSumsItsExponentialsInOrder) {
    resetDraws();
    // The two zero draws add nothing, so the sum equals the middle term alone, yet all three draws
    // are used up.
    scriptRawDraws({0, 2147483647, 0});
    EXPECT_EQ(generateGammaRandomVariable(3, 2.0), -std::log(1.0 / 2147483648.0) / 2.0);
    EXPECT_EQ(drawsTaken(), 3);
}

TEST(Random, BinomialCoefficient) {
    const struct {
        double a, b;
        double expected;
        bool exact; // a single logarithm or none: no rounding to allow for
    } cases[] = {
        {1, 1, 0.0, true},
        {0.5, 0.5, std::log(3.1415926), true},
        {0.5, 1, std::log(2.0), true},
        {1, 0.5, std::log(2.0), true},
        {0, 5, 0.0, true}, // (0 - 1) / 2 truncates to 0: every term is log 1
        {1.5, 0.5, std::log(3.1415926 / 2), false},
        {3, 4, std::log(1.0 / 60), false},
        {5, 1, -std::log(5.0), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << ", " << c.b);
        if (c.exact)
            EXPECT_EQ(calculateBinomialCoefficient(c.a, c.b), c.expected);
        else
            EXPECT_DOUBLE_EQ(calculateBinomialCoefficient(c.a, c.b), c.expected);
    }
}

TEST(Random, MultinomialCoefficient) {
    const double pseudo[4] = {0.5, 0.5, 0.5, 0.5};
    // Pseudocounts alone mean no letters were counted, so the product is empty and its log is 0.
    EXPECT_EQ(calculateMultinomialCoefficient(pseudo, 4), 0.0);
    const double oneA[4] = {1.5, 0.5, 0.5, 0.5};
    // One letter contributes a single factor, 0.5 / 2.
    EXPECT_EQ(calculateMultinomialCoefficient(oneA, 4), std::log(0.25));
    const double tenA[4] = {10.5, 0.5, 0.5, 0.5};
    // Ten letters of one base give 0.5 * 1.5 * ... * 9.5 over 2 * 3 * ... * 11, about 0.016, whose
    // log is about -4.134.
    EXPECT_NEAR(calculateMultinomialCoefficient(tenA, 4), -4.13, 0.005);
    const double mixed[4] = {3.5, 2.5, 0.5, 5.5};
    EXPECT_NEAR(calculateMultinomialCoefficient(mixed, 4), -13.8, 0.05);
    // The denominators run N + 1 down to 2 across the bases: with one letter of
    // each of two bases, log(0.5 / 3) + log(0.5 / 2) = log(1/24).
    const double twoBases[4] = {1.5, 0.5, 1.5, 0.5};
    EXPECT_DOUBLE_EQ(calculateMultinomialCoefficient(twoBases, 4), std::log(1.0 / 24));
}
