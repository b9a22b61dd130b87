// The draw counts told from a state against the draws the steps take from it, on many
// random states: sequences with runs of non-bases, too short for a window, or all N.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "drawScript.h"
#include "model/model.h"

namespace {

// Random input for building states. It owns a separate engine, so using it takes nothing from
// std::rand, and fixed seeds make the trials repeat.
struct Dice {
    std::mt19937_64 engine;
    explicit Dice(unsigned long long seed) : engine(seed) {}
    // Gives 0 to n - 1; n must be above 0, since the remainder by zero is undefined.
    int below(int n) { return int(engine() % (unsigned long long)(n)); }
    // The shift keeps the top 53 bits and the divisor is 2^53, so the result is exact and lies in
    // [0, 1). A chance of 0 therefore never comes true and a chance of 1 always does.
    double unit() { return double(engine() >> 11) / 9007199254740992.0; }
    bool chance(double p) { return unit() < p; }
};

// One sampler state as flat arrays. Tables by gene and node use g * n + node, with the leaf of
// species sp at node c - 1 + sp; positions use g * c + sp because only leaves have one.
struct Chain {
    int c = 2;
    int n = 3;
    int geneCount = 1;
    int width = 6;
    SequenceStore sequences;
    std::vector<double> background, motifMatrices, backgroundMatrices, presenceProb, profiles;
    std::vector<char> instances, flanks, bestInstances;
    std::vector<int> present, positions, bestPresent, bestPositions;
    int bestWidth = 0;
    double bestScore = -1000.0;
};

// Rows without zeros: every ratio a leaf weighs is then above 0.
void randomRow(Dice& dice, double* row) {
    // Entries start between 0.05 and 1.05, so after scaling none falls below 0.05 / 3.2, about
    // 0.0156.
    double total = 0.0;
    for (int b = 0; b < 4; ++b)
        total += row[b] = 0.05 + dice.unit();
    for (int b = 0; b < 4; ++b)
        row[b] /= total;
}

Chain randomChain(Dice& dice) {
    Chain s;
    s.c = 2 + dice.below(3);
    // A binary tree with c leaves has c - 1 inner nodes: 2, 3 or 4 species give 3, 5 or 7 nodes.
    s.n = 2 * s.c - 1;
    s.geneCount = 1 + dice.below(8);
    s.sequences.speciesCount = s.c;
    for (int g = 0; g < s.geneCount; ++g)
        for (int sp = 0; sp < s.c; ++sp) {
            // About 15% of the sequences get length 0 to 7, which includes empty ones and ones
            // shorter than the starting width of 6; the others get 6 to 155.
            const int length = dice.chance(0.15) ? dice.below(8) : 6 + dice.below(150);
            const bool allN = dice.chance(0.1);
            std::string text;
            for (int i = 0; i < length; ++i)
                text.push_back(allN || dice.chance(0.08) ? 'N' : "ACGT"[dice.below(4)]);
            // Appended gene by gene with species innermost, the order in which lengthOf(g, sp) is
            // read later.
            s.sequences.append(text.c_str(), text.size());
        }
    s.background.resize(std::size_t(s.n) * 4);
    for (int k = 0; k < s.n; ++k)
        randomRow(dice, &s.background[std::size_t(k) * 4]);
    s.motifMatrices.assign(std::size_t(s.n) * 16, 0.0);
    s.backgroundMatrices.assign(std::size_t(s.n) * 16, 0.0);
    // One block per node below the root, block b leading into node b + 1. The last of the n blocks
    // stays zero.
    for (int block = 0; block + 1 < s.n; ++block)
        for (int x = 0; x < 4; ++x) {
            randomRow(dice, &s.motifMatrices[std::size_t(block) * 16 + x * 4]);
            randomRow(dice, &s.backgroundMatrices[std::size_t(block) * 16 + x * 4]);
        }
    s.presenceProb.assign(std::size_t(s.n), 0.4);
    s.profiles.assign(std::size_t(s.n) * wordSlot * 4, 0.0);
    const std::size_t slots = std::size_t(s.geneCount) * s.n;
    s.instances.assign(slots * wordSlot, '\0');
    s.flanks.assign(slots * 2, '-');
    s.present.assign(slots, 0);
    s.positions.assign(std::size_t(s.geneCount) * s.c, 0);
    s.bestInstances = s.instances;
    s.bestPresent = s.present;
    s.bestPositions = s.positions;
    return s;
}

// Starts the chain again from a six-letter seed. The best state and its score are left alone, so
// they carry over from one seed to the next.
void startFrom(Chain& s, const char* seed) {
    initializeStartingPointWithConsensus(seed, s.background.data(), s.profiles.data(), s.sequences,
                                         s.instances.data(), s.present.data(), s.positions.data(),
                                         s.geneCount, s.presenceProb.data(), s.flanks.data(), s.c);
    // The call above is given no width, so it is set here, whatever the sweeps of an earlier seed
    // left.
    s.width = 6;
}

// One full step: the genes are updated in order, sharing one LetterCounts that starts fresh per
// sweep, and the parameters follow once all genes are done.
void sweep(Chain& s, int number, int minWidth, int maxWidth) {
    LetterCounts counts;
    for (int g = 0; g < s.geneCount; ++g)
        updateMotifInstace(g, s.sequences, s.background.data(), s.present.data(),
                           s.positions.data(), s.instances.data(), s.width, s.motifMatrices.data(),
                           s.backgroundMatrices.data(), s.presenceProb.data(), s.geneCount,
                           s.flanks.data(), s.c, &counts);
    updateParameters(s.present.data(), s.positions.data(), s.instances.data(), s.width, s.bestWidth,
                     s.presenceProb.data(), s.geneCount, s.bestScore, s.bestPresent.data(),
                     s.bestPositions.data(), s.bestInstances.data(), double(number),
                     s.background.data(), widthPriorMean, s.flanks.data(), maxWidth, minWidth, s.c);
}

} // namespace

