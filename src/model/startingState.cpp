// Starting state of one seed: profiles from the seed word, the presence probabilities,
// one sampled window (or none) per leaf and the ancestral copies of species 0's leaf.
#include "model/model.h"
#include "model/windowDraw.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {
// Per-leaf scratch kept for the run, per thread: one strand flag per window, the cumulative
// weights (window weights first, turned into bounds in place) and one word.
thread_local std::vector<int> reverseStrand;
thread_local std::vector<double> cumulative;
thread_local std::vector<char> windowWord;

constexpr double seedLetterProbability = 0.94;
constexpr double otherLetterProbability = 0.02;
constexpr double startingPresenceProbability = 0.4;

// Words up to this width are scored from a table of every possible word.
constexpr int tabledWidth = 6;

// findScoreOfAString of every word of one width under one profile and distribution,
// indexed by the word's code (first letter most significant). The sums are formed in
// position order from 0.0, exactly as the primitive forms them, so every entry is the
// primitive's own value.
struct ScoreTable {
    int width = -1;
    std::vector<double> key; // the profile's width x 4 entries, then the distribution
    std::vector<double> score;
};
thread_local std::vector<ScoreTable> scoreTables;
thread_local std::vector<double> motifSums;
thread_local std::vector<double> backgroundSums;

void prefixSums(const double* logs, int width, bool positional, std::vector<double>& sums) {
    const std::size_t size = std::size_t(1) << (2 * width);
    growOrFail(sums, size, "Space problem #108\n");
    sums[0] = 0.0;
    std::size_t filled = 1;
    for (int j = 0; j < width; ++j) {
        // Extends every code of j letters by one letter; codes are visited from the top
        // so that no entry is overwritten before it is read.
        for (std::size_t c = filled; c-- > 0;) {
            const double before = sums[c];
            for (int b = 3; b >= 0; --b)
                sums[c * 4 + b] = before + logs[(positional ? j * 4 : 0) + b];
        }
        filled *= 4;
    }
}

const double* scoresFor(const double* profile, const double* distribution, int width) {
    for (ScoreTable& table : scoreTables)
        if (table.width == width &&
            std::memcmp(table.key.data(), profile, sizeof(double) * width * 4) == 0 &&
            std::memcmp(table.key.data() + width * 4, distribution, sizeof(double) * 4) == 0)
            return table.score.data();
    // A seed's leaves share one profile and use at most one row per node: a handful of
    // tables serve a whole seed.
    if (scoreTables.size() >= 8) scoreTables.erase(scoreTables.begin());
    scoreTables.emplace_back();
    ScoreTable& table = scoreTables.back();
    table.width = width;
    table.key.assign(profile, profile + width * 4);
    table.key.insert(table.key.end(), distribution, distribution + 4);

    double motifLogs[tabledWidth * 4];
    double backgroundLogs[4];
    for (int e = 0; e < width * 4; ++e)
        motifLogs[e] = std::log(profile[e]);
    for (int b = 0; b < 4; ++b)
        backgroundLogs[b] = std::log(distribution[b]);
    prefixSums(motifLogs, width, true, motifSums);
    prefixSums(backgroundLogs, width, false, backgroundSums);
    const std::size_t size = std::size_t(1) << (2 * width);
    growOrFail(table.score, size, "Space problem #108\n");
    for (std::size_t c = 0; c < size; ++c)
        table.score[c] = std::exp(motifSums[c]) / std::exp(backgroundSums[c]);
    return table.score.data();
}

} // namespace

