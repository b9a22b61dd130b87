// Leaf update of one gene: every leaf resampled from its sequence given its parent's
// word, the other genes' leave-one-out profiles and the background model. The windows
// are weighed by the paths of leafWindows.cpp and leafRanges.cpp, from the tables of
// leafTables.cpp (see leafWeighing.h).
#include "model/leafWeighing.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "model/modelTesting.h"
#include "model/windowDraw.h"

namespace {

// What weighing one leaf's windows leaves for its draw, and the scratch it takes.
struct LeafWeighing {
    std::vector<double> weights;
    std::vector<unsigned char> reverse;
    std::vector<double> ratioLogs; // 2 per window: log H - log G of a ratio still in the running
    std::vector<unsigned char> codes;
    std::vector<double> logTerms; // logM, logE, logH: 3 x width x 4
    std::vector<std::array<double, 3>> prefixMEH, termsMEH;
    double largestRatio = 0.0;
    // The weights divided by the largest ratio and their total with the no-instance
    // weight, formed where the leaf was weighed; when leaves are weighed side by side,
    // also every bound.
    bool divided = false;
    bool boundsReady = false;
    double total = 0.0;
    std::vector<double> bounds; // windows + 1
};

// Scratch kept for the run, one set per thread that runs a chain: the leave-one-out
// profiles, and one weighing per species (only the first when the leaves are weighed
// one after another).
thread_local std::vector<double> leaveOneOut; // n blocks of width x 4
thread_local std::vector<LeafWeighing> leafWeighings;

LeafWeighing& weighingFor(int s) {
    if (int(leafWeighings.size()) <= s) {
        try {
            leafWeighings.resize(std::size_t(s) + 1);
        } catch (const std::bad_alloc&) {
            failOnAllocation(leafScratchMessage);
        }
    }
    return leafWeighings[std::size_t(s)];
}

// Everything weighLeaf will store, grown on the calling thread, so that a leaf weighed
// on a worker grows nothing of the caller's.
void prepareWeighing(LeafWeighing& out, int length, int windows, int w) {
    growOrFail(out.weights, std::size_t(windows) + 1, leafScratchMessage);
    growOrFail(out.reverse, std::size_t(windows), leafScratchMessage);
    growOrFail(out.ratioLogs, std::size_t(windows) * 2, leafScratchMessage);
    growOrFail(out.codes, std::size_t(length), leafScratchMessage);
    growOrFail(out.logTerms, std::size_t(3) * std::max(w, wordSlot) * 4, leafScratchMessage);
    growOrFail(out.prefixMEH, std::size_t(1) << (2 * callPrefixLimit), leafScratchMessage);
    growOrFail(out.termsMEH, std::size_t(std::max(w, wordSlot)) * 4, leafScratchMessage);
    out.divided = false;
    out.boundsReady = false;
}

// One leaf's part of the step: which node, which parent, which sequence.
struct Leaf {
    int k;
    const char* parentWord;
    const char* sequence;
    int length;
    int windows;
};

Leaf leafOf(int g, int s, const SequenceStore& sequences, const char* instances, int w,
            int speciesCount) {
    const int nodeCount = 2 * speciesCount - 1;
    Leaf leaf;
    leaf.k = speciesCount - 1 + s;
    leaf.parentWord =
        instances + (std::size_t(g) * nodeCount + parentOf(leaf.k, speciesCount)) * wordSlot;
    leaf.sequence = sequences.of(g, s);
    leaf.length = sequences.lengthOf(g, s);
    leaf.windows = leaf.length - w + 1;
    return leaf;
}

// Weighs every window of the leaf into out.weights and out.reverse and sets
// out.largestRatio. It reads the profiles and the parent's word and writes nothing but
// `out` and the calling thread's own tables, so leaves may be weighed side by side.
void weighLeaf(const Leaf& leaf, const double* profiles, const double* background,
               const double* motifMatrices, const double* backgroundMatrices,
               const double* presenceProb, int w, LeafWeighing& out) {
    const int k = leaf.k;
    const int windows = leaf.windows;
    double* weights = out.weights.data();
    unsigned char* reverse = out.reverse.data();
    const double* rootBackground = background;
    const double* leafProfile = profiles + std::size_t(k) * w * 4;
    const double* motifMatrix = motifMatrices + std::size_t(k - 1) * 16;
    const double* backgroundMatrix = backgroundMatrices + std::size_t(k - 1) * 16;
    const double* leafBackground = background + std::size_t(k) * 4;
    const double presence = presenceProb[k];

    bool parentAllBases = true;
    for (int j = 0; j < w; ++j)
        parentAllBases = parentAllBases && encode(leaf.parentWord[j]) < 4;

    if (!parentAllBases) {
        out.largestRatio = weighWindowsDirectly(
            leaf.sequence, windows, w, leaf.parentWord, leafProfile, motifMatrix, leafBackground,
            rootBackground, backgroundMatrix, presence, weights, reverse);
        return;
    }
    const unsigned char* codes = out.codes.data();
    encodeLetters(leaf.sequence, leaf.length, out.codes.data());

    double* logM = out.logTerms.data();
    double* logE = logM + w * 4;
    double* logH = logE + w * 4;
    const MatrixLogs& matrixLogs = matrixLogsFor(k, motifMatrix, backgroundMatrix);
    for (int j = 0; j < w; ++j) {
        const int a = encode(leaf.parentWord[j]);
        for (int b = 0; b < 4; ++b) {
            logM[j * 4 + b] = std::log(leafProfile[j * 4 + b]);
            logE[j * 4 + b] = matrixLogs.motif[a * 4 + b];
            logH[j * 4 + b] = matrixLogs.background[a * 4 + b];
        }
    }
    LeafTables t;
    t.width = w;
    const bool codeTable = usesCodeTable(w, std::size_t(windows));
    t.node = &backgroundFor(k, leafBackground, rootBackground, backgroundMatrix, w, codeTable);
    t.backgroundLetters = std::min(w, backgroundPrefix);
    t.prefixBG = t.node->prefixBG[t.backgroundLetters].data();
    t.productBG = w <= tabledWidth ? t.node->productBG[w].data() : nullptr;
    t.sumBG = codeTable ? t.node->sumBG[w].data() : nullptr;
    t.sumG = codeTable ? t.node->sumG[w].data() : nullptr;
    // A prefix table pays when the strands' words outnumber its entries.
    int callLetters = 0;
    while (callLetters < std::min(t.backgroundLetters, callPrefixLimit) &&
           (std::size_t(1) << (2 * (callLetters + 1))) <= std::size_t(windows) * 2)
        ++callLetters;
    t.callLetters = callLetters;
    const double* callTerms[3] = {logM, logE, logH};
    buildPrefix<3>(callTerms, callLetters, out.prefixMEH);
    t.logM = logM;
    t.logE = logE;
    t.logH = logH;
    t.prefixMEH = out.prefixMEH.data();
    std::array<double, 3>* termsMEH = out.termsMEH.data();
    for (int e = 0; e < w * 4; ++e)
        termsMEH[e] = {logM[e], logE[e], logH[e]};
    t.termsMEH = termsMEH;
    t.presence = presence;
    t.logPresence = std::log(presence);
    t.allInRange = everyWordInRange(t);
    if (t.allInRange)
        out.largestRatio =
            weighWindowsInRange(t, codes, windows, weights, reverse, out.divided, out.total);
    else
        out.largestRatio =
            weighWindowsFromTables(t, codes, windows, weights, reverse, out.ratioLogs.data());
}

LeafWeightsProbe leafWeightsProbe = nullptr;

// The part of a leaf's draw that needs no draw, done where the leaf was weighed: the
// divisions, the total and every bound, formed exactly as the draw would form them.
void formBounds(LeafWeighing& out, int windows, double presence) {
    if (out.largestRatio == 0.0) return;
    double* weights = out.weights.data();
    if (!out.divided) {
        divideEach(weights, windows, out.largestRatio, weights);
        double total = 0.0;
        for (int i = 0; i < windows; ++i)
            total += weights[i];
        total += 1 - presence;
        out.total = total;
    }
    boundsOf(weights, windows, out.total, out.bounds.data());
    out.boundsReady = true;
}

// The leaf's draw from its weights, and its new instance.
void drawLeaf(int g, int s, const Leaf& leaf, LeafWeighing& in, int* present, int* positions,
              char* instances, int w, const double* presenceProb, char* flanks, int speciesCount) {
    const int k = leaf.k;
    const int windows = leaf.windows;
    const char* sequence = leaf.sequence;
    const std::size_t geneBase = std::size_t(g) * (2 * speciesCount - 1);
    double* weights = in.weights.data();
    const unsigned char* reverse = in.reverse.data();
    const double presence = presenceProb[k];
    if (in.largestRatio == 0.0) return;

    double total;
    if (in.boundsReady || in.divided) {
        total = in.total;
    } else {
        // The no-instance weight is not rescaled by the largest ratio. The divisions are
        // in loops of their own, where they run several at a time; the sums stay in
        // window order.
        divideEach(weights, windows, in.largestRatio, weights);
        total = 0.0;
        for (int i = 0; i < windows; ++i)
            total += weights[i];
        total += 1 - presence;
    }
    if (leafWeightsProbe != nullptr) leafWeightsProbe(weights, reverse, windows, total);

    const double u = uniformDraw();
    const int chosen = in.boundsReady ? windowHolding(in.bounds.data(), windows, u)
                                      : firstWindowAbove(weights, windows, total, u);
    if (chosen < 0) return;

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

    // The leaves do not depend on each other until their draws, which stay in species
    // order: with threads to spare and no leaf long enough to be split into ranges, they
    // are weighed side by side first.
    Leaf leaves[4];
    bool sideBySide = speciesCount <= 4 && leafThreadsOfThisThread() > 1;
    for (int s = 0; s < speciesCount && sideBySide; ++s) {
        leaves[s] = leafOf(g, s, sequences, instances, w, speciesCount);
        sideBySide = !leafSplitsIntoRanges(leaves[s].windows);
    }
    if (sideBySide) {
        for (int s = 0; s < speciesCount; ++s)
            if (leaves[s].windows > 0) {
                LeafWeighing& weighing = weighingFor(s);
                prepareWeighing(weighing, leaves[s].length, leaves[s].windows, w);
                growOrFail(weighing.bounds, std::size_t(leaves[s].windows) + 1, leafScratchMessage);
            }
        LeafWeighing* weighings = leafWeighings.data();
        runOnSpinningWorkers(speciesCount, leafThreadsOfThisThread(), [&](int s) {
            if (leaves[s].windows <= 0) return;
            weighLeaf(leaves[s], profiles, background, motifMatrices, backgroundMatrices,
                      presenceProb, w, weighings[s]);
            formBounds(weighings[s], leaves[s].windows, presenceProb[leaves[s].k]);
        });
        for (int s = 0; s < speciesCount; ++s)
            if (leaves[s].windows > 0)
                drawLeaf(g, s, leaves[s], weighings[s], present, positions, instances, w,
                         presenceProb, flanks, speciesCount);
        return;
    }
    for (int s = 0; s < speciesCount; ++s) {
        const Leaf leaf = leafOf(g, s, sequences, instances, w, speciesCount);
        if (leaf.windows <= 0) continue;
        LeafWeighing& weighing = weighingFor(0);
        prepareWeighing(weighing, leaf.length, leaf.windows, w);
        weighLeaf(leaf, profiles, background, motifMatrices, backgroundMatrices, presenceProb, w,
                  weighing);
        drawLeaf(g, s, leaf, weighing, present, positions, instances, w, presenceProb, flanks,
                 speciesCount);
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
