// Leaf update of one gene: every leaf resampled from its sequence given its parent's
// word, the other genes' leave-one-out profiles and the background model. The windows
// are weighed by the paths of leafWindows.cpp and leafRanges.cpp, from the tables of
// leafTables.cpp (see leafWeighing.h).
#include "model/leafWeighing.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "model/modelTesting.h"
#include "model/windowDraw.h"

namespace {

// Scratch kept for the run, one set per thread that runs a chain.
thread_local std::vector<double> leaveOneOut; // n blocks of width x 4
thread_local std::vector<double> logTerms;    // logM, logE, logH: 3 x width x 4
thread_local std::vector<std::array<double, 3>> prefixMEH, termsMEH;
thread_local std::vector<unsigned char> letterCodes;
thread_local std::vector<double> windowWeights;
thread_local std::vector<unsigned char> windowReverse;
thread_local std::vector<double>
    ratioLogs; // 2 per window: log H - log G of a ratio still in the running

LeafWeightsProbe leafWeightsProbe = nullptr;

} // namespace

void updateLeavesFromCounts(int g, const SequenceStore& sequences, const double* background,
                            int* present, int* positions, char* instances, int motifWidth,
                            const double* motifMatrices, const double* backgroundMatrices,
                            const double* presenceProb, char* flanks, int speciesCount,
                            const LetterCounts& counts) {
    const int nodeCount = 2 * speciesCount - 1;
    const int w = motifWidth;
    const std::size_t geneBase = std::size_t(g) * nodeCount;

    growOrFail(leaveOneOut, std::size_t(nodeCount) * std::max(w, wordSlot) * 4, leafScratchMessage);
    growOrFail(logTerms, std::size_t(3) * std::max(w, wordSlot) * 4, leafScratchMessage);
    double* profiles = leaveOneOut.data();

    for (int s = 0; s < speciesCount; ++s)
        present[geneBase + speciesCount - 1 + s] = 0;
    profileFromCounts(counts.letters.data(), nodeCount * w, profiles);

    // Empty ancestors still need a word for the leaves below them to evolve from.
    for (int k = 0; k < speciesCount - 1; ++k) {
        if (present[geneBase + k] != 0) continue;
        char* word = instances + (geneBase + k) * wordSlot;
        const double* block = profiles + std::size_t(k) * w * 4;
        for (int p = 0; p < w; ++p)
            word[p] = drawLetterFromRow(block + p * 4);
        word[w] = '\0';
    }

    const double* rootBackground = background;
    for (int s = 0; s < speciesCount; ++s) {
        const int k = speciesCount - 1 + s;
        const int q = parentOf(k, speciesCount);
        const char* parentWord = instances + (geneBase + q) * wordSlot;
        const char* sequence = sequences.of(g, s);
        const int length = sequences.lengthOf(g, s);
        const int windows = length - w + 1;
        if (windows <= 0) continue;

        growOrFail(windowWeights, std::size_t(windows) + 1, leafScratchMessage);
        growOrFail(windowReverse, std::size_t(windows), leafScratchMessage);
        double* weights = windowWeights.data();
        unsigned char* reverse = windowReverse.data();

        const double* leafProfile = profiles + std::size_t(k) * w * 4;
        const double* motifMatrix = motifMatrices + std::size_t(k - 1) * 16;
        const double* backgroundMatrix = backgroundMatrices + std::size_t(k - 1) * 16;
        const double* leafBackground = background + std::size_t(k) * 4;
        const double presence = presenceProb[k];

        bool parentAllBases = true;
        for (int j = 0; j < w; ++j)
            parentAllBases = parentAllBases && encode(parentWord[j]) < 4;

        double largestRatio;
        if (!parentAllBases) {
            largestRatio = weighWindowsDirectly(sequence, windows, w, parentWord, leafProfile,
                                                motifMatrix, leafBackground, rootBackground,
                                                backgroundMatrix, presence, weights, reverse);
        } else {
            growOrFail(ratioLogs, std::size_t(windows) * 2, leafScratchMessage);
            growOrFail(letterCodes, std::size_t(length), leafScratchMessage);
            const unsigned char* codes = letterCodes.data();
            encodeLetters(sequence, length, letterCodes.data());

            double* logM = logTerms.data();
            double* logE = logM + w * 4;
            double* logH = logE + w * 4;
            const MatrixLogs& matrixLogs = matrixLogsFor(k, motifMatrix, backgroundMatrix);
            for (int j = 0; j < w; ++j) {
                const int a = encode(parentWord[j]);
                for (int b = 0; b < 4; ++b) {
                    logM[j * 4 + b] = std::log(leafProfile[j * 4 + b]);
                    logE[j * 4 + b] = matrixLogs.motif[a * 4 + b];
                    logH[j * 4 + b] = matrixLogs.background[a * 4 + b];
                }
            }
            LeafTables t;
            t.width = w;
            t.node = &backgroundFor(k, leafBackground, rootBackground, backgroundMatrix, w);
            t.backgroundLetters = std::min(w, backgroundPrefix);
            t.prefixBG = t.node->prefixBG[t.backgroundLetters].data();
            t.productBG = w <= tabledWidth ? t.node->productBG[w].data() : nullptr;
            // A prefix table pays when the strands' words outnumber its entries.
            int callLetters = 0;
            while (callLetters < std::min(t.backgroundLetters, callPrefixLimit) &&
                   (std::size_t(1) << (2 * (callLetters + 1))) <= std::size_t(windows) * 2)
                ++callLetters;
            t.callLetters = callLetters;
            const double* callTerms[3] = {logM, logE, logH};
            buildPrefix<3>(callTerms, callLetters, prefixMEH);
            t.logM = logM;
            t.logE = logE;
            t.logH = logH;
            t.prefixMEH = prefixMEH.data();
            growOrFail(termsMEH, std::size_t(w) * 4, leafScratchMessage);
            for (int e = 0; e < w * 4; ++e)
                termsMEH[std::size_t(e)] = {logM[e], logE[e], logH[e]};
            t.termsMEH = termsMEH.data();
            t.presence = presence;
            t.logPresence = std::log(presence);
            t.allInRange = everyWordInRange(t);
            if (t.allInRange) {
                largestRatio = weighWindowsInRange(t, codes, windows, weights, reverse);
            } else {
                largestRatio =
                    weighWindowsFromTables(t, codes, windows, weights, reverse, ratioLogs.data());
            }
        }
        if (largestRatio == 0.0) continue;

        // The no-instance weight is not rescaled by the largest ratio. The divisions
        // are in loops of their own, where they run several at a time; the sums stay
        // in window order.
        divideEach(weights, windows, largestRatio, weights);
        double total = 0.0;
        for (int i = 0; i < windows; ++i)
            total += weights[i];
        total += 1 - presence;
        if (leafWeightsProbe != nullptr) leafWeightsProbe(weights, reverse, windows, total);

        const double u = uniformDraw();
        const int chosen = firstWindowAbove(weights, windows, total, u);
        if (chosen < 0) continue;

        const int i = chosen;
        char* flankPair = flanks + (geneBase + k) * 2;
        char* word = instances + (geneBase + k) * wordSlot;
        if (!reverse[i]) {
            positions[std::size_t(g) * speciesCount + s] = i + 1;
            flankPair[0] = i == 0 ? '-' : sequence[i - 1];
            flankPair[1] = i == windows - 1 ? '-' : sequence[i + w];
            std::memcpy(word, sequence + i, std::size_t(w));
        } else {
            positions[std::size_t(g) * speciesCount + s] = i - windows;
            flankPair[0] = i == windows - 1 ? '-' : complementary(sequence[i + w]);
            flankPair[1] = i == 0 ? '-' : complementary(sequence[i - 1]);
            for (int p = 0; p < w; ++p)
                word[p] = complementary(sequence[i + w - 1 - p]);
        }
        word[w] = '\0';
        present[geneBase + k] = 1;
    }
}

void setLeafWeightsProbe(LeafWeightsProbe probe) { leafWeightsProbe = probe; }

void updateMotifInstanceAtLeaves(int geneCount, int g, const SequenceStore& sequences,
                                 const double* background, int* present, int* positions,
                                 char* instances, int motifWidth, const double* motifMatrices,
                                 const double* backgroundMatrices, const double* presenceProb,
                                 char* flanks, int speciesCount) {
    LetterCounts counts;
    countLetters(counts, instances, present, flanks, geneCount, speciesCount, motifWidth, g);
    updateLeavesFromCounts(g, sequences, background, present, positions, instances, motifWidth,
                           motifMatrices, backgroundMatrices, presenceProb, flanks, speciesCount,
                           counts);
}
