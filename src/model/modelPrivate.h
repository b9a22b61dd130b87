// Private to src/model: the integer letter counts behind the leave-one-out profiles, and
// the forms of the ancestral and leaf updates that read them. A profile entry is the
// pseudocount 0.01 with 1.0 added once per counted letter, so its value depends only on
// how many letters were counted: pseudocountPlus(n) repeats those additions once, and
// counts kept as integers give bit for bit the entries a recount would.
#pragma once

#include "model/model.h"

// ---- Letter counts -------------------------------------------------------------

// Counts every gene but `skippedGene` (-1 counts all) at the given width.
void countLetters(LetterCounts& counts, const char* instances, const int* present,
                  const char* flanks, int geneCount, int speciesCount, int width, int skippedGene);

// Adds (sign +1) or removes (sign -1) gene g's own letters.
void addGeneLetters(LetterCounts& counts, const char* instances, const int* present,
                    const char* flanks, int g, int sign);

// True when the counts were made for this many genes and species at this width; counts
// made for anything else are made afresh.
bool countsMatch(const LetterCounts& counts, int geneCount, int speciesCount, int width);

// 0.01 + 1.0 + ... + 1.0 with n additions, in that order.
double pseudocountPlus(int n);

// Fills rows x 4 proportions from rows x 4 counts: each entry pseudocountPlus(count),
// divided by the sum of its row's four entries.
void profileFromCounts(const int* counts, int rows, double* profile);

// ---- Updates from counts -------------------------------------------------------

// The ancestral and leaf updates of gene g, reading the leave-one-out counts of gene g
// (every other gene's letters) from `counts` instead of recounting every other gene.
void updateAncestorFromCounts(int g, const int* leafPresent, int* present, char* instances,
                              int motifWidth, const double* motifMatrices, char* flanks,
                              int speciesCount, const LetterCounts& counts);
void updateLeavesFromCounts(int g, const SequenceStore& sequences, const double* background,
                            int* present, int* positions, char* instances, int motifWidth,
                            const double* motifMatrices, const double* backgroundMatrices,
                            const double* presenceProb, char* flanks, int speciesCount,
                            const LetterCounts& counts);
