// The tree from the data: local alignment counts, the F81 correction, the least-squares
// fit to the ladder tree, and whole estimates on families evolved down trees of known
// branch lengths.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "substitution.h"
#include "treeEstimate.h"

namespace {

std::string randomSequence(std::mt19937_64& generator, int length) {
    std::string sequence;
    for (int j = 0; j < length; ++j)
        sequence += "ACGT"[generator() % 4];
    return sequence;
}

std::string parameterText(int species, const Column& background,
                          const std::vector<double>& lengths) {
    const ParameterSet parameters = makeParameterSet(species, background.data(), lengths,
                                                     SubstitutionModel::f81, defaultKappa, 0.2);
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* memory = open_memstream(&text, &size);
    writeParameterSet(memory, parameters);
    std::fclose(memory);
    std::string out(text, size);
    std::free(text);
    return out;
}

// Each of A and T with probability `at`, C and G with the rest.
std::string biasedSequence(std::mt19937_64& generator, int length, double at) {
    std::string sequence;
    for (int j = 0; j < length; ++j) {
        const double u = double(generator() >> 11) * 0x1.0p-53;
        sequence += u < at ? 'A' : u < 2 * at ? 'T' : u < 0.5 + at ? 'C' : 'G';
    }
    return sequence;
}

// A family of `genes` genes evolved down the ladder tree of `lengths` from ancestors of
// the given composition: the control families' own evolution, whose tree is known.
Family evolvedFamily(int species, const std::vector<double>& lengths, const Column& background,
                     int genes, int length, std::uint64_t seed) {
    std::mt19937_64 generator(seed);
    Family shape;
    shape.speciesCount = species;
    for (int g = 0; g < genes; ++g) {
        std::string root;
        for (int j = 0; j < length; ++j) {
            const double u = double(generator() >> 11) * 0x1.0p-53;
            root += u < background[0]                                   ? 'A'
                    : u < background[0] + background[1]                 ? 'C'
                    : u < background[0] + background[1] + background[2] ? 'G'
                                                                        : 'T';
        }
        shape.geneNames.push_back("gene" + std::to_string(g));
        shape.seqs.push_back(std::vector<std::string>(species, root));
    }
    const TreeParameters tree =
        parseParameters(parameterText(species, background, lengths), species);
    return controlFamily(shape, tree, seed);
}

// What the distances can tell: the path length of every pair of species.
void expectSamePaths(const std::vector<double>& estimated, const std::vector<double>& truth,
                     int species, double relative, double absolute) {
    const std::vector<double> a = pathLengths(estimated, species);
    const std::vector<double> b = pathLengths(truth, species);
    for (std::size_t p = 0; p < a.size(); ++p)
        EXPECT_NEAR(a[p], b[p], std::max(absolute, relative * b[p])) << "pair " << p;
}

TEST(TreeEstimate, F81CorrectionInvertsTheShareOfChangedBases) {
    const std::vector<Column> backgrounds = {{0.25, 0.25, 0.25, 0.25}, {0.1, 0.4, 0.4, 0.1}};
    for (const Column& background : backgrounds)
        for (double t : {0.0, 0.02, 0.3, 1.0, 2.5}) {
            SCOPED_TRACE("t = " + std::to_string(t));
            // The share agrees with the matrices that go into the parameter files.
            double matrix[16];
            f81Matrix(t, background.data(), matrix);
            double changed = 0.0;
            for (int b = 0; b < 4; ++b)
                changed += background[b] * (1.0 - matrix[b * 4 + b]);
            EXPECT_NEAR(f81Share(t, background), changed, 1e-12);
            EXPECT_NEAR(f81Distance(changed, background), t, 1e-9);
        }
    // At and beyond saturation the distance is capped, not NaN or infinite.
    EXPECT_EQ(f81Distance(0.75, {0.25, 0.25, 0.25, 0.25}), saturatedDistance);
    EXPECT_EQ(f81Distance(0.9, {0.25, 0.25, 0.25, 0.25}), saturatedDistance);
}

TEST(TreeEstimate, LocalAlignmentCountsAlignedBasesOnly) {
    std::mt19937_64 generator(7);
    const std::string common = randomSequence(generator, 300);
    const std::string other = randomSequence(generator, 300);
    std::string substituted = common;
    for (int j : {20, 100, 101, 250})
        substituted[j] = substituted[j] == 'A' ? 'C' : 'A';
    const std::string inserted = common.substr(0, 150) + "TTGCA" + common.substr(150);
    std::string masked = common;
    for (int j = 40; j < 60; ++j)
        masked[j] = char(masked[j] - 'A' + 'a');
    struct Case {
        const char* what;
        std::string a, b;
        bool atStart;
        long long same, different;
    };
    const std::vector<Case> cases = {
        {"identical", common, common, false, 300, 0},
        {"four substitutions", common, substituted, false, 296, 4},
        {"an insertion is a gap, not a mismatch", common, inserted, false, 300, 0},
        {"masked bases are not compared", common, masked, false, 280, 0},
        // Lined up at the ends next to the gene, whatever lies beyond the shorter one.
        {"longer at the far end", other + common, common, false, 300, 0},
        {"longer at the far end, gene at start", common + other, common, true, 300, 0},
    };
    AlignmentScratch scratch;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const AlignmentCounts counts = alignLocally(c.a, c.b, 100, c.atStart, scratch);
        EXPECT_EQ(counts.same, c.same);
        EXPECT_EQ(counts.different, c.different);
    }
    // Unrelated sequences, even of a yeast-like A/T-rich composition, rarely reach the
    // score at which an alignment counts.
    for (double at : {0.25, 0.35}) {
        int reached = 0;
        for (int trial = 0; trial < 40; ++trial)
            reached += alignLocally(biasedSequence(generator, 800, at),
                                    biasedSequence(generator, 800, at), 100, false, scratch)
                           .score >= fewestAlignmentScore;
        EXPECT_LE(reached, 1) << "A and T each " << at;
    }
}

