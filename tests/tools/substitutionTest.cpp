#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "substitution.h"

namespace {

// exp(Q t) by scaling and squaring a Taylor series: slow, but independent of the
// closed forms under test.
void matrixExponential(const double* rates, double t, double* result) {
    int squarings = 0;
    double scale = t;
    while (scale > 0.01) {
        scale /= 2.0;
        ++squarings;
    }
    double term[16], sum[16], next[16];
    for (int i = 0; i < 16; ++i)
        term[i] = sum[i] = (i % 5 == 0) ? 1.0 : 0.0;
    for (int order = 1; order <= 20; ++order) {
        for (int x = 0; x < 4; ++x)
            for (int y = 0; y < 4; ++y) {
                double value = 0.0;
                for (int z = 0; z < 4; ++z)
                    value += term[x * 4 + z] * rates[z * 4 + y];
                next[x * 4 + y] = value * scale / order;
            }
        for (int i = 0; i < 16; ++i) {
            term[i] = next[i];
            sum[i] += term[i];
        }
    }
    for (int s = 0; s < squarings; ++s) {
        for (int x = 0; x < 4; ++x)
            for (int y = 0; y < 4; ++y) {
                double value = 0.0;
                for (int z = 0; z < 4; ++z)
                    value += sum[x * 4 + z] * sum[z * 4 + y];
                next[x * 4 + y] = value;
            }
        for (int i = 0; i < 16; ++i)
            sum[i] = next[i];
    }
    for (int i = 0; i < 16; ++i)
        result[i] = sum[i];
}

// The HKY85 rate matrix straight from its definition (transitions A<->G and C<->T at
// kappa times the rate of transversions, towards pi), scaled to one substitution per
// unit of time at equilibrium.
void hky85Rates(double kappa, const double* pi, double* rates) {
    double leaving = 0.0;
    for (int x = 0; x < 4; ++x) {
        double row = 0.0;
        for (int y = 0; y < 4; ++y) {
            const bool transition = x != y && (x + y == 2 || x + y == 4);
            rates[x * 4 + y] = x == y ? 0.0 : (transition ? kappa : 1.0) * pi[y];
            row += rates[x * 4 + y];
        }
        rates[x * 4 + x] = -row;
        leaving += pi[x] * row;
    }
    for (int i = 0; i < 16; ++i)
        rates[i] /= leaving;
}

TEST(SubstitutionMatrices, ClosedFormsMatchTheRateMatrices) {
    const double pi[4] = {0.31, 0.17, 0.22, 0.30};
    const struct {
        bool f81;
        double kappa;
        double t;
    } cases[] = {
        {true, 1.0, 0.0},   {true, 1.0, 0.05},  {true, 1.0, 0.4},   {true, 1.0, 3.0},
        {false, 1.0, 0.3},  {false, 0.5, 0.1},  {false, 2.0, 0.02}, {false, 2.0, 0.7},
        {false, 4.5, 0.25}, {false, 10.0, 2.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.f81 ? "F81" : "HKY85") + " kappa " + std::to_string(c.kappa) +
                     " t " + std::to_string(c.t));
        double rates[16], expected[16], matrix[16];
        hky85Rates(c.kappa, pi, rates);
        matrixExponential(rates, c.t, expected);
        if (c.f81)
            f81Matrix(c.t, pi, matrix);
        else
            hky85Matrix(c.t, c.kappa, pi, matrix);
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR(matrix[i], expected[i], 1e-12) << "entry " << i;
    }
}

TEST(SubstitutionMatrices, RoundedRowsPutTheResidueOnTheDiagonal) {
    // Each row rounded entry by entry would not sum to a million.
    const double matrix[16] = {
        0.33333268, 0.33333366, 0.33333366, 0.0,       // 1 too many: diagonal 333332
        0.0666674,  0.7999979,  0.0666674,  0.0666673, // naive 799998: diagonal 799999
        0.5000006,  0.5000006,  0.0,        0.0,       // diagonal stays 0, first largest pays
        0.25,       0.25,       0.25,       0.25,
    };
    int micros[16];
    roundMatrixRows(matrix, micros);
    const int expected[16] = {333332, 333334, 333334, 0, 66667,  799999, 66667,  66667,
                              499999, 500001, 0,      0, 250000, 250000, 250000, 250000};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(micros[i], expected[i]) << "entry " << i;
}

} // namespace
