#include "model/model.h"

#include "drawScript.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {
// Raw generator values whose draws sit on either side of `bound`, clear of rounding.
int rawJustBelow(double bound) { return int(bound * 2147483647.0) - 1; }
int rawJustAbove(double bound) { return int(bound * 2147483647.0) + 2; }
const int rawZero = 0;
const int rawOne = 2147483647;

// The state of every gene of a small tree, with the matrix blocks, around one call.
struct Ancestors {
    int speciesCount, nodeCount, geneCount, width;
    std::vector<char> instances;
    std::vector<int> present;
    std::vector<char> flanks;
    std::vector<double> motifMatrices;

    Ancestors(int c, int genes, int w)
        : speciesCount(c), nodeCount(2 * c - 1), geneCount(genes), width(w),
          instances(std::size_t(genes) * nodeCount * wordSlot, 'z'),
          present(std::size_t(genes) * nodeCount, 0),
          flanks(std::size_t(genes) * nodeCount * 2, 'f'),
          motifMatrices(std::size_t(nodeCount) * 16, 0.0) {
        for (int b = 0; b + 1 < nodeCount; ++b)
            setBlock(b, 0.7, 0.1);
    }
    void setBlock(int block, double diagonal, double other) {
        for (int x = 0; x < 4; ++x)
            for (int y = 0; y < 4; ++y)
                motifMatrices[block * 16 + x * 4 + y] = x == y ? diagonal : other;
    }
    char* slot(int g, int k) { return instances.data() + (g * nodeCount + k) * wordSlot; }
    // Node k of gene g holds `word` (copied with its NUL) and the flank pair.
    void setNode(int g, int k, const char* word, int flag, const char* pair) {
        std::strcpy(slot(g, k), word);
        present[g * nodeCount + k] = flag;
        flanks[(g * nodeCount + k) * 2] = pair[0];
        flanks[(g * nodeCount + k) * 2 + 1] = pair[1];
    }
    void setLeaf(int g, int s, const char* word, const char* pair) {
        setNode(g, speciesCount - 1 + s, word, 1, pair);
    }
    void run(int g) {
        int leafPresent[4];
        for (int s = 0; s < speciesCount; ++s)
            leafPresent[s] = present[g * nodeCount + speciesCount - 1 + s] != 0 ? 1 : 0;
        updateAncestorMotifInstance(g, leafPresent, present.data(), instances.data(), width,
                                    motifMatrices.data(), geneCount, flanks.data(), speciesCount);
    }
    std::string word(int g, int k) { return slot(g, k); }
    char flank(int g, int k, int h) { return flanks[(g * nodeCount + k) * 2 + h]; }
    int flag(int g, int k) { return present[g * nodeCount + k]; }
};

// One boundary of a draw: just below it the first letter, just above it the second.
struct Edge {
    double bound;
    char below, above;
};

// For each edge, runs a fresh copy of the state with the draw at `index` placed on
// either side of the edge (every other draw 0) and reads one drawn letter.
template <typename Read>
void expectEdges(const Ancestors& start, int g, int drawCount, int index,
                 std::initializer_list<Edge> edges, Read read) {
    for (const Edge& edge : edges) {
        for (int side = 0; side < 2; ++side) {
            SCOPED_TRACE(::testing::Message()
                         << "bound " << edge.bound << (side ? " above" : " below"));
            Ancestors state = start;
            resetDraws();
            for (int i = 0; i < drawCount; ++i)
                scriptRawDraws({i != index ? rawZero
                                : side     ? rawJustAbove(edge.bound)
                                           : rawJustBelow(edge.bound)});
            state.run(g);
            EXPECT_EQ(drawsTaken(), drawCount);
            EXPECT_EQ(read(state), side ? edge.above : edge.below);
        }
    }
}
} // namespace