TEST(TreeEstimate, LeastSquaresRecoversTreesFromTheirPathLengths) {
    struct Case {
        int species;
        std::vector<double> lengths; // clock-like, so the root split is the true one
    };
    const std::vector<Case> cases = {
        {2, {0.15, 0.15}},
        {3, {0.05, 0.1, 0.1, 0.15}},
        {4, {0.05, 0.05, 0.1, 0.1, 0.15, 0.2}},
        {4, {0.1, 0.2, 0.2, 0.2, 0.4, 0.5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(branchLengthsText(c.lengths));
        const std::vector<double> fitted =
            fitLadderTree(pathLengths(c.lengths, c.species), c.species);
        ASSERT_EQ(fitted.size(), c.lengths.size());
        for (std::size_t b = 0; b < fitted.size(); ++b)
            EXPECT_NEAR(fitted[b], c.lengths[b], 1e-9) << "branch " << b;
    }
    // Distances no tree of non-negative branches gives (s0 and s1 farther apart than
    // both are from s2): every length stays at or above zero, the fit as close as it can.
    const std::vector<double> fitted = fitLadderTree({0.6, 0.1, 0.1}, 3);
    for (double length : fitted)
        EXPECT_GE(length, 0.0);
    const std::vector<double> paths = pathLengths(fitted, 3);
    EXPECT_GT(paths[0], paths[1]);
}

TEST(TreeEstimate, EstimatesFamiliesEvolvedDownKnownTrees) {
    struct Case {
        int species;
        std::vector<double> lengths;
        Column background;
        bool clock; // leaves equally deep: the root split is found too
    };
    const std::vector<Case> cases = {
        {2, {0.15, 0.15}, {0.25, 0.25, 0.25, 0.25}, true},
        {2, {0.4, 0.4}, {0.25, 0.25, 0.25, 0.25}, true},
        {3, {0.05, 0.1, 0.1, 0.15}, {0.32, 0.18, 0.18, 0.32}, true},
        {4, {0.05, 0.05, 0.1, 0.1, 0.15, 0.2}, {0.32, 0.18, 0.18, 0.32}, true},
        {4, {0.1, 0.1, 0.15, 0.15, 0.2, 0.3}, {0.15, 0.35, 0.35, 0.15}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(branchLengthsText(c.lengths));
        const Family family = evolvedFamily(c.species, c.lengths, c.background, 30, 500, 11);
        const TreeEstimate estimate = estimateTree(family, baseComposition(family));
        ASSERT_TRUE(estimate.ok) << estimate.problem;
        expectSamePaths(estimate.branchLengths, c.lengths, c.species, 0.12, 0.02);
        // The clock-like truth is found branch by branch, root split included.
        for (std::size_t b = 0; c.clock && b < c.lengths.size(); ++b)
            EXPECT_NEAR(estimate.branchLengths[b], c.lengths[b],
                        std::max(0.025, 0.2 * c.lengths[b]))
                << "branch " << b;
        EXPECT_TRUE(
            treeDisagreements(c.lengths, estimate.branchLengths, c.species, 2.0, {}).empty());
        // Pairs aligned side by side give the same numbers.
        EXPECT_EQ(estimateTree(family, baseComposition(family), 4).branchLengths,
                  estimate.branchLengths);
    }
}

TEST(TreeEstimate, UnrelatedSpeciesGiveNoEstimate) {
    std::mt19937_64 generator(3);
    Family family;
    family.speciesCount = 2;
    for (int g = 0; g < 10; ++g)
        family.seqs.push_back({randomSequence(generator, 400), randomSequence(generator, 400)});
    const TreeEstimate estimate = estimateTree(family, baseComposition(family));
    EXPECT_FALSE(estimate.ok);
    EXPECT_NE(estimate.problem.find("species 0 and 1"), std::string::npos) << estimate.problem;
}

TEST(TreeEstimate, ParameterFilesGiveBackTheirBranchLengths) {
    const std::vector<double> lengths = {0.05, 0.0, 0.1, 0.3, 0.15, 1.2};
    const Column background = {0.3, 0.2, 0.2, 0.3};
    const TreeParameters tree = parseParameters(parameterText(4, background, lengths), 4);
    const std::vector<double> recovered = parameterBranchLengths(tree);
    ASSERT_EQ(recovered.size(), lengths.size());
    for (std::size_t b = 0; b < lengths.size(); ++b)
        EXPECT_NEAR(recovered[b], lengths[b], 1e-4 + 1e-4 * lengths[b]) << "branch " << b;
}

TEST(TreeEstimate, DisagreementsOnlyBeyondTheFactorAndOnEdgesTheDistancesFix) {
    const std::vector<double> estimated = {0.05, 0.1, 0.1, 0.15};
    struct Case {
        const char* what;
        std::vector<double> given;
        std::vector<std::string> expected; // the start of each line
    };
    const std::vector<Case> cases = {
        {"the same tree", {0.05, 0.1, 0.1, 0.15}, {}},
        {"1.9x everywhere", {0.095, 0.19, 0.19, 0.285}, {}},
        // The root's two branches count as one edge: moving the root is no disagreement.
        {"the root moved", {0.15, 0.1, 0.1, 0.05}, {}},
        {"one leaf 3x", {0.05, 0.1, 0.3, 0.15}, {"the branch to Spar: 0.3 "}},
        {"the root edge under half, a leaf 0",
         {0.02, 0.1, 0.0, 0.07},
         {"the two branches at the root together: 0.09 ", "the branch to Spar: 0 "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::string> lines =
            treeDisagreements(c.given, estimated, 3, 2.0, {"Scer", "Spar", "Sarb"});
        ASSERT_EQ(lines.size(), c.expected.size());
        for (std::size_t i = 0; i < lines.size(); ++i)
            EXPECT_EQ(lines[i].substr(0, c.expected[i].size()), c.expected[i]) << lines[i];
    }
    // Below the floor, lengths do not differ.
    EXPECT_TRUE(
        treeDisagreements({0.001, 0.1, 0.1, 0.0}, {0.0, 0.1, 0.1, 0.008}, 3, 2.0, {}).empty());
}

} // namespace
