// Integer letter counts behind the leave-one-out profiles. A profile entry is the
// pseudocount 0.01 with 1.0 added once per counted letter, so its value depends only on
// how many letters were counted: pseudocountPlus(n) repeats those additions once, and
// counts kept as integers give bit for bit the entries a recount would.
#pragma once

#include <vector>

#include "driver/workspace.h"

struct LetterCounts {
    int geneCount = 0;
    int speciesCount = 0;
    int width = 0;
    // letters[(k * width + j) * 4 + b]: genes whose node k carries base b at position j.
    std::vector<int> letters;
    // rootFlanks[h * 4 + b]: genes whose root carries flank base b on side h.
    std::vector<int> rootFlanks;
};

// Counts every gene but `skippedGene` (-1 counts all) at the given width.
void countLetters(LetterCounts& counts, const char* instances, const int* present,
                  const char* flanks, int geneCount, int speciesCount, int width, int skippedGene);

// Adds (sign +1) or removes (sign -1) gene g's own letters.
void addGeneLetters(LetterCounts& counts, const char* instances, const int* present,
                    const char* flanks, int g, int sign);

// 0.01 + 1.0 + ... + 1.0 with n additions, in that order.
double pseudocountPlus(int n);

// Fills rows x 4 proportions from rows x 4 counts: each entry pseudocountPlus(count),
// divided by the sum of its row's four entries.
void profileFromCounts(const int* counts, int rows, double* profile);

// The open sweep's counts, or null when no sweep scope is open.
LetterCounts* sweepCounts();

// Internal forms of the ancestral and leaf updates that read the leave-one-out counts
// of gene g from `counts` instead of recounting every other gene.
void updateAncestorFromCounts(int g, const int* leafPresent, int* present, char* instances,
                              int motifWidth, const double* motifMatrices, char* flanks,
                              int speciesCount, const LetterCounts& counts);
void updateLeavesFromCounts(int g, const SequenceStore& sequences, const double* background,
                            int* present, int* positions, char* instances, int motifWidth,
                            const double* motifMatrices, const double* backgroundMatrices,
                            const double* presenceProb, char* flanks, int speciesCount,
                            const LetterCounts& counts);
