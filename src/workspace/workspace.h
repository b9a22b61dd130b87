// Everything one run holds in memory. Per-gene arrays are flat and indexed by gene g,
// tree node k and species s: instance words at (g*n + k)*wordSlot, presence flags at
// g*n + k, leaf positions at g*c + s, flank pairs at (g*n + k)*2, n = nodeCount.
// The tree the node indices refer to is the ladder of parentOf (model/model.h).
//
// The workspace sits below the driver, which owns it, and above the stages whose types
// it holds; no stage includes it: every stage takes the members it needs as arguments.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "input/sequenceStore.h"
#include "util/util.h"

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