TEST(DrawCount, StartingStatesAndSweepsTakeTheDrawsTheirStatesTell) {
    Dice dice(17);
    int leavesWithoutWindowOfBases = 0;
    int genesWithEmptySpeciesZero = 0;
    for (int trial = 0; trial < 150; ++trial) {
        SCOPED_TRACE(trial);
        Chain s = randomChain(dice);
        // Sweeps never change the sequences, so one computation serves all seeds of this chain.
        const std::vector<int> runs = longestBaseRuns(s.sequences, s.geneCount, s.c);
        const int minWidth = 5;
        // Gives 6 to 20, so the starting width of 6 is always within the limits.
        const int maxWidth = 6 + dice.below(15);
        // Several seeds in a row, each carrying over what its starting state leaves.
        for (int seedNumber = 0; seedNumber < 3; ++seedNumber) {
            std::string seed;
            for (int j = 0; j < 6; ++j)
                seed.push_back("ACGT"[dice.below(4)]);
            resetDraws();
            startFrom(s, seed.c_str());
            EXPECT_EQ(drawsTaken(), drawsOfStartingState(s.sequences, s.geneCount, s.c, 6));
            for (int t = 0; t < 4; ++t) {
                SCOPED_TRACE(t);
                // Must be told before the sweep, which rewrites the presence flags this count is
                // read from.
                const long told =
                    drawsOfSweep(s.present.data(), runs.data(), s.geneCount, s.c, s.width);
                for (int g = 0; g < s.geneCount; ++g) {
                    genesWithEmptySpeciesZero += s.present[std::size_t(g) * s.n + s.c - 1] == 0;
                    // Counts leaves long enough for a window but without one made of bases only:
                    // NNNNNNN at width 6 has length 7 and longest run 0.
                    for (int sp = 0; sp < s.c; ++sp)
                        leavesWithoutWindowOfBases += runs[std::size_t(g) * s.c + sp] < s.width &&
                                                      s.sequences.lengthOf(g, sp) >= s.width;
                }
                resetDraws();
                sweep(s, t, minWidth, maxWidth);
                // Stops at the first mismatch, as later sweeps would start from a state already in
                // doubt.
                ASSERT_EQ(drawsTaken(), told);
            }
        }
    }
    // The cases the counts turn on were met.
    EXPECT_GT(leavesWithoutWindowOfBases, 20);
    EXPECT_GT(genesWithEmptySpeciesZero, 100);
}

TEST(DrawCount, CarryBoundsTellTheStartingFlagsFromTheDraws) {
    Dice dice(23);
    int carrying = 0;
    int empty = 0;
    for (int trial = 0; trial < 150; ++trial) {
        SCOPED_TRACE(trial);
        Chain s = randomChain(dice);
        std::string seed;
        for (int j = 0; j < 6; ++j)
            seed.push_back("ACGT"[dice.below(4)]);
        std::vector<double> bounds(std::size_t(s.geneCount) * s.c);
        startingCarryBounds(seed.c_str(), s.background.data(), s.sequences, s.geneCount, s.c,
                            bounds.data());
        // The draws the starting state will take, then the state itself from the same ones.
        resetDraws();
        // Records the raw values, then the reset restarts the same sequence so that startFrom
        // consumes exactly these.
        std::vector<int> raws;
        for (long d = 0; d < drawsOfStartingState(s.sequences, s.geneCount, s.c, 6); ++d)
            raws.push_back(std::rand());
        resetDraws();
        startFrom(s, seed.c_str());
        // Advances only for sequences of at least 6 letters, in gene then species order. Moving it
        // for a short one would pair all later flags with the wrong draw.
        std::size_t taken = 0;
        for (int g = 0; g < s.geneCount; ++g)
            for (int sp = 0; sp < s.c; ++sp) {
                const double bound = bounds[std::size_t(g) * s.c + sp];
                const int flag = s.present[std::size_t(g) * s.n + s.c - 1 + sp];
                if (s.sequences.lengthOf(g, sp) < 6) {
                    EXPECT_EQ(bound, -1.0);
                    EXPECT_EQ(flag, 0);
                    continue;
                }
                // The comparison is strict: a raw value of 0 carries under any bound above 0,
                // while 2147483647 gives u = 1.0 and stays empty even at a bound of 1.0.
                const double u = double(raws[taken++]) / 2147483647.0;
                EXPECT_EQ(flag, u < bound ? 1 : 0);
                (flag ? carrying : empty) += 1;
            }
    }
    // Both outcomes must be common, or a bound stuck at one extreme could pass.
    EXPECT_GT(carrying, 100);
    EXPECT_GT(empty, 100);
}

// Three genes of two species. ACGTNACGTAC splits into runs of 4 and 6, giving 6; lower case breaks
// a run too, so acgtACG gives 3; the dash leaves 4 and 5, giving 5.
TEST(DrawCount, LongestBaseRunsStopAtEveryNonBase) {
    SequenceStore store;
    store.speciesCount = 2;
    const char* sequences[] = {"ACGTNACGTAC", "", "NNNN", "acgtACG", "ACGT-ACGTA", "TTTTTTT"};
    for (const char* text : sequences)
        store.append(text, std::string(text).size());
    EXPECT_EQ(longestBaseRuns(store, 3, 2), (std::vector<int>{6, 0, 0, 3, 5, 7}));
}
