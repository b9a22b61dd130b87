/*
 * Checks an in-place sort of double keys that carries an int array along, so that each companion
 * stays with its key. Small tables fix the exact result, ties included, one test looks at a single
 * partition step, and a large run checks order and pairing without a stored answer.
 */
#include "util/util.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <vector>

namespace {
struct SortCase {
    const char* name;
    std::vector<double> keys;
    std::vector<int> companion;
    std::vector<double> sortedKeys;
    std::vector<int> sortedCompanion;
};
} // namespace

// The order left to equal keys is part of the program's behaviour, so it is pinned.
TEST(QuickSort, OrdersAndTieOrders) {
    // Distinct companions tell equal keys apart; four equal keys come out as a, c, b, d, so the
    // sort is not stable.
    const int a = 100, b = 101, c = 102, d = 103;
    const SortCase cases[] = {
        {"three", {3, 1, 2}, {10, 11, 12}, {1, 2, 3}, {11, 12, 10}},
        {"pair of equals", {2, 2}, {a, b}, {2, 2}, {a, b}},
        {"four equals", {5, 5, 5, 5}, {a, b, c, d}, {5, 5, 5, 5}, {a, c, b, d}},
        {"sorted pair", {1, 2}, {a, b}, {1, 2}, {a, b}},
        {"reversed pair", {2, 1}, {a, b}, {1, 2}, {b, a}},
        {"one", {7}, {a}, {7}, {a}},
    };
    for (const auto& sc : cases) {
        SCOPED_TRACE(sc.name);
        std::vector<double> keys = sc.keys;
        std::vector<int> companion = sc.companion;
        // Both bounds are inclusive, hence size - 1.
        quickSort(keys.data(), companion.data(), 0, int(keys.size()) - 1);
        EXPECT_EQ(keys, sc.sortedKeys);
        EXPECT_EQ(companion, sc.sortedCompanion);
    }
}

TEST(QuickSort, EmptyRangeAndOutsideOfRangeUntouched) {
    double keys[4] = {4, 3, 2, 1};
    int companion[4] = {0, 1, 2, 3};
    // An upper bound below the lower one means an empty range.
    quickSort(keys, companion, 0, -1);
    EXPECT_EQ(keys[0], 4);
    EXPECT_EQ(companion[0], 0);

    // Only 3 and 2 in the middle trade places; 4 and 1 stay although they are out of order with
    // the rest.
    quickSort(keys, companion, 1, 2);
    const double sortedKeys[4] = {4, 2, 3, 1};
    const int sortedCompanion[4] = {0, 2, 1, 3};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(keys[i], sortedKeys[i]);
        EXPECT_EQ(companion[i], sortedCompanion[i]);
    }
}

TEST(QuickSort, PartitionWithGreatestPivotReturnsHi) {
    // The lo/hi swap happens before the scans; no further swap follows.
    double keys[3] = {3, 1, 2};
    int companion[3] = {10, 11, 12};
    EXPECT_EQ(partition(keys, companion, 0, 2), 2);
    EXPECT_EQ(keys[0], 2);
    EXPECT_EQ(keys[2], 3);
    EXPECT_EQ(companion[0], 12);
    EXPECT_EQ(companion[2], 10);
}

TEST(QuickSort, LargeRangeIsSortedAndStillAPermutation) {
    // Many ties among 4096 keys, as hexamer scores have.
    std::vector<double> keys(4096);
    std::vector<int> companion(4096);
    for (int x = 0; x < 4096; ++x) {
        // Gives 13 distinct keys from 0 to 6 in steps of 0.5, each held by about 315 entries.
        keys[x] = double((x * 37) % 13) * 0.5;
        companion[x] = x;
    }
    const std::vector<double> original = keys;
    quickSort(keys.data(), companion.data(), 0, 4095);
    std::vector<bool> seen(4096, false);
    for (int x = 0; x < 4096; ++x) {
        if (x > 0) {
            EXPECT_LE(keys[x - 1], keys[x]);
        }
        // The companion is the key's old index, so it must still lead to the same key.
        EXPECT_EQ(keys[x], original[companion[x]]);
        seen[companion[x]] = true;
    }
    // With 4096 entries, all flags set means that no index was lost or doubled.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 4096);
}
