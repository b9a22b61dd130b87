#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "drawScript.h"
#include "model/model.h"
#include "modelState.h"

namespace {

TEST(LeafUpdate, SingleGeneProfilesArePseudocountsOnly) {
    // Rows of 0.25 give bounds 0.25, 0.5, 0.75, 1.0; a draw of 1.0 falls past them.
    LeafState state(2, 1, 5);
    state.addSequences({"AC", "AC"});
    resetDraws();
    scriptDraws({0.1, 0.3, 0.6, 0.9, 1.0});
    state.updateLeaves(0);
    EXPECT_STREQ(state.word(0, 0), "ACGTT");
    EXPECT_EQ(state.flag(0, 0), 0);
    EXPECT_EQ(drawsTaken(), 5);
}

TEST(LeafUpdate, OtherGenesCountWithPseudocounts) {
    // Three other genes carry A everywhere at the root: each row is 3.01/3.04 for A and
    // 0.01/3.04 for the others, so the bounds are 0.99013, 0.99342, 0.99671.
    LeafState state(2, 4, 5);
    state.addSequences({"AC", "AC", "AC", "AC", "AC", "AC", "AC", "AC"});
    for (int g = 1; g < 4; ++g)
        state.setWord(g, 0, "AAAAA", 1);
    resetDraws();
    scriptDraws({0.99, 0.992, 0.995, 0.999, 0.9901});
    state.updateLeaves(0);
    EXPECT_STREQ(state.word(0, 0), "ACGTA");
    EXPECT_EQ(drawsTaken(), 5);
}

TEST(LeafUpdate, GeneWithoutCarryingLeafClearsAncestorsAndRedrawsThem) {
    LeafState state(3, 1, 5);
    state.addSequences({"AC", "AC", "AAAAA"});
    state.setWord(0, 0, "TTTTT", 1);
    state.setWord(0, 1, "TTTTT", 1);
    resetDraws();
    scriptDraws({0.1, 0.1, 0.1, 0.1, 0.1, 0.3, 0.3, 0.3, 0.3, 0.3, 0.0});
    state.updateGene(0);
    EXPECT_EQ(state.flag(0, 0), 0);
    EXPECT_EQ(state.flag(0, 1), 0);
    EXPECT_STREQ(state.word(0, 0), "AAAAA");
    EXPECT_STREQ(state.word(0, 1), "CCCCC");
    // Species 2 hangs under the root and evolves from its freshly drawn word.
    EXPECT_EQ(state.flag(0, state.leaf(2)), 1);
    EXPECT_EQ(state.position(0, 2), 1);
    EXPECT_EQ(drawsTaken(), 11);
}

TEST(LeafUpdate, EachLeafEvolvesFromItsParent) {
    // With identity motif matrices a window has weight only when it equals its parent's
    // word, so a leaf placed at position 1 proves which internal word it was scored against.
    const char* internalWords[3] = {"AAAAC", "CCCCA", "GGGGA"};
    struct Case {
        int speciesCount;
        int parents[4];
    };
    const Case cases[] = {{2, {0, 0}}, {3, {1, 1, 0}}, {4, {2, 2, 1, 0}}};
    for (const Case& test : cases) {
        SCOPED_TRACE(test.speciesCount);
        LeafState state(test.speciesCount, 1, 5);
        for (int b = 0; b + 1 < state.n; ++b)
            LeafState::setMatrix(state.motifMatrices, b, 1.0, 0.0);
        std::vector<std::string> texts;
        for (int s = 0; s < test.speciesCount; ++s)
            texts.push_back(internalWords[test.parents[s]]);
        state.addSequences(texts);
        for (int k = 0; k < test.speciesCount - 1; ++k)
            state.setWord(0, k, internalWords[k], 1);
        resetDraws();
        for (int s = 0; s < test.speciesCount; ++s)
            scriptDraws({0.0});
        state.updateLeaves(0);
        for (int s = 0; s < test.speciesCount; ++s) {
            SCOPED_TRACE(s);
            EXPECT_EQ(state.flag(0, state.leaf(s)), 1);
            EXPECT_EQ(state.position(0, s), 1);
            EXPECT_EQ(parentOf(state.leaf(s), test.speciesCount), test.parents[s]);
        }
        for (int k = 0; k < test.speciesCount - 1; ++k) {
            EXPECT_EQ(state.flag(0, k), 1);
            EXPECT_STREQ(state.word(0, k), internalWords[k]);
        }
        EXPECT_EQ(drawsTaken(), test.speciesCount);
    }
}

TEST(LeafUpdate, PalindromicWindowStaysOnGivenStrand) {
    LeafState state(2, 1, 6);
    state.addSequences({"ACGCGT", "AC"});
    state.setWord(0, 0, "ACGCGT", 1);
    resetDraws();
    scriptDraws({0.0});
    state.updateLeaves(0);
    EXPECT_EQ(state.flag(0, 1), 1);
    EXPECT_EQ(state.position(0, 0), 1);
    EXPECT_STREQ(state.word(0, 1), "ACGCGT");
}

TEST(LeafUpdate, LeafWithoutNewWindowKeepsOldContents) {
    struct Case {
        const char* sequence;
        bool scriptTopDraw;
        long draws;
    };
    const Case cases[] = {
        {"NNNNNNN", false, 0}, // every ratio is 0: no draw at all
        {"ACG", false, 0},     // shorter than the width
        {"ACGTAC", true, 1},   // a draw of 1.0 lies past every window
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.sequence);
        LeafState state(2, 1, 5);
        state.addSequences({test.sequence, "AC"});
        state.setWord(0, 0, "ACGTA", 1);
        state.setWord(0, 1, "CCCCC", 1);
        state.position(0, 0) = 7;
        state.flankPair(0, 1)[0] = 'G';
        state.flankPair(0, 1)[1] = 'T';
        resetDraws();
        if (test.scriptTopDraw) scriptDraws({1.0});
        state.updateLeaves(0);
        EXPECT_EQ(state.flag(0, 1), 0);
        EXPECT_EQ(state.position(0, 0), 7);
        EXPECT_EQ(state.flankPair(0, 1)[0], 'G');
        EXPECT_EQ(state.flankPair(0, 1)[1], 'T');
        EXPECT_STREQ(state.word(0, 1), "CCCCC");
        EXPECT_EQ(drawsTaken(), test.draws);
    }
}

