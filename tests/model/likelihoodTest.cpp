#include "model/model.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>

namespace {
const double uniform[4] = {0.25, 0.25, 0.25, 0.25};

// Rows: ancestral base; columns: descendant base. Every entry distinct, so a swapped
// row and column shows.
const double asymmetric[16] = {0.50, 0.20, 0.20, 0.10, //
                               0.05, 0.60, 0.15, 0.20, //
                               0.30, 0.10, 0.40, 0.20, //
                               0.12, 0.18, 0.30, 0.40};

// 0.7 on the diagonal, 0.1 elsewhere: symmetric, rows summing to 1.
double diagonalMatrix[16];
double seedProfile[24]; // ACGTAC at 0.94 / 0.02

void fillTables() {
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 4; ++y)
            diagonalMatrix[x * 4 + y] = x == y ? 0.7 : 0.1;
    const char* seed = "ACGTAC";
    for (int j = 0; j < 6; ++j)
        for (int b = 0; b < 4; ++b)
            seedProfile[j * 4 + b] = encode(seed[j]) == b ? 0.94 : 0.02;
}

class Likelihood : public ::testing::Test {
  protected:
    void SetUp() override { fillTables(); }
};
} // namespace

TEST_F(Likelihood, EmptyWordIsCertain) {
    EXPECT_EQ(probabilityOfAMotif("", uniform, 0), 1.0);
    EXPECT_EQ(probabilityOfEvolutionOfASegment("", "", asymmetric), 1.0);
    EXPECT_EQ(probabilityOfEvolutionOfABackgroundSegment("", uniform, asymmetric), 1.0);
    EXPECT_EQ(findScoreOfAString("", uniform, seedProfile, 0), 1.0);
}

TEST_F(Likelihood, NonBaseAnywhereReadGivesExactlyZero) {
    const char* words[] = {"-CGTAC", "ACNTAC", "ACGTAc", "aCGTAC", "ACG-AC", "ACGTAN"};
    for (const char* word : words) {
        SCOPED_TRACE(word);
        EXPECT_EQ(probabilityOfAMotif(word, uniform, 0), 0.0);
        EXPECT_EQ(probabilityOfAMotif(word, seedProfile, 6), 0.0);
        EXPECT_EQ(findScoreOfAString(word, uniform, seedProfile, 6), 0.0);
        EXPECT_EQ(probabilityOfEvolutionOfABackgroundSegment(word, uniform, asymmetric), 0.0);
        EXPECT_EQ(probabilityOfEvolutionOfASegment(word, "ACGTAC", asymmetric), 0.0);
        EXPECT_EQ(probabilityOfEvolutionOfASegment("ACGTAC", word, asymmetric), 0.0);
    }
}

TEST_F(Likelihood, ProfileReadsExactlyNLetters) {
    // n letters are read whatever the word's length: a shorter word meets its NUL.
    EXPECT_EQ(probabilityOfAMotif("ACGTA", seedProfile, 3),
              probabilityOfAMotif("ACG", seedProfile, 3));
    EXPECT_NE(probabilityOfAMotif("ACGTA", uniform, 0), probabilityOfAMotif("ACG", uniform, 0));
    EXPECT_EQ(probabilityOfAMotif("ACG", seedProfile, 4), 0.0);
    EXPECT_NEAR(probabilityOfAMotif("ACGTA", uniform, 0), std::pow(0.25, 5), 1e-15);
}

TEST_F(Likelihood, SegmentRowIsAncestorColumnIsDescendant) {
    // Descendant C from ancestral A is entry 0*4 + 1.
    EXPECT_DOUBLE_EQ(probabilityOfEvolutionOfASegment("C", "A", asymmetric), 0.20);
    EXPECT_DOUBLE_EQ(probabilityOfEvolutionOfASegment("A", "C", asymmetric), 0.05);
    EXPECT_DOUBLE_EQ(probabilityOfEvolutionOfASegment("GT", "TA", asymmetric), 0.30 * 0.10);
}

TEST_F(Likelihood, SegmentLengthIsTheDescendants) {
    // A shorter ancestor ends in its NUL, a non-base; a longer one is read only as far.
    EXPECT_EQ(probabilityOfEvolutionOfASegment("ACGT", "ACG", asymmetric), 0.0);
    EXPECT_EQ(probabilityOfEvolutionOfASegment("ACG", "ACGTTT", asymmetric),
              probabilityOfEvolutionOfASegment("ACG", "ACG", asymmetric));
}

TEST_F(Likelihood, SeedWordScoresAgainstUniformBackground) {
    const double score = findScoreOfAString("ACGTAC", uniform, seedProfile, 6);
    EXPECT_DOUBLE_EQ(score, std::pow(3.76, 6));
    // Two exponentials divided, each of a sum of logarithms taken in order.
    double motifSum = 0.0;
    double backgroundSum = 0.0;
    for (int i = 0; i < 6; ++i) {
        motifSum += std::log(0.94);
        backgroundSum += std::log(0.25);
    }
    EXPECT_EQ(score, std::exp(motifSum) / std::exp(backgroundSum));
    // Only `width` letters are read.
    EXPECT_EQ(findScoreOfAString("ACGTACN", uniform, seedProfile, 6), score);
}

TEST_F(Likelihood, ScoreDividesTwoExponentials) {
    // A case where exp(a) / exp(b) and exp(a - b) differ in the last bit.
    const char* word = "ACGATC";
    const double letterProfile[6] = {0.94, 0.02, 0.94, 0.3, 0.94, 0.7};
    const double distribution[4] = {0.25, 0.3, 0.2, 0.1};
    double profile[24];
    for (int j = 0; j < 6; ++j)
        for (int b = 0; b < 4; ++b)
            profile[j * 4 + b] = encode(word[j]) == b ? letterProfile[j] : 0.5;
    double motifSum = 0.0;
    double backgroundSum = 0.0;
    for (int j = 0; j < 6; ++j) {
        motifSum += std::log(letterProfile[j]);
        backgroundSum += std::log(distribution[encode(word[j])]);
    }
    EXPECT_EQ(findScoreOfAString(word, distribution, profile, 6),
              std::exp(motifSum) / std::exp(backgroundSum));
}

TEST_F(Likelihood, BackgroundSegmentUnderUniformAncestor) {
    const char* words[] = {"A", "ACGT", "TTGCAA"};
    for (const char* word : words) {
        SCOPED_TRACE(word);
        const double expected = std::pow(0.25, double(std::strlen(word)));
        EXPECT_NEAR(probabilityOfEvolutionOfABackgroundSegment(word, uniform, diagonalMatrix),
                    expected, expected * 1e-14);
    }
    // The ancestral base is summed out under the distribution: column c of the matrix.
    const double skewed[4] = {0.4, 0.3, 0.2, 0.1};
    EXPECT_DOUBLE_EQ(probabilityOfEvolutionOfABackgroundSegment("C", skewed, asymmetric),
                     0.4 * 0.20 + 0.3 * 0.60 + 0.2 * 0.10 + 0.1 * 0.18);
}