TEST(AncestorUpdate, TwoSpeciesRootFollowsBothLeaves) {
    // Species 0 A, species 1 C: weights 7 : 7 : 1 : 1.
    Ancestors start(2, 1, 1);
    start.setLeaf(0, 0, "A", "AA");
    start.setLeaf(0, 1, "C", "AA");
    auto root = [](Ancestors& a) { return a.slot(0, 0)[0]; };
    expectEdges(start, 0, 3, 0,
                {{7.0 / 16, 'A', 'C'}, {14.0 / 16, 'C', 'G'}, {15.0 / 16, 'G', 'T'}}, root);

    struct Case {
        int raw;
        char letter;
    } cases[] = {{rawZero, 'A'},
                 {int(0.5 * 2147483647.0), 'C'},
                 {int(0.9 * 2147483647.0), 'G'},
                 {rawOne, 'A'}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw);
        Ancestors state = start;
        resetDraws();
        scriptRawDraws({c.raw, rawZero, rawZero});
        state.run(0);
        EXPECT_EQ(state.word(0, 0), std::string(1, c.letter));
        EXPECT_EQ(state.flag(0, 0), 1);
    }
}

TEST(AncestorUpdate, ThreeSpeciesRootSumsOverNodeOne) {
    // Leaves A, A, G: the root 346 : 58 : 406 : 58; under a root G, node 1 49 : 1 : 7 : 1.
    Ancestors start(3, 1, 1);
    start.setLeaf(0, 0, "A", "AA");
    start.setLeaf(0, 1, "A", "AA");
    start.setLeaf(0, 2, "G", "AA");
    expectEdges(start, 0, 6, 0,
                {{346.0 / 868, 'A', 'C'}, {404.0 / 868, 'C', 'G'}, {810.0 / 868, 'G', 'T'}},
                [](Ancestors& a) { return a.slot(0, 0)[0]; });

    Ancestors rootG = start;
    rootG.setNode(0, 0, "G", 0, "AA");
    // A root draw of 0.5 gives G; node 1 then follows the matrix row of G.
    auto nodeOne = [](Ancestors& a) { return a.slot(0, 1)[0]; };
    for (const Edge& edge :
         {Edge{49.0 / 58, 'A', 'C'}, Edge{50.0 / 58, 'C', 'G'}, Edge{57.0 / 58, 'G', 'T'}}) {
        for (int side = 0; side < 2; ++side) {
            SCOPED_TRACE(edge.bound);
            Ancestors state = start;
            resetDraws();
            scriptDraws({0.5});
            scriptRawDraws({side ? rawJustAbove(edge.bound) : rawJustBelow(edge.bound)});
            scriptDraws({0.0, 0.0, 0.0, 0.0});
            state.run(0);
            EXPECT_EQ(drawsTaken(), 6);
            EXPECT_EQ(state.word(0, 0), "G");
            EXPECT_EQ(nodeOne(state), side ? edge.above : edge.below);
            EXPECT_EQ(state.word(0, 1).size(), 1u);
            EXPECT_EQ(state.flag(0, 0), 1);
            EXPECT_EQ(state.flag(0, 1), 1);
        }
    }
}

TEST(AncestorUpdate, WithoutSpeciesZeroNodeOneUsesItsProfile) {
    // Species 0 empty, species 1 A: node 1 is 0.7 : 0.1 : 0.1 : 0.1 whatever the root
    // drew (a draw of 0.9 makes the root T, whose matrix row would give 7 : 1 : 1 : 7).
    Ancestors start(3, 1, 1);
    start.setLeaf(0, 1, "A", "AA");
    start.setNode(0, 0, "C", 1, "GG");
    start.setNode(0, 1, "C", 1, "GG");
    for (const Edge& edge : {Edge{0.7, 'A', 'C'}, Edge{0.8, 'C', 'G'}, Edge{0.9, 'G', 'T'}}) {
        for (int side = 0; side < 2; ++side) {
            SCOPED_TRACE(edge.bound);
            Ancestors state = start;
            resetDraws();
            scriptDraws({0.9});
            scriptRawDraws({side ? rawJustAbove(edge.bound) : rawJustBelow(edge.bound)});
            scriptDraws({0.0, 0.0, 0.0, 0.0});
            state.run(0);
            EXPECT_EQ(drawsTaken(), 6);
            EXPECT_EQ(state.word(0, 0), "T");
            EXPECT_EQ(state.slot(0, 1)[0], side ? edge.above : edge.below);
            EXPECT_EQ(state.flag(0, 0), 0);
            EXPECT_EQ(state.flag(0, 1), 0);
        }
    }
}