TEST(LeafUpdate, WindowsAtSequenceEndsOnBothStrands) {
    // GATTACCA, width 5: only the window equal to the parent's word (on either strand)
    // has weight under identity motif matrices.
    struct Case {
        const char* parentWord;
        int position;
        char leftFlank;
        char rightFlank;
    };
    const Case cases[] = {
        {"TACCA", 4, 'T', '-'},
        {"TGGTA", -1, '-', 'A'},
        {"GATTA", 1, '-', 'C'},
        {"TAATC", -4, 'G', '-'},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.parentWord);
        LeafState state(2, 1, 5);
        for (int b = 0; b + 1 < state.n; ++b)
            LeafState::setMatrix(state.motifMatrices, b, 1.0, 0.0);
        state.addSequences({"GATTACCA", "AC"});
        state.setWord(0, 0, test.parentWord, 1);
        resetDraws();
        scriptDraws({0.0});
        state.updateLeaves(0);
        EXPECT_EQ(state.flag(0, 1), 1);
        EXPECT_EQ(state.position(0, 0), test.position);
        EXPECT_EQ(state.flankPair(0, 1)[0], test.leftFlank);
        EXPECT_EQ(state.flankPair(0, 1)[1], test.rightFlank);
        EXPECT_STREQ(state.word(0, 1), test.parentWord);
    }
}

