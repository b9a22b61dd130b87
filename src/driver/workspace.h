// Everything one run holds in memory. Per-gene arrays are flat and indexed by gene g,
// tree node k and species s: instance words at (g*n + k)*wordSlot, presence flags at
// g*n + k, leaf positions at g*c + s, flank pairs at (g*n + k)*2, n = nodeCount.
//
// The tree is a ladder: internal nodes 0..c-2 (0 the root), node k >= 1 under k-1;
// the leaf of species s is node c-1+s; species 0 and 1 hang under node c-2 and
// species s >= 2 under node c-1-s. The branch into node k uses matrix block k-1.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "util/util.h"

// The sequences of every gene and species, stored back to back as they are read so
// that memory follows the input rather than the 100000-character limit.
struct SequenceStore {
    int speciesCount = 0;
    std::vector<char> text;         // every sequence followed by its NUL
    std::vector<std::size_t> start; // offset of sequence (g*c + s) in text
    std::vector<int> length;        // its length

    const char* of(int g, int s) const {
        return text.data() + start[std::size_t(g) * speciesCount + s];
    }
    int lengthOf(int g, int s) const { return length[std::size_t(g) * speciesCount + s]; }
    // Appends the next sequence in file order.
    void append(const char* sequence, std::size_t sequenceLength);
};

// Parent of non-root node k in the ladder tree of speciesCount leaves.
inline int parentOf(int k, int speciesCount) {
    if (k < speciesCount - 1) return k - 1;
    const int s = k - (speciesCount - 1);
    return s < 2 ? speciesCount - 2 : speciesCount - 1 - s;
}

struct MotifWorkspace {
    // From the control file.
    std::string directory;
    std::string sequenceFileName;
    std::string parameterFileName;
    int maxGenes = 0; // row 4 plus 1
    int speciesCount = 0;
    int nodeCount = 0; // 2*speciesCount - 1
    int minWidth = 0;
    int maxWidth = 0;
    int runCount = 0;
    int iterationCount = 0;
    bool backgroundFromSequences = false;

    // Output file names.
    std::string tempFileName;
    std::string finalFileName;

    // Input.
    int geneCount = 0;
    std::vector<char> geneNames; // nameSlot per gene
    SequenceStore sequences;
    std::vector<double> background;         // n x 4
    std::vector<double> motifMatrices;      // n x 16, the last block stays zero
    std::vector<double> backgroundMatrices; // n x 16, the last block stays zero

    // Chain state.
    int motifWidth = 6;
    std::vector<double> profiles;     // n x 23 x 4 capacity, packed by the seed's width
    std::vector<double> presenceProb; // n
    std::vector<char> instances;      // geneCount x n x wordSlot
    std::vector<int> present;         // geneCount x n
    std::vector<int> positions;       // geneCount x c
    std::vector<char> flanks;         // geneCount x n x 2

    // Best state of the current seed.
    int bestWidth = 0;
    double bestScore = -1000.0;
    std::vector<char> bestInstances;
    std::vector<int> bestPresent;
    std::vector<int> bestPositions;

    // Seed tables.
    std::vector<double> seedScores;   // seedCount
    std::vector<int> seedOrder;       // seedCount
    std::vector<char> candidateWords; // seedCount x wordSlot
    std::vector<char> rankedWords;    // seedCount x wordSlot
};
