// The general window paths of the leaf update: straight from the likelihood primitives
// when the parent word holds a non-base, and from the tables with a range test per
// window when not every word of the call is known to be in range.
#include "model/leafWeighing.h"

#include <cmath>
#include <limits>

namespace {
// Scratch kept for the run, per thread: the two strands' words of a window.
thread_local std::vector<char> forwardWord, reverseWord;
} // namespace

namespace {
// Weight and ratio of one strand's word straight from the primitives.
void weighWord(const char* word, const char* parentWord, const double* leafProfile,
               const double* motifMatrix, const double* leafBackground,
               const double* rootBackground, const double* backgroundMatrix, int width,
               double presence, double& weight, double& ratio) {
    const double m = probabilityOfAMotif(word, leafProfile, width);
    const double e = probabilityOfEvolutionOfASegment(word, parentWord, motifMatrix);
    const double b = probabilityOfAMotif(word, leafBackground, 0);
    const double gBack =
        probabilityOfEvolutionOfABackgroundSegment(word, rootBackground, backgroundMatrix);
    const double h = probabilityOfEvolutionOfASegment(word, parentWord, backgroundMatrix);
    if (b * gBack != 0) {
        weight = ((m * e) / (b * gBack)) * presence;
        ratio = h / gBack;
    } else {
        weight = 0.0;
        ratio = 0.0;
    }
}

} // namespace

double weighWindowsDirectly(const char* sequence, int windows, int width, const char* parentWord,
                            const double* leafProfile, const double* motifMatrix,
                            const double* leafBackground, const double* rootBackground,
                            const double* backgroundMatrix, double presence, double* weights,
                            unsigned char* reverse) {
    growOrFail(forwardWord, std::size_t(width) + 1, leafScratchMessage);
    growOrFail(reverseWord, std::size_t(width) + 1, leafScratchMessage);
    char* forward = forwardWord.data();
    char* backward = reverseWord.data();
    double largestRatio = 0.0;
    for (int i = 0; i < windows; ++i) {
        for (int p = 0; p < width; ++p) {
            forward[p] = sequence[i + p];
            backward[p] = complementary(sequence[i + width - 1 - p]);
        }
        forward[width] = '\0';
        backward[width] = '\0';
        double forwardWeight, forwardRatio, reverseWeight, reverseRatio;
        weighWord(forward, parentWord, leafProfile, motifMatrix, leafBackground, rootBackground,
                  backgroundMatrix, width, presence, forwardWeight, forwardRatio);
        weighWord(backward, parentWord, leafProfile, motifMatrix, leafBackground, rootBackground,
                  backgroundMatrix, width, presence, reverseWeight, reverseRatio);
        takeHeavierStrand(forwardWeight, reverseWeight, weights[i], reverse[i]);
        if (forwardRatio > largestRatio) largestRatio = forwardRatio;
        if (reverseRatio > largestRatio) largestRatio = reverseRatio;
    }
    return largestRatio;
}

double weighWindowsFromTables(const LeafTables& t, const unsigned char* c, int windows,
                              double* weights, unsigned char* reverse, double* ratioLog) {
    const int w = t.width;
    const int letters = t.backgroundLetters;
    const double notInRunning = -std::numeric_limits<double>::infinity();
    double largestRatio = 0.0;
    double largestLog = notInRunning;

    // Codes of the first `letters` letters of each strand's word, rolled along; a
    // window is weighed only once all of its letters are bases.
    RollingCodes codes(c, 0, w, letters);

    for (int i = 0; i < windows; ++i) {
        const bool allBases = codes.advance(c, i);
        ratioLog[2 * i] = notInRunning;
        ratioLog[2 * i + 1] = notInRunning;
        if (!allBases) {
            // A non-base makes every likelihood 0: no weight, no ratio.
            weights[i] = 0.0;
            reverse[i] = 0;
            continue;
        }
        const StrandSums f = sumsOf(t, c, i, false, codes.forward);
        const StrandSums r = sumsOf(t, c, i, true, codes.reverse);

        const bool forwardSafe = t.allInRange || weightInRange(t, f);
        const bool reverseSafe = t.allInRange || weightInRange(t, r);
        const double forwardLog = (f.m + f.e) - (f.b + f.g);
        const double reverseLog = (r.m + r.e) - (r.b + r.g);
        if (forwardSafe && reverseSafe && reverseLog > forwardLog + decisionMargin) {
            reverse[i] = 1;
            weights[i] = weightOf(t, r, codes.reverse);
        } else if (forwardSafe && reverseSafe && forwardLog > reverseLog + decisionMargin) {
            reverse[i] = 0;
            weights[i] = weightOf(t, f, codes.forward);
        } else {
            const double forwardWeight = weightOf(t, f, codes.forward);
            const double reverseWeight = weightOf(t, r, codes.reverse);
            takeHeavierStrand(forwardWeight, reverseWeight, weights[i], reverse[i]);
        }

        // Ratios far below the largest cannot be it; the rest are computed below.
        const StrandSums* strand[2] = {&f, &r};
        const std::size_t code[2] = {codes.forward, codes.reverse};
        for (int side = 0; side < 2; ++side) {
            const StrandSums& s = *strand[side];
            if (t.allInRange || ratioInRange(s)) {
                const double d = s.h - s.g;
                ratioLog[2 * i + side] = d;
                if (d > largestLog) largestLog = d;
            } else {
                double weight, ratio;
                weighExactly(t, s, code[side], weight, ratio);
                if (ratio > largestRatio) largestRatio = ratio;
            }
        }
    }

    if (largestLog != notInRunning) {
        const double threshold = largestLog - decisionMargin;
        for (int i = 0; i < windows; ++i)
            for (int side = 0; side < 2; ++side) {
                if (!(ratioLog[2 * i + side] >= threshold)) continue;
                // Recompute the sums of that strand to take its exact ratio.
                const std::size_t code = strandCode(c, i, w, letters, side);
                const StrandSums s = sumsOf(t, c, i, side == 1, code);
                const double ratio = std::exp(s.h) / std::exp(s.g);
                if (ratio > largestRatio) largestRatio = ratio;
            }
    }
    return largestRatio;
}
