// The per-gene step of a sweep: the ancestral update when one of the gene's leaves
// carries an instance (else its internal flags cleared), then every leaf resampled, both
// from the leave-one-out counts of the other genes.
#include "model/modelPrivate.h"

#include <cstddef>
#include <vector>

void updateMotifInstace(int g, const SequenceStore& sequences, const double* background,
                        int* present, int* positions, char* instances, int motifWidth,
                        const double* motifMatrices, const double* backgroundMatrices,
                        const double* presenceProb, int geneCount, char* flanks, int speciesCount,
                        LetterCounts* sweepCounts) {
    thread_local std::vector<int> leafPresent;
    growOrFail(leafPresent, std::size_t(speciesCount), "Space allocation problem #103\n");
    const int n = 2 * speciesCount - 1;
    const std::size_t base = std::size_t(g) * n;
    bool anyCarrying = false;
    for (int s = 0; s < speciesCount; ++s) {
        leafPresent[s] = present[base + speciesCount - 1 + s] != 0 ? 1 : 0;
        anyCarrying = anyCarrying || leafPresent[s] == 1;
    }

    // The sweep's counts hold every gene: gene g's own letters are taken out for its
    // step and put back with its new state.
    LetterCounts ownCounts;
    LetterCounts& counts = sweepCounts != nullptr ? *sweepCounts : ownCounts;
    if (sweepCounts != nullptr) {
        if (!countsMatch(counts, geneCount, speciesCount, motifWidth))
            countLetters(counts, instances, present, flanks, geneCount, speciesCount, motifWidth,
                         -1);
        addGeneLetters(counts, instances, present, flanks, g, -1);
    } else {
        countLetters(counts, instances, present, flanks, geneCount, speciesCount, motifWidth, g);
    }

    if (anyCarrying)
        updateAncestorFromCounts(g, leafPresent.data(), present, instances, motifWidth,
                                 motifMatrices, flanks, speciesCount, counts);
    else
        for (int k = 0; k < speciesCount - 1; ++k)
            present[base + k] = 0;
    updateLeavesFromCounts(g, sequences, background, present, positions, instances, motifWidth,
                           motifMatrices, backgroundMatrices, presenceProb, flanks, speciesCount,
                           counts);

    if (sweepCounts != nullptr) addGeneLetters(counts, instances, present, flanks, g, 1);
}
