// The letter counts behind the leave-one-out profiles: how they read the flank pairs,
// and how the counts a sweep keeps are made afresh when the width has moved.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "drawScript.h"
#include "model/modelPrivate.h"
#include "modelState.h"

namespace {

// Root flank pairs are counted as updateFrequencyInWeightMatrix counts two-letter words,
// with the root's flag as the number of words: a flag of 2 reads a second pair one word
// slot further on, not the next node's pair two characters on.
TEST(LetterCounts, RootFlanksCountAsTwoLetterWordsOfTheRootsFlag) {
    const int c = 2;
    const int n = 3;
    const int genes = 3;
    // Room for the words and pairs a flag of 2 reads past the last gene.
    std::vector<char> instances(std::size_t(genes + 1) * n * wordSlot, 'G');
    std::vector<char> flanks(std::size_t(genes) * n * 2 + 2 * wordSlot, 'T');
    std::vector<int> present(std::size_t(genes) * n, 1);
    for (std::size_t e = 0; e < flanks.size(); ++e)
        flanks[e] = "ACGT-"[(e * 7 + e / 5) % 5];
    present[0] = 2; // gene 0's root
    present[std::size_t(1) * n] = 0;
    present[std::size_t(2) * n] = 2;

    LetterCounts counts;
    countLetters(counts, instances.data(), present.data(), flanks.data(), genes, c, 6, -1);

    double expected[8] = {};
    for (int g = 0; g < genes; ++g)
        updateFrequencyInWeightMatrix(flanks.data() + std::size_t(g) * n * 2,
                                      present[std::size_t(g) * n], expected, 2);
    for (int e = 0; e < 8; ++e) {
        SCOPED_TRACE(e);
        EXPECT_EQ(counts.rootFlanks[e], int(expected[e]));
    }
}

// A sweep's counts that were made at another width are made afresh: after a width move
// the next step sees the words as they now are, just as a step counting from scratch.
TEST(LetterCounts, SweepCountsOfAnotherWidthAreMadeAfresh) {
    auto makeState = [] {
        LeafState s(2, 4, 6);
        std::vector<std::string> texts;
        for (int g = 0; g < s.geneCount; ++g)
            for (int sp = 0; sp < s.c; ++sp) {
                std::string text;
                for (int i = 0; i < 30; ++i)
                    text.push_back("ACGT"[(i * (g + 2) + sp * 3 + i / 4) % 4]);
                texts.push_back(text);
            }
        s.addSequences(texts);
        const char* words[] = {"ACGTAC", "ACGTTC", "AGGTAC", "TCGTAC"};
        for (int g = 0; g < s.geneCount; ++g)
            for (int k = 0; k < s.n; ++k) {
                s.setWord(g, k, words[(g + k) % 4], 1);
                s.flankPair(g, k)[0] = "ACGT"[g % 4];
                s.flankPair(g, k)[1] = "TGCA"[k % 4];
            }
        return s;
    };
    // Widens every word by one letter at its end, as a width move does.
    auto widen = [](LeafState& s) {
        for (int g = 0; g < s.geneCount; ++g)
            for (int k = 0; k < s.n; ++k) {
                s.word(g, k)[s.width] = "ACGT"[(g + 3 * k) % 4];
                s.word(g, k)[s.width + 1] = '\0';
            }
        ++s.width;
    };

    LeafState kept = makeState();
    LeafState fresh = makeState();
    LetterCounts counts;
    resetDraws();
    kept.updateGene(0, &counts);
    widen(kept);
    kept.updateGene(1, &counts);
    const long keptDraws = drawsTaken();

    resetDraws();
    fresh.updateGene(0);
    widen(fresh);
    fresh.updateGene(1);
    EXPECT_EQ(drawsTaken(), keptDraws);
    EXPECT_EQ(kept.instances, fresh.instances);
    EXPECT_EQ(kept.present, fresh.present);
    EXPECT_EQ(kept.positions, fresh.positions);
    EXPECT_EQ(kept.flanks, fresh.flanks);

    // And the kept counts are those of every gene at the new width.
    LetterCounts recount;
    countLetters(recount, kept.instances.data(), kept.present.data(), kept.flanks.data(),
                 kept.geneCount, kept.c, kept.width, -1);
    EXPECT_EQ(counts.width, kept.width);
    EXPECT_EQ(counts.letters, recount.letters);
    EXPECT_EQ(counts.rootFlanks, recount.rootFlanks);
}

} // namespace
