#include "input/input.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

namespace {

int codeOf(const char* word) {
    int code = 0;
    for (int p = 0; p < 6; ++p)
        code = code * 4 + encode(word[p]);
    return code;
}

std::set<std::string> markedWords(const char* sequence) {
    std::vector<char> marks(seedCount, 'x');
    count6MerNumber(marks.data(), sequence);
    std::set<std::string> words;
    for (int x = 0; x < seedCount; ++x) {
        EXPECT_TRUE(marks[x] == 'T' || marks[x] == 'F');
        if (marks[x] == 'T') {
            char word[7];
            decode(x, word, 6);
            words.insert(word);
        }
    }
    return words;
}

// One gene per entry; species 0 first.
SequenceStore storeOf(int speciesCount, const std::vector<std::string>& sequences) {
    SequenceStore store;
    store.speciesCount = speciesCount;
    for (const std::string& s : sequences)
        store.append(s.c_str(), s.size());
    return store;
}

struct Ranking {
    std::vector<double> scores = std::vector<double>(seedCount);
    std::vector<int> order = std::vector<int>(seedCount);

    // Score of hexamer x, looked up through the sorted order.
    double scoreOf(int x) const {
        const auto at = std::find(order.begin(), order.end(), x);
        return scores[at - order.begin()];
    }
};

Ranking rank(const SequenceStore& store, int geneCount, int variant) {
    Ranking r;
    rankHexamers(store, geneCount, variant, r.scores.data(), r.order.data());
    return r;
}

void expectSortedPermutation(const Ranking& r) {
    std::vector<int> sorted = r.order;
    std::sort(sorted.begin(), sorted.end());
    for (int x = 0; x < seedCount; ++x)
        ASSERT_EQ(sorted[x], x);
    for (int x = 1; x < seedCount; ++x)
        ASSERT_LE(r.scores[x - 1], r.scores[x]);
}

} // namespace

TEST(HexamerRanking, WindowSearch) {
    const struct {
        const char* sequence;
        int start;
        int next;
        const char* word; // the window found, or nullptr
    } cases[] = {
        {"ACGTACG", 0, 6, "ACGTAC"},
        {"ACGTAC", 0, 12, nullptr},   // not followed by a character
        {"NACGTACG", 0, 7, "ACGTAC"}, // restarts after the non-base
        {"ACGTNACGTTGCA", 0, 11, "ACGTTG"},
        {"ACGTNACGTTGCA", 6, 12, "CGTTGC"},
        {"ACGTNACGTTGCA", 7, 19, nullptr}, // GTTGCA closes the sequence
        {"AAaAAAAAAA", 0, 9, "AAAAAA"},
        {"", 0, 6, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sequence << " from " << c.start);
        int next = -1, code = -1, reverseCode = -1;
        findTheStartingPositon(c.start, c.sequence, next, code, reverseCode);
        EXPECT_EQ(next, c.next);
        if (c.word != nullptr) {
            EXPECT_EQ(code, codeOf(c.word));
            char reverse[7];
            std::strcpy(reverse, c.word);
            reverseComplement(reverse);
            EXPECT_EQ(reverseCode, codeOf(reverse));
        }
    }
}

TEST(HexamerRanking, MarksBothStrandsButNotAClosingRunOfSix) {
    const struct {
        const char* sequence;
        std::set<std::string> marked;
    } cases[] = {
        {"ACGTACG", {"ACGTAC", "CGTACG", "GTACGT"}},
        {"ACGTACN", {"ACGTAC", "GTACGT"}},
        {"ACGTAC", {}},
        {"NACGTAC", {}},
        {"AAAAAAA", {"AAAAAA", "TTTTTT"}},
        {"ACGTNACGTTGCA", {"ACGTTG", "CGTTGC", "GTTGCA", "CAACGT", "GCAACG", "TGCAAC"}},
        {"acgtacgt", {}},
        {"", {}},
        {"NNNNNNNNNNNNN", {}},
        // A run of seven after a non-base is marked completely.
        {"GGNACGTACG", {"ACGTAC", "CGTACG", "GTACGT"}},
        // Every window of the two runs, separated by lower case.
        {"AAAAAAAcTTTTTTTT", {"AAAAAA", "TTTTTT"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sequence);
        EXPECT_EQ(markedWords(c.sequence), c.marked);
    }
}

TEST(HexamerRanking, RowIsResetToF) {
    std::vector<char> marks(seedCount, 'T');
    count6MerNumber(marks.data(), "ACGTAC");
    EXPECT_EQ(std::count(marks.begin(), marks.end(), 'F'), seedCount);
}

TEST(HexamerRanking, ScoresOfTwoGenes) {
    // Species 1 holds sequences that would change every score if it were read.
    const SequenceStore store =
        storeOf(2, {"ACGTACN", "TTTTTTTTTTTTTT", "ACGTAGNTCGTACN", "GGGGGGGGCCCCCCCC"});
    const Ranking first = rank(store, 2, 1);
    const Ranking second = rank(store, 2, 2);
    expectSortedPermutation(first);
    expectSortedPermutation(second);

    const struct {
        const char* word;
        double variant1;
        double variant2;
    } cases[] = {
        {"ACGTAC", 7.0, 1.5},
        {"GTACGT", 7.0, 1.5},
        {"ACGTAG", 6.5, 1.5},
        {"CTACGT", 6.5, 1.5},
        {"TCGTAC", 6.5, 1.5},
        {"AAAAAA", 0.0, 0.0},
        {"TTTTTT", 0.0, 0.0},
        {"GGGGGG", 0.0, 0.0},
        // One held neighbour in each gene: ACGTAC in the first, ACGTAG in the second.
        {"ACGTAA", 1.0, 1.0},
        // Two held neighbours in the second gene: 0.5 each, but one flag.
        {"TCGTAG", 1.0, 0.5},
        {"CTACGA", 1.0, 0.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(first.scoreOf(codeOf(c.word)), c.variant1);
        EXPECT_EQ(second.scoreOf(codeOf(c.word)), c.variant2);
    }
    EXPECT_EQ(codeOf("ACGTAC"), 433);
    // The two best of variant 1 are ACGTAC and its reverse complement.
    const std::set<int> top = {first.order[4095], first.order[4094]};
    EXPECT_EQ(top, (std::set<int>{433, codeOf("GTACGT")}));
    EXPECT_EQ(first.scores[4093], 6.5);
}

TEST(HexamerRanking, NoGenesGivesZeroScoresAndAPermutation) {
    const SequenceStore store = storeOf(2, {});
    for (int variant : {1, 2}) {
        SCOPED_TRACE(variant);
        const Ranking r = rank(store, 0, variant);
        expectSortedPermutation(r);
        EXPECT_EQ(std::count(r.scores.begin(), r.scores.end(), 0.0), seedCount);
    }
}

TEST(HexamerRanking, TiesFollowTheQuickSortOrder) {
    // All-equal scores: the order is whatever the sort leaves, computed here by
    // sorting the identity with the same procedure.
    std::vector<double> keys(seedCount, 0.0);
    std::vector<int> expected(seedCount);
    for (int x = 0; x < seedCount; ++x)
        expected[x] = x;
    quickSort(keys.data(), expected.data(), 0, seedCount - 1);
    const Ranking r = rank(storeOf(1, {}), 0, 1);
    EXPECT_EQ(r.order, expected);
}
