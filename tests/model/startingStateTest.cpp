#include "model/model.h"

#include "drawScript.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {
const double uniform[4] = {0.25, 0.25, 0.25, 0.25};

// Raw generator values whose draws sit on either side of `bound`, clear of rounding.
int rawJustBelow(double bound) { return int(bound * 2147483647.0) - 1; }
int rawJustAbove(double bound) { return int(bound * 2147483647.0) + 2; }

std::vector<double> seedProfileOf(const char* seed) {
    const int width = int(std::strlen(seed));
    std::vector<double> profile(std::size_t(width) * 4);
    for (int j = 0; j < width; ++j)
        for (int b = 0; b < 4; ++b)
            profile[j * 4 + b] = encode(seed[j]) == b ? 0.94 : 0.02;
    return profile;
}

// The outputs of one leaf, prefilled so that untouched fields show.
struct Leaf {
    char slot[wordSlot];
    int present = 1;
    int position = 99;
    char flankPair[2] = {'x', 'y'};
    Leaf() { std::memset(slot, 'z', sizeof slot); }
    void sample(const char* sequence, const double* profile, int width, double p = 0.4,
                const double* background = uniform) {
        initialInstancesForOneLeaf(sequence, width, profile, slot, present, position, p, background,
                                   flankPair);
    }
    std::string flanks() const { return std::string(flankPair, 2); }
};

SequenceStore storeOf(int speciesCount, const std::vector<const char*>& sequences) {
    SequenceStore store;
    store.speciesCount = speciesCount;
    for (const char* s : sequences)
        store.append(s, std::strlen(s));
    return store;
}
} // namespace

TEST(StartingState, SeedGivesEveryNodeItsRowsAndPresenceProbability) {
    const int speciesCount = 3;
    const int nodeCount = 5;
    std::vector<double> profiles(nodeCount * wordSlot * 4, -1.0);
    std::vector<double> presenceProb(nodeCount, -1.0);
    const SequenceStore none = storeOf(speciesCount, {});
    resetDraws();
    initializeStartingPointWithConsensus("ACGTAC", uniform, profiles.data(), none, nullptr, nullptr,
                                         nullptr, 0, presenceProb.data(), nullptr, speciesCount);
    const double rows[6][4] = {{0.94, 0.02, 0.02, 0.02}, {0.02, 0.94, 0.02, 0.02},
                               {0.02, 0.02, 0.94, 0.02}, {0.02, 0.02, 0.02, 0.94},
                               {0.94, 0.02, 0.02, 0.02}, {0.02, 0.94, 0.02, 0.02}};
    for (int k = 0; k < nodeCount; ++k) {
        SCOPED_TRACE(k);
        // Blocks are packed by the seed's width: node k starts at k*6*4.
        for (int j = 0; j < 6; ++j)
            for (int b = 0; b < 4; ++b)
                EXPECT_EQ(profiles[k * 24 + j * 4 + b], rows[j][b]);
        EXPECT_EQ(presenceProb[k], 0.4);
    }
    EXPECT_EQ(profiles[nodeCount * 24], -1.0);
    EXPECT_EQ(drawsTaken(), 0);
}

TEST(StartingState, NonBaseSeedLetterLeavesItsRowFlat) {
    std::vector<double> profiles(3 * wordSlot * 4, -1.0);
    std::vector<double> presenceProb(3);
    const SequenceStore none = storeOf(2, {});
    initializeStartingPointWithConsensus("ANC", uniform, profiles.data(), none, nullptr, nullptr,
                                         nullptr, 0, presenceProb.data(), nullptr, 2);
    for (int b = 0; b < 4; ++b)
        EXPECT_EQ(profiles[2 * 12 + 4 + b], 0.02);
    EXPECT_EQ(profiles[2 * 12 + 8 + 1], 0.94);
}

