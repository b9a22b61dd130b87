// Our own searcher: what its seeds grow into.
#include <gtest/gtest.h>

#include <algorithm>

#include "discover.h"
#include "familyFixture.h"

namespace {

std::string argmaxConsensus(const std::vector<Column>& columns) {
    std::string word;
    for (const Column& column : columns)
        word += "ACGT"[std::max_element(column.begin(), column.end()) - column.begin()];
    return word;
}

// The longest stretch of `word` (either strand) that `consensus` holds.
int longestShared(const std::string& consensus, const std::string& word) {
    int best = 0;
    for (const std::string& strand : {word, reverseComplementWord(word)})
        for (std::size_t i = 0; i < consensus.size(); ++i)
            for (std::size_t j = 0; j < strand.size(); ++j) {
                int k = 0;
                while (i + k < consensus.size() && j + k < strand.size() &&
                       consensus[i + k] == strand[j + k])
                    ++k;
                best = std::max(best, k);
            }
    return best;
}

// A motif of 18 bases is found by words of six to eight of its letters, each extended
// with three columns on either side: cut there, no word seed's matrix held more than 14
// of its bases. Its end columns stay strong, so the matrix grows until the planted
// word's flanks, random, end it.
TEST(OwnSearch, AWideMotifGrowsPastTheSeedsPadding) {
    const std::string planted = "TGACCTAGCGATTCGAGT";
    for (std::uint64_t seed : {1u, 2u}) {
        SCOPED_TRACE(seed);
        FixturePlan plan;
        plan.genes = 16;
        plan.seed = seed;
        plan.planted = planted;
        const Family family = fixtureFamily(plan);
        const TreeParameters tree =
            parseParameters(uniformParameters(family.speciesCount, 0.1), family.speciesCount);
        const std::vector<Family> controls = {controlFamily(family, tree, 1),
                                              controlFamily(family, tree, 2)};
        const std::vector<Candidate> found =
            searchConservedWords(family, controls, baseComposition(family), 15, 2);
        // Word seeds only: a dyad's two halves may span the motif from the start.
        int longest = 0;
        for (const Candidate& candidate : found)
            if (candidate.source.rfind("words", 0) == 0)
                longest =
                    std::max(longest, longestShared(argmaxConsensus(candidate.columns), planted));
        EXPECT_GE(longest, 17);
    }
}

} // namespace
