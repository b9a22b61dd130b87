#include "model/letterCounts.h"

#include <cstddef>

#include "model/model.h"

namespace {

// The open sweep's counts: valid only for the arrays and width they were made from.
struct SweepCache {
    int openScopes = 0;
    bool valid = false;
    const char* instances = nullptr;
    const int* present = nullptr;
    const char* flanks = nullptr;
    LetterCounts counts;
};
SweepCache cache;

std::vector<double> pseudocountTable{0.01};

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
    // Flank pairs are two characters a node, so a flag above 1 would read on into the
    // next node's pair, exactly as the word count does for words.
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

double pseudocountPlus(int n) {
    while (int(pseudocountTable.size()) <= n)
        pseudocountTable.push_back(pseudocountTable.back() + 1.0);
    return pseudocountTable[std::size_t(n)];
}

void profileFromCounts(const int* counts, int rows, double* profile) {
    for (int j = 0; j < rows; ++j) {
        double* row = profile + j * 4;
        for (int b = 0; b < 4; ++b)
            row[b] = pseudocountPlus(counts[j * 4 + b]);
        const double sum = row[0] + row[1] + row[2] + row[3];
        for (int b = 0; b < 4; ++b)
            row[b] = row[b] / sum;
    }
}

LetterCounts* sweepCounts() { return cache.openScopes > 0 ? &cache.counts : nullptr; }

SweepScope::SweepScope() {
    if (cache.openScopes++ == 0) cache.valid = false;
}

SweepScope::~SweepScope() {
    if (--cache.openScopes == 0) cache.valid = false;
}

void updateMotifInstace(int g, const SequenceStore& sequences, const double* background,
                        int* present, int* positions, char* instances, int motifWidth,
                        const double* motifMatrices, const double* backgroundMatrices,
                        const double* presenceProb, int geneCount, char* flanks, int speciesCount) {
    static std::vector<int> leafPresent;
    static LetterCounts ownCounts;
    growOrFail(leafPresent, std::size_t(speciesCount), "Space allocation problem #103\n");
    const int n = 2 * speciesCount - 1;
    const std::size_t base = std::size_t(g) * n;
    bool anyCarrying = false;
    for (int s = 0; s < speciesCount; ++s) {
        leafPresent[s] = present[base + speciesCount - 1 + s] != 0 ? 1 : 0;
        anyCarrying = anyCarrying || leafPresent[s] == 1;
    }

    // Within a sweep the counts of all genes are kept from gene to gene; gene g's own
    // letters are taken out for its step and put back with its new state.
    LetterCounts* counts = sweepCounts();
    if (counts != nullptr) {
        if (!cache.valid || cache.instances != instances || cache.present != present ||
            cache.flanks != flanks || counts->geneCount != geneCount ||
            counts->speciesCount != speciesCount || counts->width != motifWidth) {
            countLetters(*counts, instances, present, flanks, geneCount, speciesCount, motifWidth,
                         -1);
            cache.valid = true;
            cache.instances = instances;
            cache.present = present;
            cache.flanks = flanks;
        }
        addGeneLetters(*counts, instances, present, flanks, g, -1);
    } else {
        counts = &ownCounts;
        countLetters(*counts, instances, present, flanks, geneCount, speciesCount, motifWidth, g);
    }

    if (anyCarrying)
        updateAncestorFromCounts(g, leafPresent.data(), present, instances, motifWidth,
                                 motifMatrices, flanks, speciesCount, *counts);
    else
        for (int k = 0; k < speciesCount - 1; ++k)
            present[base + k] = 0;
    updateLeavesFromCounts(g, sequences, background, present, positions, instances, motifWidth,
                           motifMatrices, backgroundMatrices, presenceProb, flanks, speciesCount,
                           *counts);

    if (counts != &ownCounts) addGeneLetters(*counts, instances, present, flanks, g, 1);
}