TEST(StartingState, WindowPositionsWordsAndFlanks) {
    // Seed ACGGTC; every other window is far weaker or holds an N, so a draw of 0.5
    // lands in the window that holds the seed on one strand.
    const std::vector<double> profile = seedProfileOf("ACGGTC");
    struct Case {
        const char* sequence;
        int position;
        const char* flanks;
    } cases[] = {
        {"NACGGTCANN", 2, "NA"},  // offset 1 of W = 5, given strand
        {"CGACCGTANN", -4, "TG"}, // offset 1, reverse strand: complements of 7 and 0
        {"ACGGTCTNNN", 1, "-T"},  // first window
        {"NNNTACGGTC", 5, "T-"},  // last window
        {"GACCGTANNN", -5, "T-"}, // first window on the reverse strand
        {"NNNTGACCGT", -1, "-A"}, // last window on the reverse strand
        {"ACGGTC", 1, "--"},      // the only window
        {"GACCGT", -1, "--"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sequence);
        Leaf leaf;
        resetDraws();
        scriptDraws({0.5});
        leaf.sample(c.sequence, profile.data(), 6);
        EXPECT_EQ(drawsTaken(), 1);
        EXPECT_EQ(leaf.present, 1);
        EXPECT_EQ(leaf.position, c.position);
        EXPECT_STREQ(leaf.slot, "ACGGTC");
        EXPECT_EQ(leaf.slot[7], 'z'); // the slot past the NUL is not cleared
        EXPECT_EQ(leaf.flanks(), c.flanks);
    }
}

TEST(StartingState, PalindromeIsTakenOnTheGivenStrand) {
    const std::vector<double> profile = seedProfileOf("ACGCGT");
    Leaf leaf;
    resetDraws();
    scriptDraws({0.5});
    leaf.sample("TACGCGTA", profile.data(), 6);
    EXPECT_EQ(leaf.position, 2);
    EXPECT_STREQ(leaf.slot, "ACGCGT");
}

TEST(StartingState, WindowBoundsFollowWeightsThenEmptyWeight) {
    // Two windows of score 1 on either strand (a tie, so forward) at p = 0.4: window 0
    // owns [0, 2/7), window 1 [2/7, 4/7), and the rest leaves the leaf empty.
    std::vector<double> flat(24, 0.25);
    struct Case {
        int raw;
        int position; // 0: left empty
    } cases[] = {
        {0, 1},
        {rawJustBelow(2.0 / 7), 1},
        {rawJustAbove(2.0 / 7), 2},
        {rawJustBelow(4.0 / 7), 2},
        {rawJustAbove(4.0 / 7), 0},
        {2147483647, 0}, // a draw of exactly 1.0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw);
        Leaf leaf;
        resetDraws();
        scriptRawDraws({c.raw});
        leaf.sample("AAAAAAA", flat.data(), 6);
        EXPECT_EQ(drawsTaken(), 1);
        EXPECT_EQ(leaf.present, c.position != 0 ? 1 : 0);
        if (c.position != 0) {
            EXPECT_EQ(leaf.position, c.position);
            EXPECT_EQ(leaf.flanks(), c.position == 1 ? "-A" : "A-");
        } else {
            EXPECT_EQ(leaf.position, 99);
            EXPECT_EQ(leaf.flanks(), "xy");
            EXPECT_EQ(leaf.slot[0], 'z');
        }
    }
}

TEST(StartingState, AllNonBaseSequenceTakesOneDrawAndStaysEmpty) {
    const std::vector<double> profile = seedProfileOf("ACGTAC");
    Leaf leaf;
    resetDraws();
    scriptDraws({0.0});
    leaf.sample("NNNNNNNNNN", profile.data(), 6);
    EXPECT_EQ(drawsTaken(), 1);
    EXPECT_EQ(leaf.present, 0);
    EXPECT_EQ(leaf.position, 99);
    EXPECT_EQ(leaf.flanks(), "xy");
    EXPECT_EQ(leaf.slot[0], 'z');
}

TEST(StartingState, SequenceShorterThanWidthTakesNoDraw) {
    const std::vector<double> profile = seedProfileOf("ACGTAC");
    Leaf leaf;
    resetDraws();
    leaf.sample("ACGTA", profile.data(), 6);
    EXPECT_EQ(drawsTaken(), 0);
    EXPECT_EQ(leaf.present, 0);
    EXPECT_EQ(leaf.position, 99);
    EXPECT_EQ(leaf.flanks(), "xy");
}

