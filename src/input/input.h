// Sequence input and seeding: the sequence file readers, the background estimate and
// the ranking of the 4096 hexamers by their occurrence in the species-0 sequences.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "input/sequenceStore.h"
#include "util/util.h"

// ---- Sequence file -------------------------------------------------------------

// Reads every gene up to "$$$" (names, one sequence per species), enforcing the
// name, gene-count and length limits, then ranks the hexamers with scoring variant 1.
void readTheSeqFile1(std::FILE* seqFile, std::string& tokenBuffer, SequenceStore& sequences,
                     std::vector<char>& geneNames, int& geneCount, int maxGenes, int speciesCount,
                     double* seedScores, int* seedOrder);

// As readTheSeqFile1, but also replaces every node row of `background` by the
// strand-symmetric base composition of all sequences, and ranks with variant 2.
void readTheSeqFile2(std::FILE* seqFile, std::string& tokenBuffer, SequenceStore& sequences,
                     std::vector<char>& geneNames, int& geneCount, int maxGenes, int speciesCount,
                     double* background, int nodeCount, double* seedScores, int* seedOrder);

// Consumes characters up to and including the next line break, or to the end.
void readTheLine(std::FILE* stream);

// Adds the sequence's bases into counts[4]: A or T adds 1 to both A and T, C or G
// adds 1 to both C and G.
void nucleotideCount(const char* sequence, double* counts);

// ---- Hexamer ranking -----------------------------------------------------------

// Finds the first window of six consecutive bases at or after `start` that is
// followed by at least one more character; next is the index after it, or L + 6.
void findTheStartingPositon(int start, const char* sequence, int& next, int& code,
                            int& reverseCode);

// Fills a 4096-entry row with 'T' for every hexamer occurring (on either strand) in
// the sequence and 'F' otherwise; a final run of exactly six bases is not marked.
void count6MerNumber(char* marks, const char* sequence);

// Scores every hexamer over the species-0 sequences (variant 1 or 2) and leaves
// seedScores ascending with the hexamer codes in seedOrder.
void rankHexamers(const SequenceStore& sequences, int geneCount, int variant, double* seedScores,
                  int* seedOrder);
