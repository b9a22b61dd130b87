// How many uniform draws the starting state and a sweep take, from the state alone.
#include "model/model.h"

#include <algorithm>

long drawsOfStartingState(const SequenceStore& sequences, int geneCount, int speciesCount,
                          int width) {
    long draws = 0;
    for (int g = 0; g < geneCount; ++g)
        for (int s = 0; s < speciesCount; ++s)
            if (sequences.lengthOf(g, s) - width + 1 > 0) ++draws;
    return draws;
}

std::vector<int> longestBaseRuns(const SequenceStore& sequences, int geneCount, int speciesCount) {
    std::vector<int> runs(std::size_t(geneCount) * speciesCount, 0);
    for (int g = 0; g < geneCount; ++g)
        for (int s = 0; s < speciesCount; ++s) {
            const char* sequence = sequences.of(g, s);
            int run = 0;
            int longest = 0;
            for (int p = 0; p < sequences.lengthOf(g, s); ++p) {
                run = encode(sequence[p]) < 4 ? run + 1 : 0;
                longest = std::max(longest, run);
            }
            runs[std::size_t(g) * speciesCount + s] = longest;
        }
    return runs;
}

long drawsOfSweep(const int* present, const int* longestBaseRun, int geneCount, int speciesCount,
                  int motifWidth) {
    const int n = 2 * speciesCount - 1;
    const int w = motifWidth;
    long draws = 0;
    for (int g = 0; g < geneCount; ++g) {
        const int* leaf = present + std::size_t(g) * n + speciesCount - 1;
        bool anyCarrying = false;
        for (int s = 0; s < speciesCount; ++s)
            anyCarrying = anyCarrying || leaf[s] != 0;
        if (anyCarrying) {
            // The root always, node k >= 1 when a leaf under it (species 0 .. c-1-k)
            // carries: w letters and two flanks each.
            int drawn = 1;
            for (int k = 1; k < speciesCount - 1; ++k) {
                bool below = false;
                for (int s = 0; s <= speciesCount - 1 - k; ++s)
                    below = below || leaf[s] != 0;
                drawn += below ? 1 : 0;
            }
            draws += long(w + 2) * drawn;
        }
        // Every ancestor takes species 0's flag, and an empty one gets a fresh word.
        if (leaf[0] == 0) draws += long(speciesCount - 1) * w;
        for (int s = 0; s < speciesCount; ++s)
            if (longestBaseRun[std::size_t(g) * speciesCount + s] >= w) ++draws;
    }
    // The parameter step: geneCount + 2 per node for the presence draws, three for the
    // width move.
    return draws + long(n) * (geneCount + 2) + 3;
}
