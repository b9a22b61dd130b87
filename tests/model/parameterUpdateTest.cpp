/*
 * Drives the parameter step through hand-built chain states and checks what it leaves behind. A
 * test fills the nodes' words, flags and flanks, resets the draw source, scripts the width move
 * where its outcome matters, runs one step, then reads the state back. A step redraws each node's
 * presence probability, scores the genes that pass the conservation filter, may copy the state
 * into the best-so-far arrays, and proposes a width one letter longer or shorter. Draws come from
 * one shared stream, so it is reset before each run, and scripted values must be queued after that
 * reset and in the order the step takes them.
 */
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "drawScript.h"
#include "model/model.h"

namespace {

// The arrays one parameter step reads and writes, with a uniform root background.
struct ParameterState {
    // The sizes come before the vectors because members are initialised in declaration order and
    // the vectors' lengths are computed from n.
    int c;
    int n;
    int geneCount;
    int motifWidth;
    int minWidth = 5;
    int maxWidth = 20;
    int bestWidth = 0;
    double bestScore = -1000.0;
    std::vector<int> present;
    // One entry per gene and species, not per node: ancestors have no place in a sequence.
    std::vector<int> positions;
    // A fixed slot of wordSlot characters per node, gene by gene, so a width move can lengthen a
    // word in place without shifting its neighbours.
    std::vector<char> instances;
    std::vector<char> flanks;
    std::vector<double> presenceProb;
    std::vector<double> background;
    // The best-so-far arrays take their lengths from the current ones, so they must stay declared
    // after them. Flags and positions start at -1, a value no test stores in the current state,
    // which makes an array the step never wrote easy to tell from a recorded 0.
    std::vector<int> bestPresent;
    std::vector<int> bestPositions;
    std::vector<char> bestInstances;

    // Nodes start empty but with flanks of A, so a widening finds a letter on both sides unless a
    // test puts '-' there. With two species n is 3: node 0 is the root, nodes 1 and 2 are the
    // leaves.
    ParameterState(int speciesCount, int genes, int width)
        : c(speciesCount), n(2 * speciesCount - 1), geneCount(genes), motifWidth(width),
          present(std::size_t(genes) * n, 0), positions(std::size_t(genes) * speciesCount, 0),
          instances(std::size_t(genes) * n * wordSlot, '\0'),
          flanks(std::size_t(genes) * n * 2, 'A'), presenceProb(std::size_t(n), 0.4),
          background(std::size_t(n) * 4, 0.25), bestPresent(present.size(), -1),
          bestPositions(positions.size(), -1), bestInstances(instances.size(), '\0') {}

    char* word(int g, int k) { return instances.data() + (std::size_t(g) * n + k) * wordSlot; }
    int& flag(int g, int k) { return present[std::size_t(g) * n + k]; }
    int leaf(int s) const { return c - 1 + s; }

    // The text and its NUL must fit one slot, and flankPair needs two characters, the left
    // neighbour first and then the right.
    void setNode(int g, int k, const char* text, int carrying, const char* flankPair = "AA") {
        std::strcpy(word(g, k), text);
        flag(g, k) = carrying;
        flanks[(std::size_t(g) * n + k) * 2] = flankPair[0];
        flanks[(std::size_t(g) * n + k) * 2 + 1] = flankPair[1];
    }

    // Every leaf and the ancestors carry the same word.
    void setGene(int g, const char* text) {
        for (int k = 0; k < n; ++k)
            setNode(g, k, text, 1);
    }

    // The width, best width and best score are changed through this call, so the struct's own
    // fields hold the outcome afterwards. A sweep of 0 forces a snapshot; a later sweep has to
    // earn one.
    void run(double sweep) {
        updateParameters(present.data(), positions.data(), instances.data(), motifWidth, bestWidth,
                         presenceProb.data(), geneCount, bestScore, bestPresent.data(),
                         bestPositions.data(), bestInstances.data(), sweep, background.data(),
                         widthPriorMean, flanks.data(), maxWidth, minWidth, c);
    }

