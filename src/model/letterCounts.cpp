// The letter counts behind the leave-one-out profiles, and profiles made from them.
#include "model/modelPrivate.h"

#include <algorithm>
#include <cstddef>

namespace {

thread_local std::vector<double> pseudocountTable{0.01};

// Counts as updateFrequencyInWeightMatrix would add them: `words` words slots apart,
// `width` characters each, only bases counted.
void addWords(int* counts, const char* firstWord, int words, int width, int sign) {
    for (int k = 0; k < words; ++k) {
        const char* word = firstWord + std::size_t(k) * wordSlot;
        for (int j = 0; j < width; ++j) {
            const int b = encode(word[j]);
            if (b < 4) counts[j * 4 + b] += sign;
        }
    }
}

void addGene(LetterCounts& counts, const char* instances, const int* present, const char* flanks,
             int g, int sign) {
    const int n = 2 * counts.speciesCount - 1;
    const int w = counts.width;
    const std::size_t base = std::size_t(g) * n;
    for (int k = 0; k < n; ++k)
        addWords(&counts.letters[std::size_t(k) * w * 4], instances + (base + k) * wordSlot,
                 present[base + k], w, sign);
    // Flank pairs are counted as updateFrequencyInWeightMatrix counts words of two
    // letters: a flag above 1 reads on a word slot further, as it does for words.
    const char* pair = flanks + base * 2;
    for (int word = 0; word < present[base]; ++word)
        for (int h = 0; h < 2; ++h) {
            const int b = encode(pair[std::size_t(word) * wordSlot + h]);
            if (b < 4) counts.rootFlanks[h * 4 + b] += sign;
        }
}

} // namespace

void countLetters(LetterCounts& counts, const char* instances, const int* present,
                  const char* flanks, int geneCount, int speciesCount, int width, int skippedGene) {
    const int n = 2 * speciesCount - 1;
    counts.geneCount = geneCount;
    counts.speciesCount = speciesCount;
    counts.width = width;
    counts.letters.assign(std::size_t(n) * width * 4, 0);
    counts.rootFlanks.assign(8, 0);
    for (int g = 0; g < geneCount; ++g)
        if (g != skippedGene) addGene(counts, instances, present, flanks, g, 1);
}

void addGeneLetters(LetterCounts& counts, const char* instances, const int* present,
                    const char* flanks, int g, int sign) {
    addGene(counts, instances, present, flanks, g, sign);
}

bool countsMatch(const LetterCounts& counts, int geneCount, int speciesCount, int width) {
    return counts.geneCount == geneCount && counts.speciesCount == speciesCount &&
           counts.width == width;
}

double pseudocountPlus(int n) {
    while (int(pseudocountTable.size()) <= n)
        pseudocountTable.push_back(pseudocountTable.back() + 1.0);
    return pseudocountTable[std::size_t(n)];
}

void profileFromCounts(const int* counts, int rows, double* profile) {
    // The table grown once for the largest count, then read through a plain pointer.
    int most = 0;
    for (int e = 0; e < rows * 4; ++e)
        most = std::max(most, counts[e]);
    pseudocountPlus(most);
    const double* table = pseudocountTable.data();
    for (int j = 0; j < rows; ++j) {
        double* row = profile + j * 4;
        for (int b = 0; b < 4; ++b)
            row[b] = table[counts[j * 4 + b]];
        const double sum = row[0] + row[1] + row[2] + row[3];
        for (int b = 0; b < 4; ++b)
            row[b] = row[b] / sum;
    }
}
