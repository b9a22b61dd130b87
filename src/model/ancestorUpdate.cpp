// Ancestral update of one gene: every internal node's word, flank pair and presence
// flag redrawn top-down on the ladder tree, given the gene's leaves and the other
// genes' ancestral words.
//
// Internal node k (0 the root .. c-2) has two children: for k < c-2 the internal node
// k+1 and the leaf of species c-1-k, for the deepest node c-2 the leaves of species 0
// and 1. The branch into node k uses motif matrix block k-1.
#include "model/model.h"
#include "model/modelPrivate.h"
#include "model/windowDraw.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {
// Scratch kept for the run, per thread that runs a chain: the leave-one-out profiles of the
// internal nodes, the root flank profile, and per-letter factors in logarithms.
thread_local std::vector<double> nodeProfiles;  // (c-1) x W x 4
thread_local std::vector<double> flankProfile;  // 2 x 4
thread_local std::vector<int> leafCodes;        // c
thread_local std::vector<double> logLeafFactor; // per position: c x 4, log e_s(x)
thread_local std::vector<double> logSubtree;    // per position: (c-1) x 4, log B_k(x), k >= 1
thread_local std::vector<int> carryingBelow;    // c-1: some leaf under node k carries
thread_local std::vector<double> logMotif;      // log of every motif matrix entry, blocks as given

// The leaves' letters at one position decide the factors of every internal node there,
// so they are formed once per position for all nodes. Logarithms of matrix entries come
// from logMotif, which holds the very values std::log gives.
struct Tree {
    int speciesCount;
    const double* motifMatrices;
    // The thread's scratch by plain pointers, which the loops address directly.
    const double* logMotifs;
    const int* codes;                   // leafCodes
    const int* carrying;                // carryingBelow
    const double* leafFactor = nullptr; // the current position's factors
    const double* subtree = nullptr;

    // M_k(x, y): parent base x into node k's base y, and its logarithm.
    double matrix(int k, int x, int y) const {
        return motifMatrices[std::size_t(k - 1) * 16 + x * 4 + y];
    }
    double logMatrix(int k, int x, int y) const {
        return logMotifs[std::size_t(k - 1) * 16 + x * 4 + y];
    }
    // The two children's log factors of internal node k at its own base y, B before e.
    double firstChild(int k, int y) const {
        return k < speciesCount - 2 ? subtree[(k + 1) * 4 + y] : leafFactor[0 * 4 + y];
    }
    double secondChild(int k, int y) const {
        return k < speciesCount - 2 ? leafFactor[(speciesCount - 1 - k) * 4 + y]
                                    : leafFactor[1 * 4 + y];
    }

    // Leaf and subtree factors for the letters now in leafCodes, into the arrays given,
    // which become the current ones. A leaf without an instance, or whose letter is not
    // a base, has factor 1 (log 0); a subtree with no carrying leaf is exactly 1, while
    // one with a carrying leaf is always a sum.
    void computeFactors(double* leafOut, double* subtreeOut) {
        leafFactor = leafOut;
        subtree = subtreeOut;
        for (int s = 0; s < speciesCount; ++s) {
            const int b = codes[s];
            const int leaf = speciesCount - 1 + s;
            for (int x = 0; x < 4; ++x)
                leafOut[s * 4 + x] = b < 4 ? logMatrix(leaf, x, b) : 0.0;
        }
        for (int k = speciesCount - 2; k >= 1; --k) {
            if (!carrying[k]) {
                for (int x = 0; x < 4; ++x)
                    subtreeOut[k * 4 + x] = 0.0;
                continue;
            }
            // The node's 16 exponentials taken together, then summed over y in order.
            double terms[16];
            for (int x = 0; x < 4; ++x)
                for (int y = 0; y < 4; ++y)
                    terms[x * 4 + y] = logMatrix(k, x, y) + firstChild(k, y) + secondChild(k, y);
            expOfEach(terms, 16, terms);
            for (int x = 0; x < 4; ++x) {
                double sum = 0.0;
                for (int y = 0; y < 4; ++y)
                    sum += terms[x * 4 + y];
                subtreeOut[k * 4 + x] = std::log(sum);
            }
        }
    }

    // Draws node k's letter from the logarithms of its prior and its children.
    char drawNode(int k, const double* logPrior) const {
        double weight[4];
        for (int y = 0; y < 4; ++y)
            weight[y] = logPrior[y] + firstChild(k, y) + secondChild(k, y);
        expOfEach(weight, 4, weight);
        return drawBase(weight);
    }
};
} // namespace

void updateAncestorMotifInstance(int g, const int* leafPresent, int* present, char* instances,
                                 int motifWidth, const double* motifMatrices, int geneCount,
                                 char* flanks, int speciesCount) {
    if (speciesCount < 2) return;
    LetterCounts counts;
    countLetters(counts, instances, present, flanks, geneCount, speciesCount, motifWidth, g);
    updateAncestorFromCounts(g, leafPresent, present, instances, motifWidth, motifMatrices, flanks,
                             speciesCount, counts);
}