void initializeStartingPointWithConsensus(const char* seed, const double* background,
                                          double* profiles, const SequenceStore& sequences,
                                          char* instances, int* present, int* positions,
                                          int geneCount, double* presenceProb, char* flanks,
                                          int speciesCount) {
    const int width = int(std::strlen(seed));
    const int nodeCount = 2 * speciesCount - 1;
    const int blockSize = width * 4;

    for (int e = 0; e < blockSize; ++e)
        profiles[e] = otherLetterProbability;
    for (int j = 0; j < width; ++j) {
        const int b = encode(seed[j]);
        if (b < 4) profiles[j * 4 + b] = seedLetterProbability;
    }
    // Blocks are packed by the seed's width, not by the slot capacity.
    for (int k = 1; k < nodeCount; ++k)
        std::memcpy(profiles + std::size_t(k) * blockSize, profiles,
                    sizeof(double) * std::size_t(blockSize));

    for (int k = 0; k < nodeCount; ++k)
        presenceProb[k] = startingPresenceProbability;

    for (int g = 0; g < geneCount; ++g)
        initializeInstancesForLeaves(g, sequences, profiles, width, instances, present, positions,
                                     presenceProb, background, flanks, speciesCount);

    // Ancestors start as copies of species 0's leaf; when that leaf is empty they keep
    // whatever the previous seed left in them.
    const int leaf0 = speciesCount - 1;
    for (int g = 0; g < geneCount; ++g) {
        const std::size_t base = std::size_t(g) * nodeCount;
        if (present[base + leaf0] == 0) continue;
        const char* leafWord = instances + (base + leaf0) * wordSlot;
        const char* leafFlanks = flanks + (base + leaf0) * 2;
        for (int k = 0; k < speciesCount - 1; ++k) {
            // Only the word and its NUL are copied; the rest of the slot keeps its bytes.
            std::strcpy(instances + (base + k) * wordSlot, leafWord);
            present[base + k] = 1;
            flanks[(base + k) * 2] = leafFlanks[0];
            flanks[(base + k) * 2 + 1] = leafFlanks[1];
        }
    }
}

void initializeInstancesForLeaves(int g, const SequenceStore& sequences, const double* profiles,
                                  int width, char* instances, int* present, int* positions,
                                  const double* presenceProb, const double* background,
                                  char* flanks, int speciesCount) {
    const int nodeCount = 2 * speciesCount - 1;
    for (int s = 0; s < speciesCount; ++s) {
        const int k = speciesCount - 1 + s;
        const std::size_t slot = std::size_t(g) * nodeCount + k;
        initialInstancesForOneLeaf(sequences.of(g, s), width, profiles + std::size_t(k) * width * 4,
                                   instances + slot * wordSlot, present[slot],
                                   positions[std::size_t(g) * speciesCount + s], presenceProb[k],
                                   background + std::size_t(k) * 4, flanks + slot * 2);
    }
}

namespace {
// Every window's weight p * score (of its better strand) into c[1..windowCount] and its
// strand into the scratch; returns the total with the no-instance weight 1 - p.
double weighStartingWindows(const char* sequence, int windowCount, int width,
                            const double* leafProfile, double presenceProb,
                            const double* leafBackground) {
    growOrFail(reverseStrand, std::size_t(windowCount), "Space problem #108\n");
    growOrFail(cumulative, std::size_t(windowCount) + 1, "Space problem #108\n");
    growOrFail(windowWord, std::size_t(width) + 1, "Space problem #108\n");
    // The thread's scratch by plain pointers, so the window loops address it directly.
    char* word = windowWord.data();
    double* c = cumulative.data();
    int* strand = reverseStrand.data();

    const double p = presenceProb;
    c[0] = 0.0;
    double total = 0.0;
    if (width >= 1 && width <= tabledWidth) {
        const double* score = scoresFor(leafProfile, leafBackground, width);
        const std::size_t mask = (std::size_t(1) << (2 * width)) - 1;
        const int topShift = 2 * (width - 1);
        std::size_t forwardCode = 0;
        std::size_t reverseCode = 0;
        int lastNonBase = -1;
        // Codes of the window's word and of its reverse complement, rolled along.
        for (int q = 0; q < width - 1; ++q) {
            const int b = encode(sequence[q]);
            if (b == 4) lastNonBase = q;
            forwardCode = (forwardCode << 2) | std::size_t(b & 3);
            reverseCode = (reverseCode >> 2) | (std::size_t(3 - (b & 3)) << topShift);
        }
        for (int i = 0; i < windowCount; ++i) {
            const int last = i + width - 1;
            const int b = encode(sequence[last]);
            if (b == 4) lastNonBase = last;
            forwardCode = ((forwardCode << 2) | std::size_t(b & 3)) & mask;
            reverseCode = (reverseCode >> 2) | (std::size_t(3 - (b & 3)) << topShift);
            // A non-base scores 0.0 on both strands. The strand is chosen without a
            // branch: std::max(forward, reverse) is reverse exactly when reverse > forward.
            const double forward = lastNonBase >= i ? 0.0 : score[forwardCode];
            const double reverse = lastNonBase >= i ? 0.0 : score[reverseCode];
            strand[i] = reverse > forward ? 1 : 0;
            const double weight = p * std::max(forward, reverse);
            c[i + 1] = weight;
            total += weight;
        }
    } else {
        for (int i = 0; i < windowCount; ++i) {
            std::memcpy(word, sequence + i, std::size_t(width));
            word[width] = '\0';
            const double forward = findScoreOfAString(word, leafBackground, leafProfile, width);
            reverseComplement(word);
            const double reverse = findScoreOfAString(word, leafBackground, leafProfile, width);
            // A tie (a palindrome) stays on the given strand.
            strand[i] = reverse > forward ? 1 : 0;
            const double weight = p * (strand[i] ? reverse : forward);
            c[i + 1] = weight;
            total += weight;
        }
    }
    total += 1.0 - p;
    return total;
}
} // namespace

