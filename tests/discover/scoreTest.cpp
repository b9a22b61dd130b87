// The conserved-hit statistic and its E-value: a motif planted in most genes of a small
// family is called, the same search on a family without it is not; control families
// keep the shape of the input.
#include <gtest/gtest.h>

#include "discover.h"
#include "familyFixture.h"

namespace {

// What a search would report: the best species-0 window of a word's matrix in every
// gene, as a candidate.
Candidate searched(const Family& family, const std::string& word) {
    const Column background = baseComposition(family);
    Candidate seed;
    seed.words.emplace_back(-1, word);
    const std::vector<double> table =
        logOddsTable(columnsFromWords(seed.words, int(word.size()), background), background);
    Candidate candidate;
    candidate.source = "gestrel";
    candidate.origin = "test";
    for (int g = 0; g < int(family.seqs.size()); ++g) {
        Site site;
        EXPECT_TRUE(bestWindow(table, int(word.size()), family.seqs[g][0], site)) << g;
        site.gene = g;
        candidate.words.emplace_back(g, siteWord(site, int(word.size()), family));
    }
    candidate.columns = columnsFromWords(candidate.words, int(word.size()), background);
    return candidate;
}

void scoreAgainstControls(Candidate& candidate, const Family& family) {
    const TreeParameters tree =
        parseParameters(uniformParameters(family.speciesCount), family.speciesCount);
    const std::vector<Family> controls = {controlFamily(family, tree, 1),
                                          controlFamily(family, tree, 2)};
    scoreCandidate(candidate, family, controls, baseComposition(family));
    std::vector<Candidate> one = {candidate};
    assignEvalues(one, "default");
    candidate = one[0];
}

TEST(Significance, APlantedMotifIsCalledAndANullFamilyIsNot) {
    const std::string word = "TGACGTCAGT";
    for (std::uint64_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        FixturePlan plan;
        plan.genes = 16;
        plan.seed = seed;
        plan.planted = word;
        const Family planted = fixtureFamily(plan);
        Candidate found = searched(planted, word);
        scoreAgainstControls(found, planted);
        EXPECT_LE(found.evalue, 0.05) << found.statistic;
        EXPECT_GE(found.genesWithHits, 10);

        plan.planted.clear();
        const Family null = fixtureFamily(plan);
        Candidate chance = searched(null, word);
        scoreAgainstControls(chance, null);
        EXPECT_GT(chance.evalue, 0.05) << chance.statistic;
        EXPECT_LT(chance.statistic, found.statistic);
    }
}

TEST(ControlFamily, KeepsTheShapeAndMaskAndIsRepeatable) {
    FixturePlan plan;
    plan.genes = 5;
    plan.length = 200;
    Family family = fixtureFamily(plan);
    family.seqs[2][1].resize(150);
    family.seqs[3][0][10] = 'a'; // masked letter stays masked
    const TreeParameters tree = parseParameters(uniformParameters(3), 3);
    const Family control = controlFamily(family, tree, 7);
    for (std::size_t g = 0; g < family.seqs.size(); ++g)
        for (int s = 0; s < 3; ++s)
            EXPECT_EQ(control.seqs[g][s].size(), family.seqs[g][s].size());
    EXPECT_TRUE(control.seqs[3][0][10] >= 'a');
    EXPECT_NE(control.seqs[0][0], family.seqs[0][0]);
    EXPECT_EQ(controlFamily(family, tree, 7).seqs, control.seqs);
    EXPECT_NE(controlFamily(family, tree, 8).seqs, control.seqs);
}

TEST(BestWindow, FindsEitherStrandAndSkipsMaskedLetters) {
    const Column uniform = {0.25, 0.25, 0.25, 0.25};
    Candidate seed;
    seed.words.emplace_back(0, "ACCGT");
    const std::vector<double> table =
        logOddsTable(columnsFromWords(seed.words, 5, uniform), uniform);
    struct Case {
        const char* sequence;
        int start;
        bool reverse;
    } cases[] = {
        {"TTTTTACCGTTTTT", 5, false},
        {"TTTTTACGGTTTTT", 5, true},   // ACCGT on the reverse strand
        {"TTACCGTTacCGTTT", 2, false}, // the masked copy does not count
        {"ACCGaTTTTTACGGT", 10, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.sequence);
        Site site;
        ASSERT_TRUE(bestWindow(table, 5, test.sequence, site));
        EXPECT_EQ(site.start, test.start);
        EXPECT_EQ(site.reverse, test.reverse);
    }
    Site none;
    EXPECT_FALSE(bestWindow(table, 5, "ACGacgtA", none));
}

} // namespace

namespace {

TEST(SharedSequence, GenesCopiedFromOneAnotherAreFoundRepeatsAreNot) {
    FixturePlan plan;
    plan.genes = 6;
    plan.length = 200;
    Family family = fixtureFamily(plan);
    // Gene 4 holds 40 bases of gene 1 on the other strand; genes 2 and 5 share an A run
    // and a dinucleotide repeat only.
    family.seqs[4][0].replace(100, 40, reverseComplementWord(family.seqs[1][0].substr(30, 40)));
    family.seqs[2][0].replace(10, 50, std::string(50, 'A'));
    family.seqs[5][0].replace(60, 50, std::string(50, 'A'));
    std::string repeat;
    for (int i = 0; i < 25; ++i)
        repeat += "CA";
    family.seqs[2][0].replace(120, 50, repeat);
    family.seqs[5][0].replace(140, 50, repeat);
    EXPECT_EQ(genesSharingSequence(family), (std::vector<std::pair<int, int>>{{1, 4}}));
}

} // namespace
