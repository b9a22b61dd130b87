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

// What the control file sets for the run, and the names of the two result files.
struct RunSettings {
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
    std::string tempFileName;
    std::string finalFileName;
};

// The genes as read: names and sequences. Nothing changes them after setup.
struct GeneData {
    int geneCount = 0;
    std::vector<char> geneNames; // nameSlot per gene
    SequenceStore sequences;
};

// The model's fixed parameters: node backgrounds and branch matrices, read at setup.
struct ModelParameters {
    std::vector<double> background;         // n x 4
    std::vector<double> motifMatrices;      // n x 16, the last block stays zero
    std::vector<double> backgroundMatrices; // n x 16, the last block stays zero
};

// Everything one seed's chain writes: its current state, rebuilt by every starting
// state, and the snapshot of the best state, which carries over from seed to seed until
// the next seed's first sweep replaces it. Seeds screened side by side each have their
// own.
struct ChainState {
    // Current state.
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
};

// The driver's per-run tables of seeds: the ranked hexamers, then the kept seeds.
struct SeedTables {
    std::vector<double> seedScores;   // seedCount
    std::vector<int> seedOrder;       // seedCount
    std::vector<char> candidateWords; // seedCount x wordSlot
    std::vector<char> rankedWords;    // seedCount x wordSlot
};

// The run's whole state, its parts by what they hold; the members keep their own names
// (ws.present, ws.background), so code that reads one part may take that part alone.
struct MotifWorkspace : RunSettings, GeneData, ModelParameters, ChainState, SeedTables {};
