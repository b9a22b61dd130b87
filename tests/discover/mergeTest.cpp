// Copies of one motif are merged into its best member: the reverse complement, a copy
// shifted by a base or two, a candidate sharing most sites; a different motif is not.
#include <gtest/gtest.h>

#include "discover.h"
#include "familyFixture.h"

namespace {

// Checks when two motifs count as the same, which member of a group stands for it, and which
// motifs are too simple to keep apart from repeats. fromWord turns one word into a candidate, and
// its columns go to matrixSimilarity, mergeCandidates or isLowComplexity. The candidates start
// without hits, so they merge on their matrices alone unless a test adds sites. This uniform
// background is used for every matrix built here.
const Column uniform = {0.25, 0.25, 0.25, 0.25};

// Ten genes carry the same word, so each column leans to one letter. The E-value falls as the
// statistic rises, 10 / 5 = 2 against 10 / 9 = 1.1, and the statistic must not be zero.
Candidate fromWord(const std::string& word, const std::string& origin, double statistic) {
    Candidate candidate;
    candidate.source = "test";
    candidate.origin = origin;
    for (int g = 0; g < 10; ++g)
        candidate.words.emplace_back(g, word);
    candidate.columns = columnsFromWords(candidate.words, int(word.size()), uniform);
    candidate.statistic = statistic;
    candidate.evalue = 10.0 / statistic;
    candidate.genesWithHits = 10;
    return candidate;
}

// The pairs fall on either side of 0.7. GACGTCAGTA drops the first T and adds an A, leaving nine
// columns in common; the shift by two leaves eight.
TEST(MatrixSimilarity, SameMotifOnEitherStrandOrShifted) {
    const std::string motif = "TGACGTCAGT";
    struct Case {
        const char* what;
        std::string other;
        bool same;
    } cases[] = {
        {"itself", motif, true},
        {"reverse complement", reverseComplementWord(motif), true},
        {"shifted by one", "GACGTCAGTA", true},
        {"shifted by two, reverse strand", reverseComplementWord("ACGTCAGTCC"), true},
        {"a core of it", "ACGTCAG", true},
        {"another motif", "CCATTAGGGC", false},
        {"a poly-A run", "AAAAAAAAAA", false},
    };
    const std::vector<Column> a = fromWord(motif, "a", 1).columns;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        const double similarity = matrixSimilarity(a, fromWord(test.other, "b", 1).columns);
        if (test.same)
            EXPECT_GE(similarity, 0.7);
        else
            EXPECT_LT(similarity, 0.7);
    }
}

TEST(MergeCandidates, TheBestMemberRepresentsTheMotif) {
    std::vector<Candidate> candidates = {
        fromWord("TGACGTCAGT", "first found", 5.0),
        fromWord(reverseComplementWord("GACGTCAGTA"), "shifted, other strand", 9.0),
        fromWord("CCATTAGGGC", "other motif", 7.0),
        fromWord(reverseComplementWord("TGACGTCAGT"), "reverse complement", 3.0),
    };
    const std::vector<std::size_t> ranked = mergeCandidates(candidates);
    ASSERT_EQ(ranked.size(), 2u);
    EXPECT_EQ(candidates[ranked[0]].origin, "shifted, other strand");
    // Members are indices into candidates, the best first: 1 with statistic 9, then 0 with 5 and 3
    // with 3. The group ranks ahead of the other motif because 9 beats 7.
    EXPECT_EQ(candidates[ranked[0]].members, (std::vector<std::size_t>{1, 0, 3}));
    EXPECT_EQ(candidates[ranked[1]].origin, "other motif");
}