void initialInstancesForOneLeaf(const char* sequence, int width, const double* leafProfile,
                                char* instance, int& present, int& position, double presenceProb,
                                const double* leafBackground, char* flankPair) {
    present = 0;
    const int length = int(std::strlen(sequence));
    const int windowCount = length - width + 1;
    if (windowCount <= 0) return;
    const double total = weighStartingWindows(sequence, windowCount, width, leafProfile,
                                              presenceProb, leafBackground);
    const double* c = cumulative.data();
    const int* strand = reverseStrand.data();

    // The bounds c[i] + weight / total are formed only as far as the draw needs them:
    // the first interval holding it decides.
    const double u = uniformDraw();
    const int chosen = firstWindowAbove(c + 1, windowCount, total, u);
    // At or above c[W] the leaf stays empty and keeps its old slot, position and flanks.
    if (chosen < 0) return;

    const int i = chosen;
    const bool atStart = i == 0;
    const bool atEnd = i == windowCount - 1;
    std::memcpy(instance, sequence + i, std::size_t(width));
    instance[width] = '\0';
    if (strand[i]) {
        position = i - windowCount;
        // Flanks in the instance's own orientation: left is the complement of what
        // follows the window on the given strand.
        flankPair[0] = atEnd ? '-' : complementary(sequence[i + width]);
        flankPair[1] = atStart ? '-' : complementary(sequence[i - 1]);
        reverseComplement(instance);
    } else {
        position = i + 1;
        flankPair[0] = atStart ? '-' : sequence[i - 1];
        flankPair[1] = atEnd ? '-' : sequence[i + width];
    }
    present = 1;
}

void startingCarryBounds(const char* seed, const double* background, const SequenceStore& sequences,
                         int geneCount, int speciesCount, double* bounds) {
    const int width = int(std::strlen(seed));
    double profile[wordSlot * 4];
    for (int e = 0; e < width * 4; ++e)
        profile[e] = otherLetterProbability;
    for (int j = 0; j < width; ++j) {
        const int b = encode(seed[j]);
        if (b < 4) profile[j * 4 + b] = seedLetterProbability;
    }
    for (int g = 0; g < geneCount; ++g)
        for (int s = 0; s < speciesCount; ++s) {
            const int k = speciesCount - 1 + s;
            const int windowCount = sequences.lengthOf(g, s) - width + 1;
            double& bound = bounds[std::size_t(g) * speciesCount + s];
            bound = -1.0;
            if (windowCount <= 0) continue;
            const double total =
                weighStartingWindows(sequences.of(g, s), windowCount, width, profile,
                                     startingPresenceProbability, background + std::size_t(k) * 4);
            bound = lastBound(cumulative.data() + 1, windowCount, total);
        }
}
