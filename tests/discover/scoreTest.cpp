// The conserved-hit statistic and its E-value: a motif planted in most genes of a small
// family is called, the same search on a family without it is not; control families
// keep the shape of the input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>

#include "calibration.h"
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

void scoreAgainstControls(Candidate& candidate, const Family& family, bool matched = true,
                          double branch = 0.1) {
    const TreeParameters tree =
        parseParameters(uniformParameters(family.speciesCount, branch), family.speciesCount);
    const std::vector<Family> controls = {controlFamily(family, tree, 1),
                                          controlFamily(family, tree, 2)};
    const std::vector<Family> nulls = matchedNulls(family);
    scoreCandidate(candidate, family, controls, baseComposition(family),
                   matched ? &nulls : nullptr);
    std::vector<Candidate> one = {candidate};
    assignEvalues(one, "default");
    candidate = one[0];
}

// A word planted in 16 genes of a fixture family, and the same family without it, each
// searched for the word and scored against the controls and the matched nulls.
struct PlantedAndNull {
    Candidate found;  // in the family with the word
    Candidate chance; // in the family without it
};

PlantedAndNull plantedAndNull(const std::string& word, std::uint64_t seed) {
    FixturePlan plan;
    plan.genes = 16;
    plan.seed = seed;
    plan.planted = word;
    const Family planted = fixtureFamily(plan);
    PlantedAndNull result{searched(planted, word), {}};
    scoreAgainstControls(result.found, planted);
    plan.planted.clear();
    const Family null = fixtureFamily(plan);
    result.chance = searched(null, word);
    scoreAgainstControls(result.chance, null);
    return result;
}

TEST(Significance, APlantedMotifIsCalledAndANullFamilyIsNot) {
    // TGAC..CAGT nearly reads alike backwards: the swapped-letter nulls still tell.
    for (std::uint64_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        const PlantedAndNull run = plantedAndNull("TGACGTCAGT", seed);
        EXPECT_LE(run.found.evalue, 0.05) << run.found.statistic;
        EXPECT_GE(run.found.genesWithHits, 10);
        EXPECT_GT(run.chance.evalue, 0.05) << run.chance.statistic;
        EXPECT_LT(run.chance.statistic, run.found.statistic);
    }
}

// A G/C word that reads as itself backwards and under the A/T swap, and as its reverse
// complement under the C/G swap, is in every matched null as much as in the input:
// those nulls cannot judge it, and pooled in they killed it. GCCCGGGC is left alone by the
// A/T swap only, which pooled in cost it too. The nulls it is left by are left out, the
// controls judging alone when none is left; a family without the word is still not called.
TEST(Significance, AMotifTheMatchedNullsLeaveAsItIsIsStillCalled) {
    for (const std::string word : {"GGGGCGGGG", "GCCCGGGC"}) {
        for (std::uint64_t seed : {1u, 2u}) {
            SCOPED_TRACE(word + " " + std::to_string(seed));
            const PlantedAndNull run = plantedAndNull(word, seed);
            EXPECT_LE(run.found.evalue, 0.05) << run.found.statistic;
            EXPECT_GT(run.chance.evalue, 0.05) << run.chance.statistic;
        }
    }
}

// Species far closer than the parameter file's tree: against controls evolved down that
// tree every chance copy of a word looks conserved, in every gene that has one; the
// input read backwards, as conserved as the input, is the null that tells.
TEST(Significance, ConservedBackgroundUnderATooLongTreeIsNotCalled) {
    for (std::uint64_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        FixturePlan plan;
        plan.genes = 1000;
        plan.seed = seed;
        plan.mutation = 0.005;
        const Family null = fixtureFamily(plan);
        Candidate word;
        word.source = "gestrel";
        for (int copy = 0; copy < 20; ++copy)
            word.words.emplace_back(-1, "CAGTTG");
        word.columns = columnsFromWords(word.words, 6, baseComposition(null));
        Candidate controlsOnly = word;
        scoreAgainstControls(controlsOnly, null, false, 0.5);
        Candidate both = word;
        scoreAgainstControls(both, null, true, 0.5);
        // Chance alone is left: one word of a random family, so an E-value near 0.05 may
        // come up; the fault gave 1e-17 and below.
        EXPECT_LE(controlsOnly.evalue, 1e-10) << controlsOnly.statistic;
        EXPECT_GT(both.evalue, 0.01) << both.statistic;
        EXPECT_LT(both.statistic, 0.2 * controlsOnly.statistic);
    }
}

