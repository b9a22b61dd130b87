/*
 * Draws uniform values from rand() or the thread's slice, builds exponential and gamma variates on
 * them, and computes factorials and Beta-type coefficients through sums of logs.
 */
#include "util/util.h"

#include <cmath>
#include <cstdlib>

namespace {
// Null at the start of each thread, which then draws from rand() until setDrawSlice is called.
thread_local DrawSlice* drawSlice = nullptr;
}

double uniformDraw() {
    DrawSlice* slice = drawSlice;
    int value;
    if (slice == nullptr)
        value = std::rand();
    else if (slice->next != slice->end)
        value = *slice->next++;
    else
        value = slice->refill(*slice);
    return double(value) / 2147483647.0;
}

DrawSlice* setDrawSlice(DrawSlice* slice) {
    DrawSlice* before = drawSlice;
    drawSlice = slice;
    return before;
}

double factorial(int n) {
    double sum = 0.0;
    for (int i = 2; i <= n; ++i)
        sum += std::log(double(i));
    return std::exp(sum);
}

double generateExponentialRandomVariable(double rate) {
    const double u = uniformDraw();
    // uniformDraw reaches 1.0 exactly; log(0) would make the variate infinite, so the
    // top draw stands for the smallest step below 1 that rand() can express.
    const double rest = (u >= 1.0) ? 1.0 / 2147483648.0 : 1.0 - u;
    return -std::log(rest) / rate;
}

double generateGammaRandomVariable(int shape, double rate) {
    double sum = 0.0;
    for (int i = 0; i < shape; ++i)
        sum += generateExponentialRandomVariable(rate);
    return sum;
}

double calculateBinomialCoefficient(double a, double b) {
    // Doubling makes half-integers whole, and na and nb count the steps down to 1/2 or 1. For a =
    // 2.5, b = 1, na is 2 and nb is 0: (1.5 / 2.5) * (0.5 / 1.5) * 2 = 0.4, returned as its log.
    const int ta = int(2 * a);
    const int tb = int(2 * b);
    const int na = (ta - 1) / 2;
    const int nb = (tb - 1) / 2;
    double s = 0.0;
    for (int i = 0; i < na; ++i)
        s += std::log((a - 1 - i) / (a + b - 1 - i));
    for (int j = 0; j < nb; ++j)
        s += std::log((b - 1 - j) / (a + b - 1 - na - j));
    const bool oddA = (ta % 2) != 0;
    const bool oddB = (tb % 2) != 0;
    if (oddA && oddB)
        s += std::log(3.1415926);
    else if (oddA != oddB)
        s += std::log(2.0);
    return s;
}

double calculateMultinomialCoefficient(const double* values, int count) {
    double total = 0.0;
    for (int i = 0; i < count; ++i)
        total += values[i];
    // m is the next denominator and runs on across the letters. Values 1.5, 0.5, 0.5, 1.5 total 4,
    // so m starts at 3 and the result is log(0.5 / 3 * 0.5 / 2).
    int m = int(total) - 1;
    double t = 0.0;
    for (int i = 0; i < count; ++i) {
        const int ni = (int(2 * values[i]) - 1) / 2;
        for (int j = 0; j < ni; ++j)
            t += std::log((values[i] - 1 - j) / double(m - j));
        m -= ni;
    }
    return t;
}