TEST(StartingState, EachLeafUsesItsOwnNodesBlockRowAndProbability) {
    // Three species, gene 1; every sequence AAAAAAA (two windows).
    const int speciesCount = 3;
    const int nodeCount = 5;
    const int width = 6;
    const SequenceStore store =
        storeOf(speciesCount, {"CCCCCCC", "CCCCCCC", "CCCCCCC", "AAAAAAA", "AAAAAAA", "AAAAAAA"});
    std::vector<double> profiles(nodeCount * width * 4, 0.25);
    profiles[4 * width * 4 + 0] = 0.0; // node 4 (species 2): no A at position 0
    std::vector<double> background(nodeCount * 4, 0.25);
    background[2 * 4 + 0] = 1.0; // node 2 (species 0): A is background-rich
    const double presenceProb[nodeCount] = {0.4, 0.4, 0.4, 0.0, 1.0};
    std::vector<char> instances(2 * nodeCount * wordSlot, 'z');
    std::vector<int> present(2 * nodeCount, 7);
    std::vector<int> positions(2 * speciesCount, 99);
    std::vector<char> flanks(2 * nodeCount * 2, 'x');

    resetDraws();
    scriptDraws({0.5, 0.0, 0.25});
    initializeInstancesForLeaves(1, store, profiles.data(), width, instances.data(), present.data(),
                                 positions.data(), presenceProb, background.data(), flanks.data(),
                                 speciesCount);
    EXPECT_EQ(drawsTaken(), 3);
    const int* flags = present.data() + nodeCount;
    const int* places = positions.data() + speciesCount;
    const char* words = instances.data() + nodeCount * wordSlot;
    const char* pairs = flanks.data() + nodeCount * 2;
    // Species 0: reverse wins under its background row; bounds 2/7, 4/7; 0.5 -> window 1.
    EXPECT_EQ(flags[2], 1);
    EXPECT_EQ(places[0], -1);
    EXPECT_STREQ(words + 2 * wordSlot, "TTTTTT");
    EXPECT_EQ(std::string(pairs + 4, 2), "-T");
    // Species 1: presence probability 0, empty whatever the draw.
    EXPECT_EQ(flags[3], 0);
    EXPECT_EQ(places[1], 99);
    // Species 2: its block has no A first, so reverse; p = 1 gives bounds 0.5, 1.
    EXPECT_EQ(flags[4], 1);
    EXPECT_EQ(places[2], -2);
    EXPECT_STREQ(words + 4 * wordSlot, "TTTTTT");
    EXPECT_EQ(std::string(pairs + 8, 2), "T-");
    // Gene 0 and the internal nodes are not written.
    for (int k = 0; k < nodeCount; ++k)
        EXPECT_EQ(present[k], 7);
    EXPECT_EQ(flags[0], 7);
    EXPECT_EQ(flags[1], 7);
    EXPECT_EQ(positions[0], 99);
}

TEST(StartingState, AncestorsCopySpeciesZeroOnlyWhenItCarries) {
    const int speciesCount = 3;
    const int nodeCount = 5;
    const SequenceStore store =
        storeOf(speciesCount, {"TACGTACG", "ACGTAC", "ACGTAC", "ACGTAC", "ACGTAC", "ACGTAC"});
    std::vector<double> profiles(nodeCount * wordSlot * 4);
    std::vector<double> presenceProb(nodeCount);
    std::vector<char> instances(2 * nodeCount * wordSlot, 'x');
    std::vector<int> present(2 * nodeCount, 1);
    std::vector<int> positions(2 * speciesCount, 99);
    std::vector<char> flanks(2 * nodeCount * 2, 'f');
    const std::vector<double> background(nodeCount * 4, 0.25);

    resetDraws();
    // Gene 0: species 0 carries (window 1), 1 and 2 empty; gene 1: only species 1 carries.
    scriptDraws({0.5, 1.0, 1.0, 1.0, 0.5, 1.0});
    initializeStartingPointWithConsensus("ACGTAC", background.data(), profiles.data(), store,
                                         instances.data(), present.data(), positions.data(), 2,
                                         presenceProb.data(), flanks.data(), speciesCount);
    EXPECT_EQ(drawsTaken(), 6);
    ASSERT_EQ(present[2], 1);
    EXPECT_EQ(positions[0], 2);
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        const char* slot = instances.data() + k * wordSlot;
        EXPECT_STREQ(slot, "ACGTAC");
        EXPECT_EQ(slot[7], 'x'); // only the word and its NUL are copied
        EXPECT_EQ(present[k], 1);
        EXPECT_EQ(std::string(flanks.data() + k * 2, 2), "TG");
    }
    // Gene 1: species 0 empty, species 1 carries; the internal nodes keep their state.
    EXPECT_EQ(present[nodeCount + 2], 0);
    EXPECT_EQ(present[nodeCount + 3], 1);
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        const char* slot = instances.data() + (nodeCount + k) * wordSlot;
        EXPECT_EQ(std::string(slot, wordSlot), std::string(wordSlot, 'x'));
        EXPECT_EQ(present[nodeCount + k], 1);
        EXPECT_EQ(std::string(flanks.data() + (nodeCount + k) * 2, 2), "ff");
    }
}