TEST(AncestorUpdate, ThreeSpeciesOnlyTheOutgroupCarrying) {
    // Only species 2 (block 3, 0.4 / 0.2) carries: the root follows it alone, node 1 is
    // not drawn and keeps its letters and flanks; the flank pass uses the flank profile.
    Ancestors start(3, 1, 2);
    start.setBlock(3, 0.4, 0.2);
    start.setLeaf(0, 2, "CC", "AT");
    std::memcpy(start.slot(0, 1), "GTzz", 4);
    start.present[1] = 1;
    start.flanks[2] = 'N';
    start.flanks[3] = 'N';
    auto rootLetter = [](Ancestors& a) { return a.slot(0, 0)[1]; };
    expectEdges(start, 0, 4, 1, {{0.2, 'A', 'C'}, {0.6, 'C', 'G'}, {0.8, 'G', 'T'}}, rootLetter);
    auto rootFlank0 = [](Ancestors& a) { return a.flank(0, 0, 0); };
    expectEdges(start, 0, 4, 2, {{0.4, 'A', 'C'}, {0.6, 'C', 'G'}}, rootFlank0);
    auto rootFlank1 = [](Ancestors& a) { return a.flank(0, 0, 1); };
    expectEdges(start, 0, 4, 3, {{0.6, 'G', 'T'}}, rootFlank1);

    Ancestors state = start;
    resetDraws();
    state.run(0);
    EXPECT_EQ(drawsTaken(), 4);
    EXPECT_EQ(std::string(state.slot(0, 1), 4), std::string("GT\0z", 4));
    EXPECT_EQ(state.flank(0, 1, 0), 'N');
    EXPECT_EQ(state.flank(0, 1, 1), 'N');
    EXPECT_EQ(state.flag(0, 0), 0);
    EXPECT_EQ(state.flag(0, 1), 0);
}

TEST(AncestorUpdate, FourSpeciesOnlySpeciesOneCarrying) {
    // Species 1 (block 3, 0.4 / 0.2) with A: node 2 0.4 : 0.2 : 0.2 : 0.2; node 1 sums
    // over node 2, 0.34 : 0.22 : 0.22 : 0.22; the root sums over both, 0.304 : 0.232 ...
    Ancestors start(4, 1, 1);
    start.setBlock(3, 0.4, 0.2);
    start.setLeaf(0, 1, "A", "AA");
    auto letterOf = [](int k) { return [k](Ancestors& a) { return a.slot(0, k)[0]; }; };
    expectEdges(start, 0, 9, 0, {{0.304, 'A', 'C'}, {0.536, 'C', 'G'}, {0.768, 'G', 'T'}},
                letterOf(0));
    expectEdges(start, 0, 9, 1, {{0.34, 'A', 'C'}, {0.56, 'C', 'G'}, {0.78, 'G', 'T'}},
                letterOf(1));
    expectEdges(start, 0, 9, 2, {{0.4, 'A', 'C'}, {0.6, 'C', 'G'}, {0.8, 'G', 'T'}}, letterOf(2));

    Ancestors state = start;
    resetDraws();
    state.run(0);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(state.flag(0, k), 0);
}

TEST(AncestorUpdate, FourSpeciesLowerNodesFollowTheirParentsNewLetters) {
    // Leaves A, A, G, G: draws of 0.5 give G at the root and at node 1; node 2 then
    // follows the row of G: 49 : 1 : 7 : 1.
    Ancestors start(4, 1, 1);
    start.setLeaf(0, 0, "A", "AA");
    start.setLeaf(0, 1, "A", "AA");
    start.setLeaf(0, 2, "G", "AA");
    start.setLeaf(0, 3, "G", "AA");
    for (const Edge& edge :
         {Edge{49.0 / 58, 'A', 'C'}, Edge{50.0 / 58, 'C', 'G'}, Edge{57.0 / 58, 'G', 'T'}}) {
        for (int side = 0; side < 2; ++side) {
            SCOPED_TRACE(edge.bound);
            Ancestors state = start;
            resetDraws();
            scriptDraws({0.5, 0.5});
            scriptRawDraws({side ? rawJustAbove(edge.bound) : rawJustBelow(edge.bound)});
            state.run(0);
            EXPECT_EQ(drawsTaken(), 9);
            EXPECT_EQ(state.word(0, 0), "G");
            EXPECT_EQ(state.word(0, 1), "G");
            EXPECT_EQ(state.slot(0, 2)[0], side ? edge.above : edge.below);
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(state.flag(0, k), 1);
        }
    }
}

