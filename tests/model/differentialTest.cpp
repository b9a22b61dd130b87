// The program's fast hot functions against their straightforward forms (tests/reference)
// on many random states: every byte of the state and every draw must agree.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "drawScript.h"
#include "model/model.h"
#include "reference.h"

namespace {

// Uniform choices from a fixed-seed engine, with our own conversions so that the
// states are the same on every standard library.
struct Dice {
    std::mt19937_64 engine;
    explicit Dice(unsigned long long seed) : engine(seed) {}
    int below(int n) { return int(engine() % (unsigned long long)(n)); }
    double unit() { return double(engine() >> 11) / 9007199254740992.0; }
    bool chance(double p) { return unit() < p; }
};

struct State {
    int c = 2;
    int n = 3;
    int geneCount = 0;
    int width = 6;
    SequenceStore sequences;
    std::vector<double> background, motifMatrices, backgroundMatrices, presenceProb, profiles;
    std::vector<char> instances, flanks, bestInstances;
    std::vector<int> present, positions, bestPresent, bestPositions;
    int bestWidth = 0;
    double bestScore = -1000.0;
    // What the leaves drew from, as bits: every weight, strand flag and total, so that
    // a weight off by its last bit shows even when the draws happen to agree.
    std::vector<std::uint64_t> leafWeights;

    bool operator==(const State& o) const {
        return leafWeights == o.leafWeights && instances == o.instances && flanks == o.flanks &&
               present == o.present && positions == o.positions &&
               bestInstances == o.bestInstances && bestPresent == o.bestPresent &&
               bestPositions == o.bestPositions && width == o.width && bestWidth == o.bestWidth &&
               std::memcmp(&bestScore, &o.bestScore, sizeof bestScore) == 0 &&
               std::memcmp(presenceProb.data(), o.presenceProb.data(),
                           presenceProb.size() * sizeof(double)) == 0 &&
               std::memcmp(profiles.data(), o.profiles.data(), profiles.size() * sizeof(double)) ==
                   0;
    }
};

// Where two states first differ, for a failure message: the field, the gene and node
// (with its species for a leaf), the leaf record and window, or the entry, and both
// values; empty when they agree.
std::string valueText(char x) { return x == '\0' ? "NUL" : "'" + std::string(1, x) + "'"; }
std::string valueText(int x) { return std::to_string(x); }
std::string valueText(double x) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", x);
    return text;
}