TEST(LeafUpdate, DrawsEmptyAncestorsFirstThenLeavesWithWindows) {
    LeafState state(3, 1, 5);
    state.addSequences({"ACGTAC", "NNNNNN", "CCCCCC"});
    state.setWord(0, 0, "AAAAA", 1);
    state.setWord(0, 1, "TTTTT", 0);
    resetDraws();
    scriptDraws({0.1, 0.3, 0.6, 0.9, 0.1, 1.0, 1.0});
    state.updateLeaves(0);
    EXPECT_STREQ(state.word(0, 0), "AAAAA");
    EXPECT_EQ(state.flag(0, 0), 1);
    EXPECT_STREQ(state.word(0, 1), "ACGTA");
    EXPECT_EQ(state.flag(0, 1), 0);
    for (int s = 0; s < 3; ++s)
        EXPECT_EQ(state.flag(0, state.leaf(s)), 0);
    EXPECT_EQ(drawsTaken(), 7);
}

TEST(LeafUpdate, WindowProbabilityFollowsTheModelTerms) {
    // Species 1 (node 2) of two species, width 2, one window AG under parent word AC.
    // Leaf background (0.4, 0.3, 0.2, 0.1), root background (0.1, 0.2, 0.3, 0.4),
    // motif matrix into node 2: 0.7 / 0.1, background matrix into node 2: 0.1 / 0.3.
    LeafState state(2, 1, 2);
    state.addSequences({"A", "AG"});
    const double rootRow[4] = {0.1, 0.2, 0.3, 0.4};
    const double leafRow[4] = {0.4, 0.3, 0.2, 0.1};
    for (int b = 0; b < 4; ++b) {
        state.background[b] = rootRow[b];
        state.background[8 + b] = leafRow[b];
    }
    LeafState::setMatrix(state.motifMatrices, 0, 0.4, 0.2);
    LeafState::setMatrix(state.backgroundMatrices, 0, 0.55, 0.15);
    LeafState::setMatrix(state.backgroundMatrices, 1, 0.1, 0.3);
    state.presenceProb[2] = 0.3;

    // By hand. Forward AG: M = 0.25^2, E = 0.7*0.1, B = 0.4*0.2,
    // G = (0.01+0.06+0.09+0.12)*(0.03+0.06+0.03+0.12), H = 0.1*0.3.
    // Reverse CT: M = 0.25^2, E = 0.1*0.1, B = 0.3*0.1,
    // G = (0.03+0.02+0.09+0.12)*(0.03+0.06+0.09+0.04), H = 0.3*0.3.
    const double forwardWeight = (0.0625 * 0.07) / (0.08 * (0.28 * 0.24)) * 0.3;
    const double reverseWeight = (0.0625 * 0.01) / (0.03 * (0.26 * 0.22)) * 0.3;
    const double forwardRatio = 0.03 / (0.28 * 0.24);
    const double reverseRatio = 0.09 / (0.26 * 0.22);
    ASSERT_GT(forwardWeight, reverseWeight); // taken forward ...
    ASSERT_GT(reverseRatio, forwardRatio);   // ... yet scaled by the reverse ratio
    const double scaled = forwardWeight / reverseRatio;
    const double carrying = scaled / (scaled + 0.7);
    const int boundary = int(carrying * 2147483647.0);

    struct Case {
        int raw;
        int flag;
    };
    const Case cases[] = {{boundary - 4, 1}, {boundary + 5, 0}};
    for (const Case& test : cases) {
        SCOPED_TRACE(test.raw);
        state.setWord(0, 0, "AC", 1);
        resetDraws();
        scriptRawDraws({test.raw});
        state.updateLeaves(0);
        EXPECT_EQ(state.flag(0, 2), test.flag);
        if (test.flag == 1) {
            EXPECT_EQ(state.position(0, 1), 1);
            EXPECT_STREQ(state.word(0, 2), "AG");
        }
        EXPECT_EQ(drawsTaken(), 1);
    }
}

} // namespace
