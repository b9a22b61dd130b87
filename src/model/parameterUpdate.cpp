/*
 * Carries one chain's state through the parameter step of a sweep. It scores the current words at
 * the current width, using only genes whose species-0 word another species closely matches, and
 * snapshots them when they beat the best so far. It then redraws each node's presence probability
 * and proposes widening or narrowing the motif by one column. The snapshot has to precede the
 * width move, which edits the words in place. Filtering works on a copy of the flags, so the later
 * draws still see every gene.
 */
#include <cmath>
#include <cstring>
#include <vector>

#include "model/model.h"

namespace {
// Scratch kept for the run, per thread that runs a chain, grown to the largest state seen.
thread_local std::vector<int> filteredFlags; // geneCount x n, layout of present
thread_local std::vector<int> carryingGenes; // n
thread_local std::vector<double> columnCounts;
thread_local std::vector<char> consensusWord;

constexpr char parameterScratchMessage[] = "Space allocation problem #107\n";

// Zeroes the filtered flags of every gene whose species-0 word is not matched closely
// enough (fewer than width/6 mismatches) by some other species; returns how many pass.
int filterConservedGenes(int* filtered, const char* instances, int geneCount, int nodeCount,
                         int speciesCount, int width) {
    // Nodes 0 to speciesCount - 2 are ancestors and the leaves follow: with 3 species there are 5
    // nodes and species 0 sits at index 2.
    const int leaf0 = speciesCount - 1;
    int conserved = 0;
    for (int g = 0; g < geneCount; ++g) {
        const std::size_t geneBase = std::size_t(g) * nodeCount;
        bool kept = false;
        if (filtered[geneBase + leaf0] == 1) {
            const char* word0 = instances + (geneBase + leaf0) * wordSlot;
            for (int h = 1; h < speciesCount; ++h) {
                const std::size_t slot = geneBase + leaf0 + h;
                if (filtered[slot] != 1) continue;
                const int m = mismatchNum(instances + slot * wordSlot, word0);
                // Kept in integers so the limit is strict: width 12 tolerates one mismatch (6 <
                // 12) but not two (12 < 12 fails), and width 6 needs an exact match.
                if (6 * m < width) {
                    kept = true;
                    break;
                }
            }
        }
        if (kept) {
            ++conserved;
        } else {
            // Ancestors are cleared along with the leaves, so a snapshot records the whole gene as
            // absent.
            for (int k = 0; k < nodeCount; ++k)
                filtered[geneBase + k] = 0;
        }
    }
    return conserved;
}

// Sum over the four bases of (count - 0.5) * log(root background), in base order.
double backgroundLogSum(const double* counts, const double* background) {
    // Taking off 0.5 removes the starting value of flankCounts, leaving the real letter tally; if
    // no letter was counted the sum is 0.
    double sum = 0.0;
    for (int b = 0; b < 4; ++b)
        sum += (counts[b] - 0.5) * std::log(background[b]);
    return sum;
}
} // namespace

