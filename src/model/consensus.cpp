// The consensus of the species-0 leaves and its low-complexity rule, shared by the
// parameter step (whether a better state may become the best one) and the screening
// (whether a seed is kept).
#include "model/model.h"

#include <cstddef>

void countSpeciesZeroWords(const char* instances, const int* present, int geneCount,
                           int speciesCount, int width, double* counts) {
    for (int e = 0; e < width * 4; ++e)
        counts[e] = 0.5;
    const int n = 2 * speciesCount - 1;
    const int leaf0 = speciesCount - 1;
    for (int g = 0; g < geneCount; ++g) {
        const std::size_t slot = std::size_t(g) * n + leaf0;
        updateFrequencyInWeightMatrix(instances + slot * wordSlot, present[slot], counts, width);
    }
}

bool consensusFromCounts(const double* counts, int width, char* word) {
    for (int j = 0; j < width; ++j) {
        // From a running maximum of -1.0, strictly greater: a tie keeps the earlier base.
        double most = -1.0;
        int chosen = 0;
        for (int b = 0; b < 4; ++b) {
            if (counts[j * 4 + b] > most) {
                most = counts[j * 4 + b];
                chosen = b;
            }
        }
        decode(chosen, word + j, 1);
    }
    word[width] = '\0';
    return consensusIsAcceptable(word, width);
}

bool consensusIsAcceptable(const char* consensus, int width) {
    return 5 * countTheMostFrequentBaseFrequency(consensus) < 3 * width;
}