TEST(AncestorUpdate, LeaveOneOutProfilesCountOtherCarryingGenes) {
    // Uniform matrices leave the profiles alone in the weights. Genes 1..3 carry A, C, A
    // at the root (row 2.01, 1.01, 0.01, 0.01 over 3.04); gene 4's T is not carried and
    // gene 0's own G is left out. Root flank pairs AC, -C, CG give side 0
    // (1.01, 1.01, 0.01, 0.01) / 2.04 and side 1 (0.01, 2.01, 1.01, 0.01) / 3.04.
    Ancestors start(2, 5, 1);
    start.setBlock(0, 0.25, 0.25);
    start.setBlock(1, 0.25, 0.25);
    start.setNode(0, 0, "G", 1, "GG");
    start.setLeaf(0, 0, "A", "AA");
    start.setNode(1, 0, "A", 1, "AC");
    start.setNode(2, 0, "C", 1, "-C");
    start.setNode(3, 0, "A", 1, "CG");
    start.setNode(4, 0, "T", 0, "TT");
    expectEdges(start, 0, 3, 0,
                {{2.01 / 3.04, 'A', 'C'}, {3.02 / 3.04, 'C', 'G'}, {3.03 / 3.04, 'G', 'T'}},
                [](Ancestors& a) { return a.slot(0, 0)[0]; });
    expectEdges(start, 0, 3, 1, {{1.01 / 2.04, 'A', 'C'}, {2.02 / 2.04, 'C', 'G'}},
                [](Ancestors& a) { return a.flank(0, 0, 0); });
    expectEdges(start, 0, 3, 2, {{0.01 / 3.04, 'A', 'C'}, {2.02 / 3.04, 'C', 'G'}},
                [](Ancestors& a) { return a.flank(0, 0, 1); });

    // Nothing of another gene is written.
    Ancestors state = start;
    resetDraws();
    state.run(0);
    const std::size_t geneSize = std::size_t(state.nodeCount);
    EXPECT_TRUE(std::equal(state.present.begin() + geneSize, state.present.end(),
                           start.present.begin() + geneSize));
    EXPECT_TRUE(std::equal(state.instances.begin() + geneSize * wordSlot, state.instances.end(),
                           start.instances.begin() + geneSize * wordSlot));
    EXPECT_TRUE(std::equal(state.flanks.begin() + geneSize * 2, state.flanks.end(),
                           start.flanks.begin() + geneSize * 2));
}

TEST(AncestorUpdate, DrawCountsFlagsAndTerminators) {
    // One draw per letter of every drawn node: W per word, then one per flank side.
    const int width = 3;
    struct Case {
        int speciesCount;
        int leafPresent[4];
        int draws;
    } cases[] = {
        {2, {1, 0}, 5},       {2, {0, 1}, 5},        {3, {1, 1, 1}, 10},    {3, {0, 1, 0}, 10},
        {3, {0, 0, 1}, 5},    {4, {1, 0, 0, 0}, 15}, {4, {0, 1, 0, 0}, 15}, {4, {0, 0, 1, 0}, 10},
        {4, {0, 0, 0, 1}, 5}, {4, {1, 1, 1, 1}, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.speciesCount << " species, first leaf "
                                          << c.leafPresent[0] << ", draws " << c.draws);
        Ancestors state(c.speciesCount, 2, width);
        for (int s = 0; s < c.speciesCount; ++s)
            if (c.leafPresent[s]) state.setLeaf(0, s, "GAT", "CA");
        for (int k = 0; k < c.speciesCount - 1; ++k) {
            state.present[k] = 1 - c.leafPresent[0];
            state.setNode(1, k, "TTT", 1, "TT");
        }
        resetDraws();
        state.run(0);
        EXPECT_EQ(drawsTaken(), c.draws);
        for (int k = 0; k < c.speciesCount - 1; ++k) {
            EXPECT_EQ(state.flag(0, k), c.leafPresent[0]);
            EXPECT_EQ(state.slot(0, k)[width], '\0');
        }
        // The root's letters and flanks are always drawn bases.
        for (int p = 0; p < width; ++p)
            EXPECT_LT(encode(state.slot(0, 0)[p]), 4);
        EXPECT_LT(encode(state.flank(0, 0, 0)), 4);
        EXPECT_LT(encode(state.flank(0, 0, 1)), 4);
    }
}