std::string firstDifference(const State& a, const State& b) {
    // Arrays of perSlot entries per slot; slots are nodes (perNode) or leaves.
    auto nodeOf = [&a](std::size_t slot, bool perNode) {
        const std::size_t stride = std::size_t(perNode ? a.n : a.c);
        const int g = int(slot / stride);
        const int k = int(slot % stride);
        std::string where = "gene " + std::to_string(g);
        if (!perNode) return where + ", species " + std::to_string(k);
        where += ", node " + std::to_string(k);
        if (k >= a.c - 1) where += " (species " + std::to_string(k - (a.c - 1)) + ")";
        return where;
    };
    std::string found;
    auto compare = [&](const char* field, const auto& x, const auto& y, std::size_t perSlot,
                       bool perNode) {
        if (!found.empty()) return;
        for (std::size_t i = 0; i < x.size() && i < y.size(); ++i)
            if (std::memcmp(&x[i], &y[i], sizeof x[i]) != 0) {
                found = std::string(field) + ": " + nodeOf(i / perSlot, perNode);
                if (perSlot > 1) found += ", entry " + std::to_string(i % perSlot);
                found += ": " + valueText(x[i]) + " against " + valueText(y[i]);
                return;
            }
        if (x.size() != y.size())
            found = std::string(field) + ": " + std::to_string(x.size()) + " entries against " +
                    std::to_string(y.size());
    };
    // The leaves' records first, since every later difference follows from one of them:
    // in draw order, windows, a weight and a strand per window, the total.
    std::size_t at = 0;
    for (int record = 0; at < a.leafWeights.size() && at < b.leafWeights.size(); ++record) {
        const std::string where = "leaf weights: record " + std::to_string(record);
        if (a.leafWeights[at] != b.leafWeights[at])
            return where + ": " + std::to_string(a.leafWeights[at]) + " windows against " +
                   std::to_string(b.leafWeights[at]);
        const std::size_t windows = a.leafWeights[at++];
        for (std::size_t i = 0; i < 2 * windows + 1 && at < a.leafWeights.size(); ++i, ++at) {
            if (a.leafWeights[at] == b.leafWeights[at]) continue;
            const std::string what = i == 2 * windows ? "total"
                                     : i % 2 == 0     ? "weight of window " + std::to_string(i / 2)
                                                      : "strand of window " + std::to_string(i / 2);
            char text[80];
            std::snprintf(text, sizeof text, ": bits %016llx against %016llx",
                          (unsigned long long)a.leafWeights[at],
                          (unsigned long long)b.leafWeights[at]);
            return where + ", " + what + text;
        }
    }
    if (a.leafWeights.size() != b.leafWeights.size())
        return "leaf weights: " + std::to_string(a.leafWeights.size()) + " values against " +
               std::to_string(b.leafWeights.size());
    compare("instances", a.instances, b.instances, wordSlot, true);
    compare("flanks", a.flanks, b.flanks, 2, true);
    compare("present", a.present, b.present, 1, true);
    compare("positions", a.positions, b.positions, 1, false);
    if (!found.empty()) return found;
    compare("bestInstances", a.bestInstances, b.bestInstances, wordSlot, true);
    compare("bestPresent", a.bestPresent, b.bestPresent, 1, true);
    compare("bestPositions", a.bestPositions, b.bestPositions, 1, false);
    if (!found.empty()) return found;
    if (a.width != b.width)
        return "width: " + valueText(a.width) + " against " + valueText(b.width);
    if (a.bestWidth != b.bestWidth)
        return "bestWidth: " + valueText(a.bestWidth) + " against " + valueText(b.bestWidth);
    if (std::memcmp(&a.bestScore, &b.bestScore, sizeof a.bestScore) != 0)
        return "bestScore: " + valueText(a.bestScore) + " against " + valueText(b.bestScore);
    for (std::size_t k = 0; k < a.presenceProb.size() && k < b.presenceProb.size(); ++k)
        if (std::memcmp(&a.presenceProb[k], &b.presenceProb[k], sizeof(double)) != 0)
            return "presenceProb: node " + std::to_string(k) + ": " + valueText(a.presenceProb[k]) +
                   " against " + valueText(b.presenceProb[k]);
    for (std::size_t e = 0; e < a.profiles.size() && e < b.profiles.size(); ++e)
        if (std::memcmp(&a.profiles[e], &b.profiles[e], sizeof(double)) != 0)
            return "profiles: entry " + std::to_string(e) + ": " + valueText(a.profiles[e]) +
                   " against " + valueText(b.profiles[e]);
    return "";
}

char randomLetter(Dice& dice, double oddShare) {
    static const char bases[] = "ACGT";
    static const char odd[] = "NacgtnX-";
    return dice.chance(oddShare) ? odd[dice.below(8)] : bases[dice.below(4)];
}

void randomRow(Dice& dice, double* row, int size, double zeroShare) {
    double total = 0.0;
    for (int i = 0; i < size; ++i) {
        row[i] = dice.chance(zeroShare) ? 0.0 : 0.01 + dice.unit();
        total += row[i];
    }
    for (int i = 0; i < size; ++i)
        row[i] = total > 0 ? row[i] / total : 0.25;
}

