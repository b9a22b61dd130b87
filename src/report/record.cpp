// One refined seed as a text record: score and width, a consensus and a profile per
// species, and every gene's leaf instances with their signed positions.
#include <cstdio>
#include <vector>

#include "report/report.h"
#include "util/util.h"

// Counts the leaf words into one profile per species, turns the counts into frequencies, then
// takes each consensus from them. Normalising has to come before the printing, which reads the
// same array.
void outputTheMotif(int motifNumber, const char* geneNames, int geneCount, int width,
                    const char* bestInstances, const int* bestPresent, const int* bestPositions,
                    std::FILE* resultsFile, double score, int speciesCount) {
    static std::vector<double> profile;
    static std::vector<char> consensus;
    const int c = speciesCount;
    const int n = 2 * c - 1;
    // Each gene owns n slots in bestInstances and bestPresent, with its c leaves last, from c - 1
    // on. With c = 3, gene 1 and species 2 give slot 1 * 5 + 2 + 2 = 9.
    const std::size_t block = std::size_t(width) * 4;
    growOrFail(profile, block * c, "Space allocation problem #104\n");
    growOrFail(consensus, std::size_t(width + 1) * c, "Space allocation problem #104\n");

    // The static buffers still hold the previous record, so every cell used is reset. Starting at
    // 0.5 also keeps each row sum at 2 or more: three A's alone give 3.5 / 5 = 0.7 for A and 0.1
    // for each other base.
    for (std::size_t i = 0; i < block * c; ++i)
        profile[i] = 0.5;
    for (int g = 0; g < geneCount; ++g)
        for (int s = 0; s < c; ++s) {
            const std::size_t slot = std::size_t(g) * n + c - 1 + s;
            updateFrequencyInWeightMatrix(&bestInstances[slot * wordSlot], bestPresent[slot],
                                          &profile[block * s], width);
        }
    for (int s = 0; s < c; ++s)
        for (int j = 0; j < width; ++j) {
            double* row = &profile[block * s + std::size_t(j) * 4];
            double sum = 0.0;
            for (int b = 0; b < 4; ++b)
                sum += row[b];
            for (int b = 0; b < 4; ++b)
                row[b] = row[b] / sum;
        }
    for (int s = 0; s < c; ++s) {
        char* word = &consensus[std::size_t(width + 1) * s];
        for (int j = 0; j < width; ++j) {
            const double* row = &profile[block * s + std::size_t(j) * 4];
            double most = -1.0;
            int base = 0;
            // The strict comparison gives a tie to the lower code, so equal A and G print A.
            for (int b = 0; b < 4; ++b)
                if (row[b] > most) {
                    most = row[b];
                    base = b;
                }
            // decode also writes a NUL at word[j + 1], which the next letter overwrites, so the
            // letters must be filled left to right.
            decode(base, &word[j], 1);
        }
        word[width] = '\0';
    }

    std::fprintf(resultsFile, ">motif%d\t%e\t%d\n", motifNumber, score, width);
    for (int s = 0; s < c; ++s)
        std::fprintf(resultsFile, "%s\t", &consensus[std::size_t(width + 1) * s]);
    std::fprintf(resultsFile, "\n");
    for (int j = 0; j < width; ++j) {
        for (int s = 0; s < c; ++s) {
            const double* row = &profile[block * s + std::size_t(j) * 4];
            for (int b = 0; b < 4; ++b)
                std::fprintf(resultsFile, "%4.3f ", row[b]);
            std::fprintf(resultsFile, "\t");
        }
        std::fprintf(resultsFile, "\n");
    }
    for (int g = 0; g < geneCount; ++g) {
        std::fprintf(resultsFile, "%s\t", &geneNames[std::size_t(g) * nameSlot]);
        for (int s = 0; s < c; ++s) {
            // bestPositions holds leaves alone, hence its stride of c per gene where the other two
            // arrays use n.
            const std::size_t slot = std::size_t(g) * n + c - 1 + s;
            if (bestPresent[slot] != 0)
                std::fprintf(resultsFile, "%s\t%d\t", &bestInstances[slot * wordSlot],
                             bestPositions[std::size_t(g) * c + s]);
            else
                std::fprintf(resultsFile, "na\tna\t");
        }
        std::fprintf(resultsFile, "\n");
    }
}