TEST(AncestorUpdate, NonBaseLetterOfACarryingLeafCountsAsFactorOne) {
    // Species 0 A with flanks -A, species 1 N with flanks C-: each non-base is left out,
    // so the root's letter follows species 0 alone (0.7 : 0.1 : 0.1 : 0.1), flank side 0
    // species 1 alone (0.1 : 0.7 : 0.1 : 0.1) and side 1 species 0 alone.
    Ancestors start(2, 1, 1);
    start.setLeaf(0, 0, "A", "-A");
    start.setLeaf(0, 1, "N", "C-");
    expectEdges(start, 0, 3, 0, {{0.7, 'A', 'C'}, {0.8, 'C', 'G'}},
                [](Ancestors& a) { return a.slot(0, 0)[0]; });
    expectEdges(start, 0, 3, 1, {{0.1, 'A', 'C'}, {0.8, 'C', 'G'}},
                [](Ancestors& a) { return a.flank(0, 0, 0); });
    expectEdges(start, 0, 3, 2, {{0.7, 'A', 'C'}}, [](Ancestors& a) { return a.flank(0, 0, 1); });

    // A lower-case letter is a non-base too.
    Ancestors lower = start;
    lower.setLeaf(0, 1, "c", "C-");
    expectEdges(lower, 0, 3, 0, {{0.7, 'A', 'C'}}, [](Ancestors& a) { return a.slot(0, 0)[0]; });
}

TEST(AncestorUpdate, NonBaseLeafStillCountsAsCarrying) {
    // Three species, species 0 empty, species 1 carrying only an N, species 2 A: node 1
    // is still drawn (its letter from its flat profile, 0.25 apart) and takes its draws.
    Ancestors start(3, 1, 1);
    start.setLeaf(0, 1, "N", "--");
    start.setLeaf(0, 2, "A", "AA");
    start.setNode(0, 1, "T", 0, "TT");
    expectEdges(start, 0, 6, 1, {{0.25, 'A', 'C'}, {0.5, 'C', 'G'}, {0.75, 'G', 'T'}},
                [](Ancestors& a) { return a.slot(0, 1)[0]; });
    // Its flank follows the root's new flank (A, from a draw of 0), not a profile.
    expectEdges(start, 0, 6, 3, {{0.7, 'A', 'C'}, {0.8, 'C', 'G'}},
                [](Ancestors& a) { return a.flank(0, 1, 0); });
}

TEST(AncestorUpdate, AllZeroWeightsStillDrawAndGiveA) {
    Ancestors start(2, 1, 2);
    start.setBlock(0, 0.0, 0.0);
    start.setBlock(1, 0.0, 0.0);
    start.setLeaf(0, 0, "CG", "TT");
    start.setLeaf(0, 1, "CG", "TT");
    resetDraws();
    scriptDraws({0.5, 0.99, 0.3, 0.7});
    start.run(0);
    EXPECT_EQ(drawsTaken(), 4);
    EXPECT_EQ(start.word(0, 0), "AA");
    EXPECT_EQ(start.flank(0, 0, 0), 'A');
    EXPECT_EQ(start.flank(0, 0, 1), 'A');
}
