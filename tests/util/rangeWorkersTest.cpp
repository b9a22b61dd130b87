// The range workers: every range is run exactly once whatever the number of ranges and
// threads, and the ranges of a split cover the items in order without gaps or overlaps.
// The spinning workers likewise, round after round; under ThreadSanitizer these tests
// also check that a task sees what the caller wrote before the call and the caller sees
// what every task wrote, on plain memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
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

TEST(SpinningWorkers, EveryTaskRunsOnceAndItsWritesAreSeenAfterTheCall) {
    // {tasks, threads}: fewer threads than tasks, more, one, and the largest count.
    const int calls[][2] = {{2, 2}, {4, 4}, {7, 3}, {3, 8}, {1, 4}, {5, 1}, {255, 6}, {4, 4}};
    std::vector<int> input(255);
    std::vector<int> output(255);
    for (int round = 0; round < 200; ++round) {
        const auto [count, threads] = calls[round % std::size(calls)];
        SCOPED_TRACE(testing::Message()
                     << "round " << round << ": " << count << " tasks, " << threads << " threads");
        for (int i = 0; i < count; ++i) {
            input[std::size_t(i)] = round * 1000 + i;
            output[std::size_t(i)] = -1;
        }
        runOnSpinningWorkers(count, threads, [&](int i) {
            output[std::size_t(i)] = input[std::size_t(i)] + (output[std::size_t(i)] == -1 ? 0 : 1);
        });
        for (int i = 0; i < count; ++i)
            ASSERT_EQ(output[std::size_t(i)], round * 1000 + i) << "task " << i;
        // Now and then a pause long enough for the workers to go to sleep, so that the
        // next round has to wake them.
        if (round % 50 == 49) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

} // namespace
