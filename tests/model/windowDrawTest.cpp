// The three draws from weights at the ends of their intervals: a draw of 0, a draw that
// falls exactly on a bound (it belongs to the interval the bound opens), and a draw of
// 1.0, which no interval of a full total holds. Each draw is scripted as the raw value
// rand() returns, so the uniform draw is exactly k / 2147483647.0.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "drawScript.h"
#include "model/windowDraw.h"

namespace {

constexpr int largestRaw = 2147483647;
// Shares of 1 and largestRaw - 1 over their total: the first bound is then exactly the
// uniform draw of a raw 1, since both are 1 / 2147483647.0.
constexpr double rawOne = 1.0 / 2147483647.0;

struct BaseCase {
    const char* name;
    double weights[4];
    int raw;
    char expected;
};

TEST(WindowDraw, BaseDrawAtTheEndsOfItsIntervals) {
    const BaseCase cases[] = {
        {"draw 0 takes the first base", {1, 1, 1, 1}, 0, 'A'},
        {"draw 0 skips a base of weight 0", {0, 1, 1, 1}, 0, 'C'},
        {"a draw on a bound opens the next base", {1, largestRaw - 1.0, 0, 0}, 1, 'C'},
        {"a draw just under a bound stays below it", {2, largestRaw - 2.0, 0, 0}, 1, 'A'},
        {"a draw just past the middle bound", {0, 0, 1, 1}, largestRaw / 2 + 1, 'T'},
        {"draw 1 is in no interval and stays A", {1, 1, 1, 1}, largestRaw, 'A'},
        {"draw 1 with the weight on T still stays A", {0, 0, 0, 1}, largestRaw, 'A'},
        {"a total of 0 stays A", {0, 0, 0, 0}, 0, 'A'},
    };
    for (const BaseCase& c : cases) {
        SCOPED_TRACE(c.name);
        resetDraws();
        scriptRawDraws({c.raw});
        EXPECT_EQ(drawBase(c.weights), c.expected);
        EXPECT_EQ(drawsTaken(), 1);
    }
}

struct RowCase {
    const char* name;
    double row[4];
    int raw;
    char expected;
};

TEST(WindowDraw, RowDrawAtTheEndsOfItsIntervals) {
    const RowCase cases[] = {
        {"draw 0 takes the first letter", {0.25, 0.25, 0.25, 0.25}, 0, 'A'},
        {"draw 0 skips a letter of weight 0", {0, 0.5, 0.5, 0}, 0, 'C'},
        {"a draw on a bound opens the next letter", {rawOne, 0.5, 0.5 - rawOne, 0}, 1, 'C'},
        {"a draw on the last bound of a short row gives T", {rawOne, 0, 0, 0}, 1, 'T'},
        {"draw 1 at the end of a full row gives T", {0.25, 0.25, 0.25, 0.25}, largestRaw, 'T'},
        {"draw 1 with nothing on T still gives T", {0.5, 0.5, 0, 0}, largestRaw, 'T'},
    };
    for (const RowCase& c : cases) {
        SCOPED_TRACE(c.name);
        resetDraws();
        scriptRawDraws({c.raw});
        EXPECT_EQ(drawLetterFromRow(c.row), c.expected);
        EXPECT_EQ(drawsTaken(), 1);
    }
}

struct WindowCase {
    const char* name;
    std::vector<double> weights;
    double total;
    double u;
    int expected;
};

TEST(WindowDraw, FirstWindowAboveAtTheEndsOfItsIntervals) {
    // 512 windows of weight 1: every share and every bound is exact, and the bounds
    // run past the first block of shares divided together.
    const std::vector<double> many(512, 1.0);
    const WindowCase cases[] = {
        {"draw 0 takes the first window", {1, 1}, 2, 0.0, 0},
        {"draw 0 skips a window of weight 0", {0, 0, 1}, 1, 0.0, 2},
        {"a draw on a bound opens the next window", {1, largestRaw - 1.0}, largestRaw, rawOne, 1},
        {"a draw on a bound past the first block", many, 512, 260.0 / 512, 260},
        {"a draw on the last window's bound", many, 512, 511.0 / 512, 511},
        {"draw 1 is above every window", {1, 1}, 2, 1.0, -1},
        {"a draw on the no-instance share's bound", {1, 1}, 4, 0.5, -1},
        {"no windows", {}, 1, 0.0, -1},
    };
    for (const WindowCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(firstWindowAbove(c.weights.data(), int(c.weights.size()), c.total, c.u),
                  c.expected);
        // The bounds formed ahead and halved give the same window.
        std::vector<double> bounds(c.weights.size() + 1);
        boundsOf(c.weights.data(), int(c.weights.size()), c.total, bounds.data());
        EXPECT_EQ(windowHolding(bounds.data(), int(c.weights.size()), c.u), c.expected);
    }
}

TEST(WindowDraw, HalvingTheBoundsFindsTheWindowTheScanFinds) {
    // Weights with zeros, ties and wide ranges, totals with and without room for no
    // instance, NaN and infinite ones (a weight that overflowed); every draw near and on
    // every bound.
    std::mt19937_64 engine(5);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    int agreements = 0;
    for (int trial = 0; trial < 300; ++trial) {
        const int windows = int(engine() % 700);
        std::vector<double> weights(static_cast<std::size_t>(windows));
        double sum = 0.0;
        for (double& w : weights) {
            const int kind = int(engine() % 6);
            w = kind == 0   ? 0.0
                : kind == 1 ? 1.0
                            : std::ldexp(double(engine() % 1000), -int(engine() % 40));
            sum += w;
        }
        const int totalKind = int(engine() % 8);
        // As a leaf forms it: the weights' sum and the no-instance weight 1 - p >= 0.
        const double total = totalKind == 0   ? nan
                             : totalKind == 1 ? infinity
                                              : sum + double(engine() % 3) * 0.5;
        std::vector<double> bounds(static_cast<std::size_t>(windows) + 1);
        boundsOf(weights.data(), windows, total, bounds.data());
        std::vector<double> draws = {0.0, 1.0, 0.5, nan};
        for (int i = 0; i <= windows; i += 1 + windows / 20) {
            draws.push_back(bounds[std::size_t(i)]);
            draws.push_back(std::nextafter(bounds[std::size_t(i)], 0.0));
            draws.push_back(std::nextafter(bounds[std::size_t(i)], 2.0));
        }
        for (const double u : draws) {
            if (std::isnan(u) || u < 0.0 || u > 1.0) continue;
            ASSERT_EQ(windowHolding(bounds.data(), windows, u),
                      firstWindowAbove(weights.data(), windows, total, u))
                << "trial " << trial << " u " << u;
            ++agreements;
        }
    }
    EXPECT_GT(agreements, 5000);
}

} // namespace