TEST(MergeCandidates, SharedSitesMergeOnlyMatricesThatSaySomethingAlike) {
    // Overlapping windows join a longer or shifted reading of the motif; a vague motif
    // that happens to cover another's sites, or any motif elsewhere, keeps apart.
    struct Case {
        const char* what;
        const char* other;
        int start;
        bool merged;
    } cases[] = {
        {"a looser reading, on the same sites", "AGACGTCCCC", 100, true},
        {"a different motif on the same sites", "CCATTAGGGC", 104, false},
        {"the looser reading elsewhere", "AGACGTCCCC", 200, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        Candidate a = fromWord("TGACGTCAGT", "a", 5.0);
        Candidate b = fromWord(test.other, "b", 4.0);
        for (int g = 0; g < 6; ++g) {
            a.hits.push_back(Site{g, 0, 100, false, 10.0});
            b.hits.push_back(Site{g, 0, test.start, true, 10.0});
        }
        std::vector<Candidate> candidates = {a, b};
        EXPECT_EQ(mergeCandidates(candidates).size(), test.merged ? 1u : 2u);
    }
}

TEST(MatrixSimilarity, HalfSitesOfAPalindromeAndVagueEdges) {
    // A half-site holds all its own information inside the palindrome; two informative
    // columns at the edge of a long motif are not the motif.
    const std::vector<Column> palindrome = fromWord("GTCACGTGAC", "p", 1).columns;
    EXPECT_GE(matrixSimilarity(palindrome, fromWord("GTCAC", "h", 1).columns), 0.7);
    EXPECT_GE(matrixSimilarity(fromWord("GTCAC", "h", 1).columns, palindrome), 0.7);
    // Either half of a spaced dyad, whose spacer columns say nothing.
    std::vector<Column> dyad = fromWord("CGGAGGAAAAAATCCTCCG", "d", 1).columns;
    std::fill(dyad.begin() + 6, dyad.end() - 6, uniform);
    EXPECT_GE(matrixSimilarity(dyad, fromWord("CGGAGG", "h", 1).columns), 0.7);
    EXPECT_GE(matrixSimilarity(fromWord("TCCTCCG", "h", 1).columns, dyad), 0.7);
    EXPECT_LT(matrixSimilarity(dyad, fromWord("AAAAAA", "h", 1).columns), 0.7);
    std::vector<Column> edge = fromWord("CCATTAGGGC", "e", 1).columns;
    std::fill(edge.begin(), edge.end() - 3, uniform);
    EXPECT_LT(matrixSimilarity(edge, fromWord("GGCAAAAAA", "w", 1).columns), 0.7);
    // The cell-cycle box against a motif whose end reads TCGGG (found in one real set).
    EXPECT_LT(matrixSimilarity(fromWord("GACGCGA", "s", 1).columns,
                               fromWord("CCAGATCGGG", "m", 1).columns),
              0.7);
}

TEST(LowComplexity, RepeatsAndOneSidedColumnsAreFlagged) {
    struct Case {
        const char* word;
        bool low;
    } cases[] = {{"AAAAAAAAAA", true},
                 {"ATATATATAT", true},
                 {"AATTATTAAT", true},
                 {"AAATTATTATTACTTA", true},
                 {"CACGTGAC", false},
                 {"TGACGTCAGT", false},
                 {"ATAGAGCATA", false},
                 {"CCATTAGGGC", false},
                 // One-sided but real: GC boxes, CCCCT stress elements, GA-rich
                 // zinc-finger sites; only their sites can show them to be repeats.
                 {"GAGAAGGAGA", false},
                 {"GCGCATGCGC", false},
                 {"AGGGGCGGGGC", false},
                 {"CCCCTT", false},
                 {"GGAGGAGGAGGAGG", true}};
    for (const Case& test : cases) {
        SCOPED_TRACE(test.word);
        EXPECT_EQ(isLowComplexity(fromWord(test.word, "w", 1).columns), test.low);
    }
    // A degenerate A/T alignment: no column all one side, yet A/T four times in five.
    std::vector<std::pair<int, std::string>> words = {{0, "AAGAATCAAT"},
                                                      {1, "TAAACAAGAA"},
                                                      {2, "AATGAAAATC"},
                                                      {3, "GAAAAAATAA"},
                                                      {4, "AACTAATAAG"}};
    EXPECT_TRUE(isLowComplexity(columnsFromWords(words, 10, uniform)));
    // A spaced dyad: its long gap of background columns is not a repeat.
    std::vector<Column> dyad = fromWord("CGGAAAAAAAAAAACCG", "w", 1).columns;
    const Column yeast = {0.3, 0.2, 0.2, 0.3};
    std::fill(dyad.begin() + 3, dyad.end() - 3, yeast);
    EXPECT_FALSE(isLowComplexity(dyad));
}

TEST(LowComplexity, RepeatWordsAreRunsAndShortPeriods) {
    struct Case {
        const char* word;
        bool repeat;
    } cases[] = {{"AAAAAAAA", true},        {"CCCCCC", true},           {"CCCCTT", false},
                 {"ACACACACAC", true},      {"ACACACAC", true},         {"ACACAC", false},
                 {"GAAGAAGAAGAA", true},    {"GCTGCTGCTGCC", true},     {"CACGTGAC", false},
                 {"TTCTAGAACATTCT", false}, {"AGGTCACCCTGACCT", false}, {"CCCCTTT", false}};
    for (const Case& test : cases) {
        SCOPED_TRACE(test.word);
        EXPECT_EQ(isRepeatWord(test.word), test.repeat);
    }
    // T-rich tracts and poly-A stretches, not G or C runs or a TATA box.
    struct RunCase {
        const char* word;
        bool run;
    } runs[] = {{"TTTTCTTTTAGT", true}, {"GAAAAAGAAAAAG", true}, {"AAATTTGC", true},
                {"CCCCTT", false},      {"TATAAA", false},       {"GGGGCGGGGC", false},
                {"TTACCCGG", false}};
    for (const RunCase& test : runs) {
        SCOPED_TRACE(test.word);
        EXPECT_EQ(isRunWord(test.word), test.run);
    }
}

} // namespace