// A state as a run could leave it, and some it could not: stale bytes behind words,
// non-bases in words and sequences, '-' flanks, zero matrix entries, long sequences.
// With manyWindows: words of 5 to 8 letters in sequences of up to 20,000 bases, where
// a leaf's windows are many for the words of the width and are weighed from a table of
// every word (up to 7 letters).
State randomState(Dice& dice, bool manyWindows = false) {
    State s;
    s.c = 2 + dice.below(3);
    s.n = 2 * s.c - 1;
    s.geneCount = manyWindows ? 1 + dice.below(2) : 1 + dice.below(7);
    s.width = manyWindows ? 5 + dice.below(4) : dice.chance(0.5) ? 6 : 5 + dice.below(16);
    const double oddShare = dice.chance(0.5) ? 0.0 : 0.05;
    const double zeroShare = dice.chance(0.8) ? 0.0 : 0.1;
    s.sequences.speciesCount = s.c;
    for (int g = 0; g < s.geneCount; ++g)
        for (int sp = 0; sp < s.c; ++sp) {
            // Short, middling and long sequences meet different prefix table sizes.
            const int length = manyWindows         ? (dice.chance(0.3) ? 16400 + dice.below(4000)
                                                                       : 200 + dice.below(16000))
                               : dice.chance(0.1)  ? dice.below(8)
                               : dice.chance(0.2)  ? 500 + dice.below(3000)
                               : dice.chance(0.25) ? 120 + dice.below(400)
                                                   : 10 + dice.below(120);
            std::string text;
            for (int i = 0; i < length; ++i)
                text.push_back(randomLetter(dice, oddShare));
            s.sequences.append(text.c_str(), text.size());
        }
    s.background.resize(std::size_t(s.n) * 4);
    for (int k = 0; k < s.n; ++k)
        randomRow(dice, &s.background[std::size_t(k) * 4], 4, zeroShare / 4);
    s.motifMatrices.assign(std::size_t(s.n) * 16, 0.0);
    s.backgroundMatrices.assign(std::size_t(s.n) * 16, 0.0);
    for (int block = 0; block + 1 < s.n; ++block)
        for (int x = 0; x < 4; ++x) {
            randomRow(dice, &s.motifMatrices[std::size_t(block) * 16 + x * 4], 4, zeroShare);
            randomRow(dice, &s.backgroundMatrices[std::size_t(block) * 16 + x * 4], 4, zeroShare);
        }
    s.presenceProb.resize(std::size_t(s.n));
    for (double& p : s.presenceProb)
        p = dice.chance(0.05) ? (dice.chance(0.5) ? 0.0 : 1.0) : dice.unit();
    s.profiles.assign(std::size_t(s.n) * wordSlot * 4, 0.0);
    const std::size_t slots = std::size_t(s.geneCount) * s.n;
    s.instances.resize(slots * wordSlot);
    for (std::size_t i = 0; i < s.instances.size(); ++i)
        s.instances[i] = randomLetter(dice, oddShare);
    for (std::size_t slot = 0; slot < slots; ++slot)
        s.instances[slot * wordSlot + s.width] = '\0';
    s.flanks.resize(slots * 2);
    for (char& f : s.flanks)
        f = dice.chance(0.1) ? '-' : randomLetter(dice, oddShare);
    s.present.resize(slots);
    for (int& p : s.present)
        p = dice.chance(0.6) ? 1 : 0;
    s.positions.resize(std::size_t(s.geneCount) * s.c);
    for (int& p : s.positions)
        p = dice.below(50) - 25;
    s.bestInstances = s.instances;
    s.bestPresent = s.present;
    s.bestPositions = s.positions;
    return s;
}

// Runs `action` on a copy from the unseeded generator and returns the copy and the
// number of draws taken; the draws themselves are the generator's, so equal counts
// from the same start mean equal draws.
std::vector<std::uint64_t>* leafRecording = nullptr;

void recordLeafWeights(const double* weights, const unsigned char* reverse, int windows,
                       double total) {
    auto bits = [](double x) {
        std::uint64_t b;
        std::memcpy(&b, &x, sizeof b);
        return b;
    };
    leafRecording->push_back(std::uint64_t(windows));
    for (int i = 0; i < windows; ++i) {
        leafRecording->push_back(bits(weights[i]));
        leafRecording->push_back(reverse[i]);
    }
    leafRecording->push_back(bits(total));
}

template <typename Action> State runFrom(const State& start, long& draws, Action action) {
    State s = start;
    s.leafWeights.clear();
    leafRecording = &s.leafWeights;
    setLeafWeightsProbe(recordLeafWeights);
    reference::setLeafWeightsProbe(recordLeafWeights);
    resetDraws();
    action(s);
    draws = drawsTaken();
    setLeafWeightsProbe(nullptr);
    reference::setLeafWeightsProbe(nullptr);
    leafRecording = nullptr;
    return s;
}

constexpr int stateCount = 300;

// Every gene's per-gene step once, in order: the program's form with the sweep's
// counts kept from gene to gene, and the straightforward one.
void stepEveryGene(State& s) {
    LetterCounts counts;
    for (int g = 0; g < s.geneCount; ++g)
        updateMotifInstace(g, s.sequences, s.background.data(), s.present.data(),
                           s.positions.data(), s.instances.data(), s.width, s.motifMatrices.data(),
                           s.backgroundMatrices.data(), s.presenceProb.data(), s.geneCount,
                           s.flanks.data(), s.c, &counts);
}

