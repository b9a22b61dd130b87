// Log-odds scores of motifs and their exact distributions: what turns a p-value into a
// score threshold and a score into a p-value, the same way in every motif tool.
//
// Scores are kept as whole numbers of steps of 1/stepsPerBit bit. Each matrix entry is
// rounded to the nearest step once, a window's score is the sum of its rounded entries,
// and its p-value is exact for that sum: the probability, under the background, that a
// random word scores at least as much, from the dynamic program over every reachable
// sum. No normal or other approximation enters.
#pragma once

#include <vector>

#include "motif.h"

// What a probability of zero is lifted by before its logarithm is taken: the pseudocount
// is shared out over the bases in proportion to the background, as if `pseudocount`
// extra sites had been seen among the motif's `sites` (20 when the file does not say).
constexpr double defaultPseudocount = 0.1;
constexpr double sitesWhenUnknown = 20;
// Finest score resolution; wide motifs with a large score range get a coarser one so
// that a distribution never has more than maxDistributionSteps steps.
constexpr double finestStepsPerBit = 1000;
constexpr long maxDistributionSteps = 1000000;

// log2(p'/q) for every column and base, p' the motif's probability lifted by the
// pseudocount, q the background's. The background must have every entry above 0.
std::vector<Column> logOddsMatrix(const Motif& motif, const Column& background,
                                  double pseudocount = defaultPseudocount);

// A log-odds matrix in whole steps.
struct ScoreMatrix {
    std::vector<std::array<int, 4>> scores; // per column, A C G T
    double stepsPerBit = finestStepsPerBit;
    int lowest = 0;  // lowest reachable window score
    int highest = 0; // highest reachable window score
};

// Rounds every entry to the nearest step, choosing the step so that the range of window
// scores spans at most maxDistributionSteps steps.
ScoreMatrix roundedScoreMatrix(const std::vector<Column>& logOdds);

// The same scores for the other strand: columns reversed, bases complemented.
ScoreMatrix reverseComplementScores(const ScoreMatrix& matrix);

// The window score in bits.
inline double scoreInBits(const ScoreMatrix& matrix, int score) {
    return score / matrix.stepsPerBit;
}

// The smallest whole score at or above `bits` (for a log-odds threshold given in bits).
int scoreAtLeast(const ScoreMatrix& matrix, double bits);

// The distribution of a sum of independent whole-numbered terms.
// tail[i] = P(sum >= lowest + i); P(sum >= s) is 1 below lowest and 0 above the last entry.
struct ScoreDistribution {
    int lowest = 0;
    std::vector<double> tail;
};

// One term of the sum: the values it takes and their probabilities (summing to 1).
struct DiscreteTerm {
    std::vector<int> values;
    std::vector<double> probabilities;
};

// The exact distribution of the sum by the standard dynamic program: one convolution
// per term over every reachable partial sum. Tails are summed from the top down, so the
// smallest p-values keep their precision.
ScoreDistribution sumDistribution(const std::vector<DiscreteTerm>& terms);

// The distribution of window scores when every base is drawn from the background.
ScoreDistribution scoreDistribution(const ScoreMatrix& matrix, const Column& background);

// P(score >= `score`) under the distribution's model.
double pvalueOfScore(const ScoreDistribution& distribution, long score);

// Drops the entries below `score` (a threshold), which a scan never asks for again:
// a wide motif's distribution can hold a million of them. Lower scores then read as 1.
void keepTailFrom(ScoreDistribution& distribution, int score);

// The smallest score whose p-value is at most `pvalue`: a window passes exactly when its
// score reaches it. One above the highest reachable score when no score is that rare.
int thresholdForPvalue(const ScoreDistribution& distribution, double pvalue);
