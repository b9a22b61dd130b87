// Reporting: one record per refined seed, and the final file of all records ranked by
// their printed score.
#pragma once

#include <cstdio>

// Writes one record (header, consensus line, profile lines, one line per gene) of the
// best state. Write errors are left on the stream for the caller's ferror check.
void outputTheMotif(int motifNumber, const char* geneNames, int geneCount, int width,
                    const char* bestInstances, const int* bestPresent, const int* bestPositions,
                    std::FILE* resultsFile, double score, int speciesCount);

// Reads recordCount records back from perSeedFile, sorts them by printed score and
// writes them best first, renumbered from 0, to finalFile. Closes both streams.
// Returns false when the per-seed file is truncated or malformed or a write or close
// fails; the caller then reports the failure.
bool summarizeMotifFinding(int geneCount, const char* geneNames, std::FILE* perSeedFile,
                           std::FILE* finalFile, int recordCount, int speciesCount);