void stepEveryGeneStraightforwardly(State& s) {
    for (int g = 0; g < s.geneCount; ++g)
        reference::updateMotifInstace(g, s.sequences, s.background.data(), s.present.data(),
                                      s.positions.data(), s.instances.data(), s.width,
                                      s.motifMatrices.data(), s.backgroundMatrices.data(),
                                      s.presenceProb.data(), s.geneCount, s.flanks.data(), s.c);
}

// Both forms of a sweep's per-gene steps on `trials` random states.
void expectPerGeneStepsAgree(unsigned long long seed, int trials, bool manyWindows = false) {
    Dice dice(seed);
    for (int trial = 0; trial < trials; ++trial) {
        SCOPED_TRACE(trial);
        const State start = randomState(dice, manyWindows);
        long fastDraws = 0;
        long plainDraws = 0;
        const State fast = runFrom(start, fastDraws, stepEveryGene);
        const State plain = runFrom(start, plainDraws, stepEveryGeneStraightforwardly);
        ASSERT_EQ(fastDraws, plainDraws);
        ASSERT_TRUE(fast == plain) << firstDifference(fast, plain);
    }
}

TEST(Differential, PerGeneStepsOfASweep) { expectPerGeneStepsAgree(11, stateCount); }

// Long sequences weighed in ranges on several threads give the same bytes.
TEST(Differential, WindowsWeighedOnSeveralThreads) {
    setWindowThreads(3, 100);
    expectPerGeneStepsAgree(16, 100);
    setWindowThreads(0, 4096);
}

// Leaves with more windows than words of the width, whole and in ranges, some of which
// have too few windows for the table.
TEST(Differential, LeavesWeighedFromATableOfEveryWord) {
    setWindowThreads(1, 4096);
    expectPerGeneStepsAgree(21, 24, true);
    setWindowThreads(3, 1500);
    expectPerGeneStepsAgree(22, 12, true);
    setWindowThreads(0, 4096);
    // The table's portable form too, which processors without AVX2 take.
    setPortableWordTable(true);
    expectPerGeneStepsAgree(23, 16, true);
    setPortableWordTable(false);
}

TEST(Differential, LeafAndAncestralUpdatesCalledAlone) {
    Dice dice(12);
    for (int trial = 0; trial < stateCount; ++trial) {
        SCOPED_TRACE(trial);
        const State start = randomState(dice);
        const int g = dice.below(start.geneCount);
        std::vector<int> leafPresent(std::size_t(start.c));
        for (int s = 0; s < start.c; ++s)
            leafPresent[s] = start.present[std::size_t(g) * start.n + start.c - 1 + s] != 0;
        leafPresent[0] = leafPresent[0] || dice.chance(0.5);
        long fastDraws = 0;
        long plainDraws = 0;
        const State fast = runFrom(start, fastDraws, [&](State& s) {
            updateAncestorMotifInstance(g, leafPresent.data(), s.present.data(), s.instances.data(),
                                        s.width, s.motifMatrices.data(), s.geneCount,
                                        s.flanks.data(), s.c);
            updateMotifInstanceAtLeaves(
                s.geneCount, g, s.sequences, s.background.data(), s.present.data(),
                s.positions.data(), s.instances.data(), s.width, s.motifMatrices.data(),
                s.backgroundMatrices.data(), s.presenceProb.data(), s.flanks.data(), s.c);
        });
        const State plain = runFrom(start, plainDraws, [&](State& s) {
            reference::updateAncestorMotifInstance(
                g, leafPresent.data(), s.present.data(), s.instances.data(), s.width,
                s.motifMatrices.data(), s.geneCount, s.flanks.data(), s.c);
            reference::updateMotifInstanceAtLeaves(
                s.geneCount, g, s.sequences, s.background.data(), s.present.data(),
                s.positions.data(), s.instances.data(), s.width, s.motifMatrices.data(),
                s.backgroundMatrices.data(), s.presenceProb.data(), s.flanks.data(), s.c);
        });
        ASSERT_EQ(fastDraws, plainDraws);
        ASSERT_TRUE(fast == plain) << firstDifference(fast, plain);
    }
}

