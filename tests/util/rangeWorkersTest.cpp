// The range workers: every range is run exactly once whatever the number of ranges and
// threads, and the ranges of a split cover the items in order without gaps or overlaps.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "util/util.h"

namespace {

TEST(RangeWorkers, RangesSplitTheItemsInOrderWithSizesOneApart) {
    const int splits[][2] = {{0, 1}, {1, 1}, {7, 3}, {100, 7}, {4096, 15}, {5, 5}, {3, 4}};
    for (const auto& split : splits) {
        const int items = split[0];
        const int ranges = split[1];
        SCOPED_TRACE(testing::Message() << items << " items in " << ranges << " ranges");
        EXPECT_EQ(rangeStart(items, ranges, 0), 0);
        EXPECT_EQ(rangeStart(items, ranges, ranges), items);
        int smallest = items;
        int largest = 0;
        for (int r = 0; r < ranges; ++r) {
            const int size = rangeStart(items, ranges, r + 1) - rangeStart(items, ranges, r);
            EXPECT_GE(size, 0);
            smallest = std::min(smallest, size);
            largest = std::max(largest, size);
        }
        EXPECT_LE(largest - smallest, 1);
    }
}

TEST(RangeWorkers, EveryRangeRunsExactlyOnce) {
    // Counts above and below the machine's cores, and the same workers used again.
    for (const int count : {1, 2, 3, 8, 40, 2, 1}) {
        SCOPED_TRACE(count);
        std::vector<std::atomic<int>> runs(static_cast<std::size_t>(count));
        for (std::atomic<int>& r : runs)
            r = 0;
        runRanges(count, [&runs](int r) { runs[std::size_t(r)].fetch_add(1); });
        for (int r = 0; r < count; ++r)
            EXPECT_EQ(runs[std::size_t(r)].load(), 1) << "range " << r;
    }
}

} // namespace
