/*
 * Pins how the base helpers turn letters into codes 0 to 3 and back, complement and compare words,
 * and add words to a count matrix. Most tests loop over a table of inputs and expected results,
 * with a trace that names the failing row. Small letters, N, gaps and the NUL recur as input
 * because the helpers must not take them for bases.
 */
#include "util/util.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

TEST(Bases, EncodeIsCaseSensitiveAndEverythingElseIsFour) {
    const struct {
        char letter;
        int code;
    } cases[] = {{'A', 0}, {'C', 1}, {'G', 2}, {'T', 3},  {'a', 4},
                 {'t', 4}, {'N', 4}, {'-', 4}, {'\0', 4}, {'U', 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.letter);
        EXPECT_EQ(encode(c.letter), c.code);
    }
}

// The code is read as base-4 digits, padded with leading A up to n letters. 433 = 1*256 + 2*64 +
// 3*16 + 0*4 + 1, so six digits are 0 1 2 3 0 1, or ACGTAC.
TEST(Bases, DecodeWritesFirstLetterMostSignificantAndANul) {
    const struct {
        int code;
        int n;
        const char* word;
    } cases[] = {{0, 6, "AAAAAA"},   {4095, 6, "TTTTTT"}, {27, 6, "AAACGT"},
                 {433, 6, "ACGTAC"}, {2, 1, "G"},         {0, 0, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        char word[8];
        // The filler makes a missing NUL or a write past it show up; eight characters leave one
        // spare after six letters and the NUL.
        std::memset(word, 'x', sizeof word);
        decode(c.code, word, c.n);
        EXPECT_EQ(word[c.n], '\0');
        EXPECT_STREQ(word, c.word);
        EXPECT_EQ(word[c.n + 1], 'x'); // nothing beyond the NUL
    }
}

TEST(Bases, DecodeOneLetterAtATimeBuildsAWord) {
    char word[4];
    const int codes[3] = {3, 0, 1};
    // Each call also puts a NUL after its letter, which the next call overwrites; the last one
    // lands in word[3] and ends the string.
    for (int j = 0; j < 3; ++j)
        decode(codes[j], word + j, 1);
    EXPECT_STREQ(word, "TAC");
}

TEST(Bases, ComplementaryLeavesNonBasesUnchanged) {
    const char from[] = "ACGTN-a\0";
    const char to[] = "TGCAN-a\0";
    // Eight steps take in the NUL written out in the literals, so complementary must return that
    // unchanged too.
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(complementary(from[i]), to[i]);
    }
}

TEST(Bases, ReverseComplementInPlace) {
    const struct {
        const char* word;
        const char* result;
    } cases[] = {{"AACGTN", "NACGTT"}, {"ACGT", "ACGT"}, {"AAC-", "-GTT"}, {"", ""},
                 {"ACG", "CGT"},       {"aCgT", "AgGa"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        char word[wordSlot] = {};
        std::strcpy(word, c.word);
        reverseComplement(word);
        EXPECT_STREQ(word, c.result);
    }
}

TEST(Bases, MismatchNum) {
    const struct {
        const char* first;
        const char* second;
        // Unequal lengths are not compared letter by letter: both such rows expect the sum of the
        // lengths, 3 + 4 = 7 and 0 + 2 = 2.
        int result;
    } cases[] = {{"ACGTAC", "ACGAAC", 1}, {"ACG", "ACGT", 7}, {"ACGTAC", "ACGTAC", 0},
                 {"aCG", "ACG", 1},       {"", "", 0},        {"", "AC", 2},
                 {"TTTT", "AAAA", 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " / " + c.second);
        EXPECT_EQ(mismatchNum(c.first, c.second), c.result);
    }
}

TEST(Bases, MostFrequentBaseCountsOnlyBases) {
    const struct {
        const char* word;
        // Small letters do not count, so aaaaT gives 1 for its single T, and a word without bases
        // gives 0.
        int result;
    } cases[] = {{"ACACAC", 3}, {"AAANNN", 3}, {"GGGGGT", 5}, {"NNNN", 0},
                 {"", 0},       {"aaaaT", 1},  {"TTTTTT", 6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(countTheMostFrequentBaseFrequency(c.word), c.result);
    }
}

TEST(Bases, WeightMatrixWithNoWordIsUnchanged) {
    double counts[12];
    for (int i = 0; i < 12; ++i)
        counts[i] = 0.5;
    updateFrequencyInWeightMatrix("ACG", 0, counts, 3);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(counts[i], 0.5);
}

TEST(Bases, WeightMatrixSkipsNonBasesAndReadsSlotsApart) {
    // Two instance slots: the second word starts wordSlot characters after the
    // first, whatever the first word's length.
    char words[2 * wordSlot] = {};
    std::strcpy(words, "ACN");
    std::strcpy(words + wordSlot, "TC");
    double counts[16] = {};
    updateFrequencyInWeightMatrix(words, 2, counts, 4);
    double expected[16] = {};
    // Cells are indexed position * 4 + code, so T at the start of the second word lands in cell 3.
    expected[0 * 4 + 0] = 1.0; // A
    expected[0 * 4 + 3] = 1.0; // T
    expected[1 * 4 + 1] = 2.0; // C, C
    for (int i = 0; i < 16; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(counts[i], expected[i]);
    }

    // One word, width 3: position 2 holds N and adds nothing.
    double single[12] = {};
    updateFrequencyInWeightMatrix("ACN", 1, single, 3);
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        // A at position 0 is cell 0 and C at position 1 is cell 1 * 4 + 1 = 5.
        EXPECT_EQ(single[i], (i == 0 || i == 5) ? 1.0 : 0.0);
    }
}
