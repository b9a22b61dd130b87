// The exact score distribution against brute-force enumeration, and thresholds that
// agree with the p-values they come from.
#include "scoreDistribution.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace {

Motif motifOf(const std::vector<Column>& columns, double sites = 20) {
    Motif motif;
    motif.id = "test";
    motif.columns = columns;
    motif.sites = sites;
    return motif;
}

// P(score >= s) for every reachable s, by enumerating all 4^w words.
std::map<int, double> enumeratedTails(const ScoreMatrix& matrix, const Column& background) {
    const std::size_t width = matrix.scores.size();
    std::map<int, double> mass;
    std::size_t words = 1;
    for (std::size_t j = 0; j < width; ++j)
        words *= 4;
    for (std::size_t word = 0; word < words; ++word) {
        int score = 0;
        double p = 1;
        std::size_t rest = word;
        for (std::size_t j = 0; j < width; ++j, rest /= 4) {
            score += matrix.scores[j][rest % 4];
            p *= background[rest % 4];
        }
        mass[score] += p;
    }
    std::map<int, double> tails;
    double sum = 0;
    for (auto it = mass.rbegin(); it != mass.rend(); ++it) {
        sum += it->second;
        tails[it->first] = sum;
    }
    return tails;
}

const std::vector<Column> threeColumns = {
    {0.7, 0.1, 0.1, 0.1}, {0.1, 0.7, 0.1, 0.1}, {0.1, 0.1, 0.4, 0.4}};

TEST(ScoreDistribution, ThreeColumnMotifByHandAndByEnumeration) {
    const Column uniform = {0.25, 0.25, 0.25, 0.25};
    // No pseudocount to speak of, so the entries are plain log2(4p).
    const ScoreMatrix matrix =
        roundedScoreMatrix(logOddsMatrix(motifOf(threeColumns), uniform, 1e-12));
    // log2(2.8) = 1.485427 bits -> 1485 steps; log2(0.4) = -1.321928 -> -1322; log2(1.6) -> 678.
    EXPECT_EQ(matrix.scores[0][0], 1485);
    EXPECT_EQ(matrix.scores[0][1], -1322);
    EXPECT_EQ(matrix.scores[2][2], 678);
    EXPECT_EQ(matrix.highest, 1485 + 1485 + 678);
    const ScoreDistribution distribution = scoreDistribution(matrix, uniform);
    // The best score is reached by ACG and ACT only: 2 of 64 words. The next lower score
    // (ACA, ACC: 1485 + 1485 - 1322) adds 2 more, so 4/64.
    EXPECT_DOUBLE_EQ(pvalueOfScore(distribution, matrix.highest), 2.0 / 64);
    EXPECT_DOUBLE_EQ(pvalueOfScore(distribution, matrix.highest + 1), 0.0);
    EXPECT_DOUBLE_EQ(pvalueOfScore(distribution, 1485 + 1485 - 1322), 4.0 / 64);
    EXPECT_DOUBLE_EQ(pvalueOfScore(distribution, matrix.lowest), 1.0);

    // Every reachable score, also under a skewed background with the default pseudocount.
    for (const Column& background : {uniform, Column{0.35, 0.15, 0.15, 0.35}}) {
        const ScoreMatrix m = roundedScoreMatrix(logOddsMatrix(motifOf(threeColumns), background));
        const ScoreDistribution d = scoreDistribution(m, background);
        const std::map<int, double> tails = enumeratedTails(m, background);
        // Scores between reachable ones have the tail of the next reachable one above.
        for (int score = m.lowest - 1; score <= m.highest + 1; ++score) {
            const auto above = tails.lower_bound(score);
            const double expected = above == tails.end() ? 0.0 : above->second;
            ASSERT_NEAR(pvalueOfScore(d, score), expected, 1e-15) << score;
        }
    }
}

TEST(ScoreDistribution, ThresholdIsTheSmallestScoreWithinThePvalue) {
    const Column skewed = {0.3, 0.2, 0.2, 0.3};
    std::vector<Column> wide;
    for (int j = 0; j < 14; ++j)
        wide.push_back(j % 3 == 0 ? Column{0.9, 0.05, 0.03, 0.02} : Column{0.1, 0.2, 0.6, 0.1});
    const struct {
        std::vector<Column> columns;
        double pvalue;
    } cases[] = {{threeColumns, 0.05}, {threeColumns, 2.0 / 64},
                 {threeColumns, 0.01}, {wide, 1e-4},
                 {wide, 1e-8},         {wide, 1.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.columns.size() << " columns, p " << c.pvalue);
        const ScoreMatrix matrix = roundedScoreMatrix(logOddsMatrix(motifOf(c.columns), skewed));
        const ScoreDistribution distribution = scoreDistribution(matrix, skewed);
        const int threshold = thresholdForPvalue(distribution, c.pvalue);
        if (threshold <= matrix.highest) {
            EXPECT_LE(pvalueOfScore(distribution, threshold), c.pvalue);
        }
        if (threshold > matrix.lowest) {
            EXPECT_GT(pvalueOfScore(distribution, threshold - 1), c.pvalue);
        }
        // What a scan keeps of the distribution answers the same from the threshold on.
        ScoreDistribution kept = distribution;
        keepTailFrom(kept, threshold);
        for (int score = threshold; score <= matrix.highest + 1; ++score)
            ASSERT_EQ(pvalueOfScore(kept, score), pvalueOfScore(distribution, score)) << score;
    }
    // Rarer than the best word: nothing can pass.
    const ScoreMatrix matrix = roundedScoreMatrix(logOddsMatrix(motifOf(threeColumns), skewed));
    EXPECT_EQ(thresholdForPvalue(scoreDistribution(matrix, skewed), 1e-9), matrix.highest + 1);
}

TEST(ScoreDistribution, ReverseStrandScoresTheComplementedWord) {
    const Column background = {0.3, 0.2, 0.2, 0.3};
    const ScoreMatrix forward =
        roundedScoreMatrix(logOddsMatrix(motifOf(threeColumns), background));
    const ScoreMatrix reverse = reverseComplementScores(forward);
    // Word ACT read on the other strand is AGT: scores agree for every word.
    for (int word = 0; word < 64; ++word) {
        const int b[3] = {word / 16, word / 4 % 4, word % 4};
        const int onForward =
            forward.scores[0][b[0]] + forward.scores[1][b[1]] + forward.scores[2][b[2]];
        const int onReverse =
            reverse.scores[0][3 - b[2]] + reverse.scores[1][3 - b[1]] + reverse.scores[2][3 - b[0]];
        EXPECT_EQ(onForward, onReverse) << word;
    }
}

TEST(ScoreDistribution, ScoreThresholdInBitsIsNotPushedUpByRounding) {
    ScoreMatrix matrix =
        roundedScoreMatrix(logOddsMatrix(motifOf(threeColumns), {0.25, 0.25, 0.25, 0.25}));
    EXPECT_EQ(scoreAtLeast(matrix, 2.5), 2500);
    EXPECT_EQ(scoreAtLeast(matrix, 0.1 + 0.2), 300);
    EXPECT_EQ(scoreAtLeast(matrix, 2.5004), 2501);
    EXPECT_EQ(scoreAtLeast(matrix, -100), matrix.lowest);
    EXPECT_EQ(scoreAtLeast(matrix, 100), matrix.highest + 1);
}

} // namespace