// Which row standardises a source and which tail gives its E-value: a source's own
// tail, else the "other" row's, else the pooled one; a refined source without a row of
// its own takes the pooled "refined" row, not "other".
TEST(Significance, EachSourceTakesItsOwnRowAndTailOrTheFallback) {
    const SourceCalibration withoutOtherTail[] = {
        {"other", 2.0, 1.0},         {"gestrel", 1.0, 1.0, 5.0, 1.0},
        {"dyads", 3.0, 2.0},         {"refined", 4.0, 2.0, 3.0, 2.0},
        {"refined-dyads", 5.0, 1.0},
    };
    SourceCalibration withOtherTail[std::size(withoutOtherTail)];
    std::copy(std::begin(withoutOtherTail), std::end(withoutOtherTail), withOtherTail);
    withOtherTail[0].tailIntercept = 6.0;
    withOtherTail[0].tailSlope = 1.5;
    const PresetCalibration pooledOnly = {
        "t", withoutOtherTail, std::size(withoutOtherTail), 4.0, 1.0, 100.0};
    const PresetCalibration otherTail = {"t", withOtherTail, std::size(withOtherTail),
                                         4.0, 1.0,           100.0};
    struct Case {
        const char* source;
        double mean;              // of the row taken
        double pooledOnlyLogTail; // log of the tail at z = 1, without an "other" tail
        double otherTailLogTail;  // and with one
    };
    const Case cases[] = {
        {"gestrel", 1.0, 4.0, 4.0},         {"dyads", 3.0, 3.0, 4.5},
        {"refined-gestrel", 4.0, 1.0, 1.0}, {"refined-dyads", 5.0, 3.0, 4.5},
        {"words6", 2.0, 3.0, 4.5},          {"refinedish", 2.0, 3.0, 4.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(calibrationRow(pooledOnly, c.source).mean, c.mean);
        EXPECT_NEAR(std::log(tailOf(pooledOnly, c.source, 1.0)), c.pooledOnlyLogTail, 1e-12);
        EXPECT_NEAR(std::log(tailOf(otherTail, c.source, 1.0)), c.otherTailLogTail, 1e-12);
    }
}

TEST(ControlFamily, MatchedNullsKeepMaskAndConservation) {
    FixturePlan plan;
    plan.genes = 3;
    plan.length = 50;
    Family family = fixtureFamily(plan);
    family.seqs[1][2] = "ACGTtgN";
    const std::vector<Family> nulls = matchedNulls(family);
    ASSERT_EQ(nulls.size(), 3u);
    EXPECT_EQ(nulls[0].seqs[1][2], "NgtTGCA");
    EXPECT_EQ(nulls[1].seqs[1][2], "TCGAagN");
    EXPECT_EQ(nulls[2].seqs[1][2], "AGCTtcN");
    // A base that agrees between two species agrees in every null.
    for (const Family& null : nulls)
        for (std::size_t g = 0; g < family.seqs.size(); ++g) {
            const std::string& a = family.seqs[g][0];
            const std::string& b = family.seqs[g][1];
            for (std::size_t j = 0; j < a.size(); ++j) {
                const std::size_t k = &null == &nulls[0] ? a.size() - 1 - j : j;
                EXPECT_EQ(a[j] == b[j], null.seqs[g][0][k] == null.seqs[g][1][k]);
            }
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

    // The later copy is masked, the first copy, the A runs and the repeats are not, and
    // then nothing is shared.
    Family masked = family;
    EXPECT_EQ(maskSharedStretches(masked), 40u);
    EXPECT_EQ(masked.seqs[1][0], family.seqs[1][0]);
    EXPECT_EQ(masked.seqs[2][0], family.seqs[2][0]);
    EXPECT_EQ(masked.seqs[5][0], family.seqs[5][0]);
    for (int j = 0; j < 200; ++j)
        EXPECT_EQ(masked.seqs[4][0][j] >= 'a', j >= 100 && j < 140) << j;
    EXPECT_TRUE(genesSharingSequence(masked).empty());
}

TEST(SharedSequence, OneSpeciesGivenTwiceIsFoundRelatedSpeciesAreNot) {
    FixturePlan plan;
    plan.genes = 6;
    plan.length = 200;
    Family family = fixtureFamily(plan); // 10 % of the bases differ from species 0
    EXPECT_LT(sharedWordShare(family, 0, 1), 0.2);
    family.seqs[3][1] = family.seqs[3][0];
    EXPECT_LT(sharedWordShare(family, 0, 1), 0.4);
    for (std::vector<std::string>& gene : family.seqs)
        gene[2] = gene[0];
    EXPECT_DOUBLE_EQ(sharedWordShare(family, 0, 2), 1.0);
    EXPECT_DOUBLE_EQ(sharedWordShare(family, 2, 0), 1.0);
}

} // namespace

namespace {

FastaFile fastaOf(const std::vector<std::pair<std::string, std::string>>& records) {
    FastaFile file;
    for (const auto& record : records) {
        file.byName[record.first] = file.records.size();
        file.records.push_back({record.first, record.second});
    }
    return file;
}

TEST(BackgroundGenes, OtherGenesFoundInEverySpeciesTrimmedAsTheInput) {
    Family input;
    input.speciesCount = 2;
    input.geneNames = {"YAL001C"};
    const std::vector<FastaFile> fastas = {fastaOf({{"YAL001C", "AAAAAA"},
                                                    {"YAL002W", "ACGTAC"},
                                                    {"YAL003W", "CCCCGG"},
                                                    {"YAL004W", ""},
                                                    {"YAL005C", "TTTTTT"},
                                                    {"YAL006C", "GGGGTT"}}),
                                           fastaOf({{"YAL006C", "GGGATT"},
                                                    {"YAL004W", "ACGT"},
                                                    {"YAL003W", "CCGCGG"},
                                                    {"YAL001C", "AAAAAA"},
                                                    {"YAL002W", "ACGTAA"}})};
    // The input's own gene, one empty in species 0 and one missing in species 1 are left
    // out; species 1's sequences are found by name whatever their order.
    const Family every = backgroundFamily(fastas, input, 0, false, 100);
    EXPECT_EQ(every.speciesCount, 2);
    EXPECT_EQ(every.seqs, (std::vector<std::vector<std::string>>{
                              {"ACGTAC", "ACGTAA"}, {"CCCCGG", "CCGCGG"}, {"GGGGTT", "GGGATT"}}));
    const Family trimmed = backgroundFamily(fastas, input, 4, false, 100);
    EXPECT_EQ(trimmed.seqs[0], (std::vector<std::string>{"GTAC", "GTAA"}));
    EXPECT_EQ(backgroundFamily(fastas, input, 4, true, 100).seqs[0],
              (std::vector<std::string>{"ACGT", "ACGT"}));
    // Fewer than there are: spread through the file, not the first ones.
    const Family two = backgroundFamily(fastas, input, 0, false, 2);
    EXPECT_EQ(two.seqs,
              (std::vector<std::vector<std::string>>{{"ACGTAC", "ACGTAA"}, {"GGGGTT", "GGGATT"}}));
}

} // namespace