void updateParameters(int* present, const int* positions, char* instances, int& motifWidth,
                      int& bestWidth, double* presenceProb, int geneCount, double& bestScore,
                      int* bestPresent, int* bestPositions, char* bestInstances, double sweep,
                      const double* background, int widthPriorMeanValue, const char* flanks,
                      int maxWidth, int minWidth, int speciesCount) {
    const int nodeCount = 2 * speciesCount - 1;
    const int width = motifWidth;
    const int leaf0 = speciesCount - 1;
    const std::size_t flagCount = std::size_t(geneCount) * nodeCount;

    growOrFail(filteredFlags, flagCount, parameterScratchMessage);
    growOrFail(carryingGenes, std::size_t(nodeCount), parameterScratchMessage);
    growOrFail(columnCounts, std::size_t(width) * 4, parameterScratchMessage);
    growOrFail(consensusWord, std::size_t(width) + 1, parameterScratchMessage);
    // Pointers are taken only after all the growth above, since growing a vector can move its
    // storage.
    int* filtered = filteredFlags.data();
    double* counts = columnCounts.data();
    char* consensus = consensusWord.data();

    for (std::size_t e = 0; e < flagCount; ++e)
        filtered[e] = present[e];
    const int conserved =
        filterConservedGenes(filtered, instances, geneCount, nodeCount, speciesCount, width);

    countSpeciesZeroWords(instances, filtered, geneCount, speciesCount, width, counts);

    // Log posterior: Poisson width prior, presence marginal, then background and
    // Dirichlet column terms of the conserved species-0 words.
    const double lambda = widthPriorMeanValue;
    const double kept = conserved;
    const double genes = geneCount;
    double score = width * std::log(lambda) - std::log(factorial(width)) - lambda;
    score += calculateBinomialCoefficient(kept, genes - kept + 1) - std::log(genes - kept + 1);
    for (int j = 0; j < width; ++j)
        for (int b = 0; b < 4; ++b)
            score -= (counts[j * 4 + b] - 0.5) * std::log(background[b]);
    for (int j = 0; j < width; ++j)
        score += calculateMultinomialCoefficient(counts + j * 4, 4);

    const bool acceptable = consensusFromCounts(counts, width, consensus);

    // Sweep 0 always snapshots, which is what starts each seed's best state afresh.
    if ((score > bestScore && acceptable) || sweep == 0.0) {
        // Width and words belong together here: motifWidth may change further down, but this
        // records the width that was scored.
        bestWidth = width;
        bestScore = score;
        for (std::size_t e = 0; e < flagCount; ++e) {
            std::strcpy(bestInstances + e * wordSlot, instances + e * wordSlot);
            // Stores the filtered flags, so a gene that failed the conservation test is absent
            // from the best state while the running chain keeps it.
            bestPresent[e] = filtered[e];
        }
        const std::size_t positionCount = std::size_t(geneCount) * speciesCount;
        for (std::size_t e = 0; e < positionCount; ++e)
            bestPositions[e] = positions[e];
    }

    // Beta(P + 1, G - P + 1) from two gamma variates; every gene counts, filtered or not.
    int* carrying = carryingGenes.data();
    for (int node = 0; node < nodeCount; ++node) {
        carrying[node] = 0;
        for (int g = 0; g < geneCount; ++g)
            if (present[std::size_t(g) * nodeCount + node] == 1) ++carrying[node];
    }
    for (int node = 0; node < nodeCount; ++node) {
        // The common second argument cancels in x / (x + y). With 10 genes and 7 carrying, the
        // shapes are 8 and 4, giving a mean of 8/12; the added 1 keeps both shapes positive at 0
        // or all genes.
        const double x = generateGammaRandomVariable(carrying[node] + 1, 2.0);
        const double y = generateGammaRandomVariable(geneCount - carrying[node] + 1, 2.0);
        presenceProb[node] = x / (x + y);
    }

    // Width move: three draws whatever the bounds and the outcome.
    double flankCounts[4] = {0.5, 0.5, 0.5, 0.5};
    const double u1 = uniformDraw();
    if (u1 < 0.5) {
        const double u2 = uniformDraw();
        const int side = u2 < 0.5 ? 1 : 0; // 1: the base after the instance
        for (int g = 0; g < geneCount; ++g) {
            const std::size_t slot = std::size_t(g) * nodeCount + leaf0;
            if (present[slot] != 1) continue;
            // Each slot has two flank characters, before and after the word; '-' means no base
            // there, so it adds nothing to the tally.
            const char ch = flanks[slot * 2 + side];
            if (ch == '-') continue;
            const int b = encode(ch);
            if (b < 4) flankCounts[b] += 1.0;
        }
        // The background sum is formed first; regrouping the exponent changes its last bit.
        const double sum = backgroundLogSum(flankCounts, background);
        // lambda / (width + 1) is the Poisson prior ratio for one more column: lambda 8 and width
        // 9 give 0.8. The rest trades the background likelihood of the flanking letters for that
        // of a new motif column.
        const double r = std::exp((std::log(lambda / double(width + 1)) - sum) +
                                  calculateMultinomialCoefficient(flankCounts, 4));
        const double u3 = uniformDraw();
        if (r > u3 && width < maxWidth) {
            motifWidth = width + 1;
            const int newWidth = width + 1;
            for (std::size_t e = 0; e < flagCount; ++e) {
                if (present[e] != 1) continue;
                const char ch = flanks[e * 2 + side];
                if (ch == '-') {
                    // An instance with no base on that side cannot grow, so it is dropped; every
                    // node still present then has a word of the new width.
                    present[e] = 0;
                    continue;
                }
                char* word = instances + e * wordSlot;
                if (side == 1) {
                    word[newWidth - 1] = ch;
                } else {
                    // The shift overwrites the old terminator with the last letter, so the NUL is
                    // written again below. A slot must hold maxWidth letters plus that NUL.
                    std::memmove(word + 1, word, std::size_t(width));
                    word[0] = ch;
                }
                word[newWidth] = '\0';
            }
        }
    } else {
        const double u2 = uniformDraw();
        const bool dropLast = u2 < 0.5;
        const int dropped = dropLast ? width - 1 : 0;
        for (int g = 0; g < geneCount; ++g) {
            const std::size_t slot = std::size_t(g) * nodeCount + leaf0;
            if (present[slot] != 1) continue;
            // The tally reads the column while the words are still whole; they are shortened only
            // after acceptance.
            const int b = encode(instances[slot * wordSlot + dropped]);
            if (b < 4) flankCounts[b] += 1.0;
        }
        const double sum = backgroundLogSum(flankCounts, background);
        // Inverse of the widening ratio: going from 10 to 9 with lambda 8 gives a prior factor of
        // 10/8, against 8/10 for 9 to 10.
        const double r = std::exp((std::log(double(width) / lambda) + sum) -
                                  calculateMultinomialCoefficient(flankCounts, 4));
        const double u3 = uniformDraw();
        if (r > u3 && width > minWidth) {
            motifWidth = width - 1;
            const int newWidth = width - 1;
            for (std::size_t e = 0; e < flagCount; ++e) {
                if (present[e] != 1) continue;
                char* word = instances + e * wordSlot;
                // Dropping the last letter needs only the earlier NUL, while dropping the first
                // slides the remaining letters down. No instance is lost when narrowing.
                if (!dropLast) std::memmove(word, word + 1, std::size_t(newWidth));
                word[newWidth] = '\0';
            }
        }
    }
}