void updateAncestorFromCounts(int g, const int* leafPresent, int* present, char* instances,
                              int motifWidth, const double* motifMatrices, char* flanks,
                              int speciesCount, const LetterCounts& counts) {
    if (speciesCount < 2) return;
    const int W = motifWidth;
    const int nodeCount = 2 * speciesCount - 1;
    const int internalCount = speciesCount - 1;
    const std::size_t geneBase = std::size_t(g) * nodeCount;

    growOrFail(nodeProfiles, std::size_t(internalCount) * W * 4, "Space problem #101\n");
    growOrFail(flankProfile, 8, "Space problem #101\n");
    growOrFail(leafCodes, std::size_t(speciesCount), "Space problem #101\n");
    const std::size_t leafStride = std::size_t(speciesCount) * 4;
    const std::size_t subtreeStride = std::size_t(internalCount) * 4;
    growOrFail(logLeafFactor, leafStride * std::max(W, 1), "Space problem #101\n");
    growOrFail(logSubtree, subtreeStride * std::max(W, 1), "Space problem #101\n");
    growOrFail(carryingBelow, std::size_t(internalCount), "Space problem #101\n");
    growOrFail(logMotif, std::size_t(nodeCount - 1) * 16, "Space problem #101\n");
    for (std::size_t e = 0; e < std::size_t(nodeCount - 1) * 16; ++e)
        logMotif[e] = std::log(motifMatrices[e]);

    // Leave-one-out profiles of the internal nodes and the root's flank profile, from
    // the other genes as they stand now: the internal nodes' rows come first in the
    // counts.
    profileFromCounts(counts.letters.data(), internalCount * W, nodeProfiles.data());
    double* F = flankProfile.data();
    profileFromCounts(counts.rootFlanks.data(), 2, F);

    // Node k >= 1 hangs over species 0 .. c-1-k; node 1 of a two-species tree does not
    // exist, and the root is always drawn.
    carryingBelow[0] = 1;
    for (int k = 1; k < internalCount; ++k) {
        int carrying = 0;
        for (int s = 0; s <= speciesCount - 1 - k; ++s)
            if (leafPresent[s] == 1) carrying = 1;
        carryingBelow[k] = carrying;
    }

    Tree tree{speciesCount, motifMatrices, logMotif.data(), leafCodes.data(), carryingBelow.data()};
    const int speciesZeroFlag = leafPresent[0];

    // The leaves' factors at every position, which the ancestral words do not change.
    for (int p = 0; p < W; ++p) {
        for (int s = 0; s < speciesCount; ++s) {
            const std::size_t leaf = geneBase + speciesCount - 1 + s;
            leafCodes[s] = leafPresent[s] == 1 ? encode(instances[leaf * wordSlot + p]) : 4;
        }
        tree.computeFactors(logLeafFactor.data() + leafStride * p,
                            logSubtree.data() + subtreeStride * p);
    }

    // Motif pass, node by node from the root, each over all positions.
    for (int k = 0; k < internalCount; ++k) {
        char* word = instances + (geneBase + k) * wordSlot;
        if (carryingBelow[k]) {
            const char* parentWord = instances + (geneBase + (k > 0 ? k - 1 : 0)) * wordSlot;
            const bool parentCarries = k > 0 && present[geneBase + k - 1] == 1;
            const double* ownProfile = nodeProfiles.data() + std::size_t(k) * W * 4;
            for (int p = 0; p < W; ++p) {
                tree.leafFactor = logLeafFactor.data() + leafStride * p;
                tree.subtree = logSubtree.data() + subtreeStride * p;
                double logPrior[4];
                for (int y = 0; y < 4; ++y)
                    logPrior[y] = parentCarries ? tree.logMatrix(k, encode(parentWord[p]), y)
                                                : std::log(ownProfile[p * 4 + y]);
                word[p] = tree.drawNode(k, logPrior);
            }
        }
        // Drawn or not, the word ends at W and the flag follows species 0, set before
        // the child's pass reads it.
        word[W] = '\0';
        present[geneBase + k] = speciesZeroFlag;
    }

    // Flank pass: the root from the flank profile, lower nodes always from their
    // parent's new flank letter.
    for (int h = 0; h < 2; ++h) {
        for (int s = 0; s < speciesCount; ++s) {
            const std::size_t leaf = geneBase + speciesCount - 1 + s;
            leafCodes[s] = leafPresent[s] == 1 ? encode(flanks[leaf * 2 + h]) : 4;
        }
        tree.computeFactors(logLeafFactor.data(), logSubtree.data());
        for (int k = 0; k < internalCount; ++k) {
            if (!carryingBelow[k]) continue;
            double logPrior[4];
            if (k == 0) {
                for (int y = 0; y < 4; ++y)
                    logPrior[y] = std::log(F[h * 4 + y]);
            } else {
                const int a = encode(flanks[(geneBase + k - 1) * 2 + h]);
                for (int y = 0; y < 4; ++y)
                    logPrior[y] = tree.logMatrix(k, a, y);
            }
            flanks[(geneBase + k) * 2 + h] = tree.drawNode(k, logPrior);
        }
    }
}
