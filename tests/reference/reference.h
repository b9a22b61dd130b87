// The straightforward forms of the hot functions, as first written: each sweep redone
// from scratch, one likelihood call per window and strand. The program's own versions
// must give the same bytes and take the same draws; the differential tests run both.
#pragma once

#include "model/model.h"
#include "model/modelTesting.h"

namespace reference {

void initializeStartingPointWithConsensus(const char* seed, const double* background,
                                          double* profiles, const SequenceStore& sequences,
                                          char* instances, int* present, int* positions,
                                          int geneCount, double* presenceProb, char* flanks,
                                          int speciesCount);
void initializeInstancesForLeaves(int g, const SequenceStore& sequences, const double* profiles,
                                  int width, char* instances, int* present, int* positions,
                                  const double* presenceProb, const double* background,
                                  char* flanks, int speciesCount);
void initialInstancesForOneLeaf(const char* sequence, int width, const double* leafProfile,
                                char* instance, int& present, int& position, double presenceProb,
                                const double* leafBackground, char* flankPair);
void updateAncestorMotifInstance(int g, const int* leafPresent, int* present, char* instances,
                                 int motifWidth, const double* motifMatrices, int geneCount,
                                 char* flanks, int speciesCount);
void updateMotifInstace(int g, const SequenceStore& sequences, const double* background,
                        int* present, int* positions, char* instances, int motifWidth,
                        const double* motifMatrices, const double* backgroundMatrices,
                        const double* presenceProb, int geneCount, char* flanks, int speciesCount);
void updateMotifInstanceAtLeaves(int geneCount, int g, const SequenceStore& sequences,
                                 const double* background, int* present, int* positions,
                                 char* instances, int motifWidth, const double* motifMatrices,
                                 const double* backgroundMatrices, const double* presenceProb,
                                 char* flanks, int speciesCount);
// The same probe as the program's leaf update offers (setLeafWeightsProbe).
void setLeafWeightsProbe(LeafWeightsProbe probe);
} // namespace reference