    // Fills the presence draws with 0.5 and scripts the width move's u1, u2, u3.
    void scriptWidthMove(double u1, double u2, double u3) const {
        // A node's two gamma shapes, P + 1 and G - P + 1, add up to G + 2 however many genes
        // carry, so this block's length does not depend on the flags. With 3 nodes and 1 gene it
        // is 9 values, and the width move reads the tenth to twelfth.
        for (int i = 0; i < n * (geneCount + 2); ++i)
            scriptDraws({0.5});
        scriptDraws({u1, u2, u3});
    }
};

// The total must not depend on the state, or scripted draws would slip out of step. Four species
// and three genes give 7 * 5 + 3 = 38. Only even-numbered genes are filled, so nodes have both
// carrying and empty genes.
TEST(ParameterUpdate, TakesNodeCountTimesGenesPlusTwoPlusThreeDraws) {
    struct Case {
        int speciesCount;
        int genes;
    };
    const Case cases[] = {{2, 1}, {3, 4}, {4, 3}};
    for (const Case& test : cases) {
        SCOPED_TRACE(test.speciesCount * 100 + test.genes);
        ParameterState state(test.speciesCount, test.genes, 6);
        for (int g = 0; g < test.genes; g += 2)
            state.setGene(g, "ACGTAC");
        resetDraws();
        state.run(1.0);
        EXPECT_EQ(drawsTaken(), long(state.n) * (test.genes + 2) + 3);
    }
}

// The first two cases differ only in the sweep: an easily beaten best score is still kept at sweep
// 1, because the consensus is refused. The third shows sweep 0 overriding the score comparison as
// well, replacing a best of 1e9 with a lower one.
TEST(ParameterUpdate, NoConservedGeneScoresPriorsOnlyAndSnapshotsOnSweepZero) {
    // K = 0: presence term -log(G + 1), every count 0.5, consensus AAAAAA (not acceptable).
    double expected = 6 * std::log(6.0) - std::log(factorial(6)) - 6.0;
    // Added as a separate term because the score is compared exactly, and grouping the sums
    // differently could change the last bit.
    expected += -std::log(3.0);
    struct Case {
        double sweep;
        double bestBefore;
        bool snapshot;
    };
    const Case cases[] = {{1.0, -1e9, false}, {0.0, -1e9, true}, {0.0, 1e9, true}};
    for (const Case& test : cases) {
        SCOPED_TRACE(test.sweep + test.bestBefore);
        ParameterState state(2, 2, 6);
        state.setNode(0, 2, "ACGTAC", 1); // species 1 alone is not conserved
        state.bestScore = test.bestBefore;
        state.bestWidth = 9;
        resetDraws();
        state.run(test.sweep);
        if (test.snapshot) {
            EXPECT_EQ(state.bestScore, expected);
            EXPECT_EQ(state.bestWidth, 6);
            // Node 2 carries in the current state, yet its gene fails the filter, so the snapshot
            // records 0; the -1 below means nothing was written.
            EXPECT_EQ(state.bestPresent[2], 0);
        } else {
            EXPECT_EQ(state.bestScore, test.bestBefore);
            EXPECT_EQ(state.bestWidth, 9);
            EXPECT_EQ(state.bestPresent[2], -1);
        }
    }
}

// The share is that of the commonest consensus letter: AAACG has 3 A of 5, exactly 60%, and is
// refused, while AACGT has 2 of 5 and passes. The starting best score is low enough that only the
// consensus can prevent a snapshot.
TEST(ParameterUpdate, SixtyPercentConsensusIsRefusedAfterSweepZero) {
    struct Case {
        const char* word;
        bool snapshot;
    };
    const Case cases[] = {{"AAACG", false}, {"AACGT", true}, {"CCCCC", false}};
    for (const Case& test : cases) {
        SCOPED_TRACE(test.word);
        ParameterState state(2, 1, 5);
        state.setGene(0, test.word);
        state.bestScore = -1e9;
        resetDraws();
        state.run(1.0);
        EXPECT_EQ(state.bestScore != -1e9, test.snapshot);
        if (test.snapshot) {
            // The second slot is node 1, species 0's leaf.
            EXPECT_STREQ(state.bestInstances.data() + wordSlot, test.word);
        }
    }
}

// The bound is a real quotient and the comparison is strict. One mismatch at width 6 fails since 1
// < 1 is false, but at width 7 it passes since 1 < 1.17; two fail at width 12 and pass at 13,
// where 2 < 2.17. Integer division would refuse both passing cases.
TEST(ParameterUpdate, ConservationNeedsFewerThanWidthOverSixMismatches) {
    struct Case {
        int speciesCount;
        int width;
        const char* leafWords[3]; // nullptr: that leaf carries nothing
        bool conserved;
    };
    const Case cases[] = {
        {2, 6, {"ACGTAC", "ACGTAC"}, true},
        {2, 6, {"ACGTAC", "ACGTAA"}, false},
        {2, 7, {"ACGTACG", "ACGTACC"}, true},
        {2, 7, {"ACGTACG", "ACGTATC"}, false},
        {2, 12, {"ACGTACGTACGT", "ACGTACGTACGA"}, true},
        {2, 12, {"ACGTACGTACGT", "ACGTACGTACAA"}, false},
        {2, 13, {"ACGTACGTACGTA", "ACGTACGTACGCC"}, true},
        {2, 6, {"ACGTAC", "ACGTA"}, false},           // lengths differ
        {2, 6, {"ACGTAC", nullptr}, false},           // nothing to compare with
        {2, 6, {nullptr, "ACGTAC"}, false},           // species 0 empty
        {3, 6, {"ACGTAC", "ACGTAA", "ACGTAC"}, true}, // a later species suffices
        {3, 6, {"ACGTAC", nullptr, "TTTTTT"}, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(std::to_string(test.width) + " " +
                     (test.leafWords[1] ? test.leafWords[1] : "-"));
        ParameterState state(test.speciesCount, 1, test.width);
        // The ancestors always carry, with a word that need not match the leaves, so a gene
        // recorded as empty shows that the leaves alone decide.
        for (int k = 0; k < test.speciesCount - 1; ++k)
            state.setNode(0, k, "ACGTACGTACGTA", 1);
        for (int s = 0; s < test.speciesCount; ++s) {
            const char* text = test.leafWords[s];
            state.setNode(0, state.leaf(s), text ? text : "", text ? 1 : 0);
        }
        resetDraws();
        // Sweep 0 takes the snapshot whatever the score or consensus, so the recorded flags
        // reflect only the filter.
        state.run(0.0);
        for (int k = 0; k < state.n; ++k) {
            SCOPED_TRACE(k);
            // Comparing with the flags after the run is sound because the flanks are all A: a
            // widening finds a letter at each carrying node and clears no flag.
            EXPECT_EQ(state.bestPresent[k], test.conserved ? state.present[k] : 0);
        }
    }
}

TEST(ParameterUpdate, FilteredGeneIsRecordedEmptyYetCountsForPresence) {
    // Gene 0 fails the filter (one mismatch at width 6), gene 1 passes; every node of
    // both genes carries, so each P_k is 2.
    ParameterState state(2, 2, 6);
    state.setGene(0, "ACGTAC");
    std::strcpy(state.word(0, 2), "ACGTAA");
    state.setGene(1, "ACGTAC");
    // Distinct values, none of them -1, so an entry left unwritten or copied from the wrong place
    // shows.
    for (std::size_t e = 0; e < state.positions.size(); ++e)
        state.positions[e] = int(e) + 3;

    // Works out the probabilities from the same stream the step will read, then rewinds it. The
    // order matters: node by node, x before y, with shapes 3 and 1 here.
    resetDraws();
    std::vector<double> expected;
    for (int k = 0; k < state.n; ++k) {
        const double x = generateGammaRandomVariable(2 + 1, 2.0);
        const double y = generateGammaRandomVariable(2 - 2 + 1, 2.0);
        expected.push_back(x / (x + y));
    }
    resetDraws();
    state.run(0.0);
    for (int k = 0; k < state.n; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(state.presenceProb[k], expected[k]);
        EXPECT_EQ(state.bestPresent[k], 0);
        EXPECT_EQ(state.bestPresent[state.n + k], 1);
        // The filter empties the gene only in the snapshot; the chain's own flags stay set.
        EXPECT_EQ(state.present[k], 1);
    }
    // Only the flags are blanked for a filtered gene. Its words and positions are copied as they
    // stand.
    EXPECT_STREQ(state.bestInstances.data() + 2 * wordSlot, "ACGTAA");
    for (std::size_t e = 0; e < state.positions.size(); ++e)
        EXPECT_EQ(state.bestPositions[e], int(e) + 3);
}

// A first draw of 0.1 widens and 0.9 narrows; the second picks the right end at 0.1 and the left
// at 0.9. Widening takes the letter from the flank pair, so species 1, with '-' on its right,
// keeps its six letters and loses its flag.
TEST(ParameterUpdate, WidthMoveEditsCarriedWords) {
    // Root empty (never edited), species 0 ACGTAC with flanks G|T, species 1 CATGCA with
    // flanks C|- (at the sequence end on the right).
    struct Case {
        const char* name;
        double u1, u2;
        int minWidth, maxWidth;
        int width;
        const char* leaf0;
        const char* leaf1;
        int leaf1Flag;
    };
    const Case cases[] = {
        {"widen right", 0.1, 0.1, 5, 8, 7, "ACGTACT", "CATGCA", 0},
        {"widen left", 0.1, 0.9, 5, 8, 7, "GACGTAC", "CCATGCA", 1},
        {"narrow last", 0.9, 0.1, 5, 8, 5, "ACGTA", "CATGC", 1},
        {"narrow first", 0.9, 0.9, 5, 8, 5, "CGTAC", "ATGCA", 1},
        {"widen at maxWidth", 0.1, 0.1, 5, 6, 6, "ACGTAC", "CATGCA", 1},
        {"narrow at minWidth", 0.9, 0.9, 6, 8, 6, "ACGTAC", "CATGCA", 1},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        ParameterState state(2, 1, 6);
        state.minWidth = test.minWidth;
        state.maxWidth = test.maxWidth;
        state.setNode(0, 0, "TTTTTT", 0, "GG");
        state.setNode(0, 1, "ACGTAC", 1, "GT");
        state.setNode(0, 2, "CATGCA", 1, "C-");
        resetDraws();
        // A third draw of 0.0 accepts any proposal with a positive ratio, leaving the width limits
        // as the only reason for a move not to happen.
        state.scriptWidthMove(test.u1, test.u2, 0.0);
        state.run(1.0);
        EXPECT_EQ(state.motifWidth, test.width);
        EXPECT_STREQ(state.word(0, 0), "TTTTTT");
        EXPECT_EQ(state.flag(0, 0), 0);
        EXPECT_STREQ(state.word(0, 1), test.leaf0);
        EXPECT_EQ(state.flag(0, 1), 1);
        EXPECT_STREQ(state.word(0, 2), test.leaf1);
        EXPECT_EQ(state.flag(0, 2), test.leaf1Flag);
        // The pairs still describe the old word ends: the width move reads them but does not
        // refresh them.
        EXPECT_EQ(std::string(state.flanks.begin(), state.flanks.end()), "GGGTC-");
        // The three width draws are taken even when a limit bars the move, which keeps the stream
        // aligned.
        EXPECT_EQ(drawsTaken(), long(state.n) * 3 + 3);
    }
}

TEST(ParameterUpdate, WidthRatioIsThePriorRatioWithoutSpeciesZeroLeaves) {
    // Only species 1 carries; counting its letters would move the ratio by the G/0.25
    // factor of the root background. Widening from 6: 6/7 = 0.857143; narrowing from 5:
    // 5/6 = 0.833333.
    struct Case {
        int width;
        double u1, u2, u3;
        int widthAfter;
    };
    // Each pair of third draws brackets the ratio: 0.857 is below 6/7 and accepts, 0.8572 is above
    // and refuses. Both ends are tried, since the ratio must not depend on the side.
    const Case cases[] = {
        {6, 0.1, 0.1, 0.857, 7},  {6, 0.1, 0.1, 0.8572, 6}, {6, 0.1, 0.9, 0.857, 7},
        {6, 0.1, 0.9, 0.8572, 6}, {5, 0.9, 0.1, 0.8333, 4}, {5, 0.9, 0.1, 0.8334, 5},
        {5, 0.9, 0.9, 0.8333, 4}, {5, 0.9, 0.9, 0.8334, 5},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.width * 10000 + test.u3 * 10000);
        ParameterState state(2, 1, test.width);
        // Lowered from 5 so that narrowing from width 5 is not barred before its ratio is tested.
        state.minWidth = 4;
        const double rootRow[4] = {0.1, 0.2, 0.3, 0.4};
        for (int b = 0; b < 4; ++b)
            state.background[b] = rootRow[b];
        // Word and flanks are all G, so a letter wrongly counted would bring in the same
        // background factor at either end.
        state.setNode(0, 2, test.width == 6 ? "GGGGGG" : "GGGGG", 1, "GG");
        resetDraws();
        state.scriptWidthMove(test.u1, test.u2, test.u3);
        state.run(1.0);
        EXPECT_EQ(state.motifWidth, test.widthAfter);
    }
}

TEST(ParameterUpdate, ScoreOfATinyStateMatchesHandComputation) {
    // Two genes, width 5, gene 0 conserved with AAAAC, root background (0.1, 0.2, 0.3,
    // 0.4). Presence: log B(1, 2) = log 0.5, minus log 2. Each column (1.5, 0.5, 0.5,
    // 0.5) has marginal 0.5 / 2 = 0.25.
    ParameterState state(2, 2, 5);
    const double rootRow[4] = {0.1, 0.2, 0.3, 0.4};
    for (int b = 0; b < 4; ++b)
        state.background[b] = rootRow[b];
    state.setGene(0, "AAAAC");
    double expected = 5 * std::log(6.0) - std::log(factorial(5)) - 6.0;
    expected += std::log(0.5) - std::log(2.0);
    // One subtraction per letter rather than a multiplied logarithm, because the exact comparison
    // below depends on the order of rounding.
    for (int j = 0; j < 4; ++j)
        expected -= std::log(0.1);
    expected -= std::log(0.2);
    for (int j = 0; j < 5; ++j)
        expected += std::log(0.25);
    resetDraws();
    // Sweep 0 is needed here: AAAAC is 80% A, a consensus that a later sweep would refuse to
    // record.
    state.run(0.0);
    EXPECT_EQ(state.bestScore, expected);
    EXPECT_EQ(state.bestWidth, 5);
}

} // namespace