TEST(Differential, StartingStates) {
    Dice dice(13);
    for (int trial = 0; trial < stateCount; ++trial) {
        SCOPED_TRACE(trial);
        const State start = randomState(dice);
        // Seeds are hexamers in a run; other widths take the untabled path.
        const int seedWidth = dice.chance(0.8) ? 6 : 1 + dice.below(9);
        std::string seed;
        for (int j = 0; j < seedWidth; ++j)
            seed.push_back(randomLetter(dice, 0.02));
        long fastDraws = 0;
        long plainDraws = 0;
        const State fast = runFrom(start, fastDraws, [&](State& s) {
            initializeStartingPointWithConsensus(seed.c_str(), s.background.data(),
                                                 s.profiles.data(), s.sequences, s.instances.data(),
                                                 s.present.data(), s.positions.data(), s.geneCount,
                                                 s.presenceProb.data(), s.flanks.data(), s.c);
        });
        const State plain = runFrom(start, plainDraws, [&](State& s) {
            reference::initializeStartingPointWithConsensus(
                seed.c_str(), s.background.data(), s.profiles.data(), s.sequences,
                s.instances.data(), s.present.data(), s.positions.data(), s.geneCount,
                s.presenceProb.data(), s.flanks.data(), s.c);
        });
        ASSERT_EQ(fastDraws, plainDraws);
        ASSERT_TRUE(fast == plain) << firstDifference(fast, plain);
    }
}

// Whole seeds: the starting state, then sweeps of per-gene steps and parameter steps,
// as the driver runs them.
TEST(Differential, SeedsRunForManySweeps) {
    Dice dice(14);
    for (int trial = 0; trial < 60; ++trial) {
        SCOPED_TRACE(trial);
        State start = randomState(dice);
        // Parameter steps expect flags of 0 or 1 and widths inside their bounds.
        const int minWidth = 5 + dice.below(2);
        const int maxWidth = 6 + dice.below(15);
        std::string seed;
        for (int j = 0; j < 6; ++j)
            seed.push_back("ACGT"[dice.below(4)]);
        const int sweeps = 1 + dice.below(12);
        auto runSeed = [&](State& s, bool useReference) {
            if (useReference)
                reference::initializeStartingPointWithConsensus(
                    seed.c_str(), s.background.data(), s.profiles.data(), s.sequences,
                    s.instances.data(), s.present.data(), s.positions.data(), s.geneCount,
                    s.presenceProb.data(), s.flanks.data(), s.c);
            else
                initializeStartingPointWithConsensus(
                    seed.c_str(), s.background.data(), s.profiles.data(), s.sequences,
                    s.instances.data(), s.present.data(), s.positions.data(), s.geneCount,
                    s.presenceProb.data(), s.flanks.data(), s.c);
            s.width = 6;
            for (int t = 0; t < sweeps; ++t) {
                if (useReference)
                    stepEveryGeneStraightforwardly(s);
                else
                    stepEveryGene(s);
                // The parameter step has one form only; it runs in both arms.
                updateParameters(s.present.data(), s.positions.data(), s.instances.data(), s.width,
                                 s.bestWidth, s.presenceProb.data(), s.geneCount, s.bestScore,
                                 s.bestPresent.data(), s.bestPositions.data(),
                                 s.bestInstances.data(), double(t), s.background.data(),
                                 widthPriorMean, s.flanks.data(), maxWidth, minWidth, s.c);
            }
        };
        long fastDraws = 0;
        long plainDraws = 0;
        const State fast = runFrom(start, fastDraws, [&](State& s) { runSeed(s, false); });
        const State plain = runFrom(start, plainDraws, [&](State& s) { runSeed(s, true); });
        ASSERT_EQ(fastDraws, plainDraws);
        ASSERT_TRUE(fast == plain) << firstDifference(fast, plain);
    }
}

} // namespace

#include "model/modelPrivate.h"

namespace {

// Profiles from kept integer counts must equal, bit for bit, a recount that adds 1.0 to
// 0.01 once per letter and divides by the row's sum.
TEST(Differential, ProfilesFromCountsEqualARecount) {
    Dice dice(15);
    for (int trial = 0; trial < 2000; ++trial) {
        SCOPED_TRACE(trial);
        int counts[4];
        double recount[4];
        for (int b = 0; b < 4; ++b) {
            counts[b] = dice.chance(0.3) ? 0 : dice.below(dice.chance(0.5) ? 10 : 5000);
            recount[b] = 0.01;
            for (int i = 0; i < counts[b]; ++i)
                recount[b] += 1.0;
        }
        const double sum = recount[0] + recount[1] + recount[2] + recount[3];
        double profile[4];
        profileFromCounts(counts, 1, profile);
        for (int b = 0; b < 4; ++b)
            EXPECT_EQ(std::memcmp(&profile[b], &(recount[b] = recount[b] / sum), sizeof(double)),
                      0);
    }
}

} // namespace
