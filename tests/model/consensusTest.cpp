// The consensus the parameter step and the screening share: the base with the largest
// count at each position, the earlier base on a tie, and the low-complexity rule on the
// word it gives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/model.h"

namespace {

struct ConsensusCase {
    const char* name;
    std::vector<double> counts; // width x 4
    const char* word;
    bool acceptable;
};

TEST(Consensus, LargestCountWinsTiesGoToTheEarlierBaseAndSixtyPercentIsRefused) {
    const ConsensusCase cases[] = {
        {"pseudocounts only: every position a tie, all A, refused",
         {0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5,
          0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5},
         "AAAAA",
         false},
        {"a tie between C and G goes to C",
         {0.5, 1.5, 1.5, 0.5, 0.5, 0.5, 0.5, 2.5, 1.5, 0.5,
          0.5, 0.5, 0.5, 0.5, 3.5, 0.5, 0.5, 0.5, 0.5, 4.5},
         "CTAGT",
         true},
        {"three of five the same base is exactly 60 %: refused",
         {2.5, 0.5, 0.5, 0.5, 2.5, 0.5, 0.5, 0.5, 2.5, 0.5,
          0.5, 0.5, 0.5, 2.5, 0.5, 0.5, 0.5, 0.5, 2.5, 0.5},
         "AAACG",
         false},
        {"two of five: accepted",
         {2.5, 0.5, 0.5, 0.5, 2.5, 0.5, 0.5, 0.5, 0.5, 0.5,
          0.5, 2.5, 0.5, 2.5, 0.5, 0.5, 0.5, 0.5, 2.5, 0.5},
         "AATCG",
         true},
    };
    for (const ConsensusCase& c : cases) {
        SCOPED_TRACE(c.name);
        const int width = int(c.counts.size() / 4);
        std::string word(std::size_t(width) + 1, 'x');
        EXPECT_EQ(consensusFromCounts(c.counts.data(), width, word.data()), c.acceptable);
        EXPECT_STREQ(word.c_str(), c.word);
        EXPECT_EQ(consensusIsAcceptable(c.word, width), c.acceptable);
    }
}

// Only the species-0 leaves count, each with its flag as the number of words.
TEST(Consensus, ColumnCountsTakeTheSpeciesZeroLeavesWithTheirFlags) {
    const int c = 2;
    const int n = 3;
    const int genes = 3;
    const int width = 2;
    std::vector<char> instances(std::size_t(genes) * n * wordSlot, '\0');
    std::vector<int> present(std::size_t(genes) * n, 1);
    auto put = [&](int g, int k, const char* word) {
        std::string(word).copy(&instances[(std::size_t(g) * n + k) * wordSlot], 2);
    };
    for (int g = 0; g < genes; ++g) {
        put(g, 0, "GG"); // the root: not counted
        put(g, 2, "TT"); // species 1: not counted
    }
    put(0, 1, "AC");
    put(1, 1, "AG");
    put(2, 1, "CC");
    present[std::size_t(2) * n + 1] = 0; // gene 2's species-0 word does not count
    double counts[width * 4];
    countSpeciesZeroWords(instances.data(), present.data(), genes, c, width, counts);
    const double expected[width * 4] = {2.5, 0.5, 0.5, 0.5, 0.5, 1.5, 1.5, 0.5};
    for (int e = 0; e < width * 4; ++e) {
        SCOPED_TRACE(e);
        EXPECT_EQ(counts[e], expected[e]);
    }
}

} // namespace
