// Log-odds matrices, their rounding to whole steps, and the exact score distribution.
#include "scoreDistribution.h"

#include <algorithm>
#include <cmath>

// Blends each column with the background, weighting the column by the number of sites, then takes
// log2 of the ratio to background. A positive pseudocount keeps a zero frequency finite: with 20
// sites, pseudocount 1 and background 0.25, it gives log2(1/21), about -4.39 bits. Background
// entries must be nonzero.
std::vector<Column> logOddsMatrix(const Motif& motif, const Column& background,
                                  double pseudocount) {
    const double sites = motif.sites > 0 ? motif.sites : sitesWhenUnknown;
    std::vector<Column> logOdds(motif.columns.size());
    for (std::size_t j = 0; j < motif.columns.size(); ++j)
        for (int b = 0; b < 4; ++b) {
            const double lifted =
                (motif.columns[j][b] * sites + pseudocount * background[b]) / (sites + pseudocount);
            logOdds[j][b] = std::log2(lifted / background[b]);
        }
    return logOdds;
}

ScoreMatrix roundedScoreMatrix(const std::vector<Column>& logOdds) {
    double range = 0; // in bits
    for (const Column& column : logOdds)
        range += *std::max_element(column.begin(), column.end()) -
                 *std::min_element(column.begin(), column.end());
    ScoreMatrix matrix;
    // A whole number of steps per bit when possible, so that scores print exactly.
    matrix.stepsPerBit = finestStepsPerBit;
    // The summed column ranges set the length of the distribution, so a wide motif gets coarser
    // steps to hold its size near maxDistributionSteps.
    if (range * matrix.stepsPerBit > double(maxDistributionSteps))
        matrix.stepsPerBit = std::floor(double(maxDistributionSteps) / range);
    // The floor above yields 0 once the range exceeds maxDistributionSteps bits; a fractional
    // scale then takes over.
    if (matrix.stepsPerBit < 1) matrix.stepsPerBit = double(maxDistributionSteps) / range;
    matrix.scores.resize(logOdds.size());
    for (std::size_t j = 0; j < logOdds.size(); ++j) {
        for (int b = 0; b < 4; ++b)
            matrix.scores[j][b] = int(std::lround(logOdds[j][b] * matrix.stepsPerBit));
        // Both bounds come from the rounded scores, so they match the integer sums exactly.
        matrix.lowest += *std::min_element(matrix.scores[j].begin(), matrix.scores[j].end());
        matrix.highest += *std::max_element(matrix.scores[j].begin(), matrix.scores[j].end());
    }
    return matrix;
}

// Reverses the columns and swaps base 0 with 3 and 1 with 2, so base order matters. At width 5,
// column 0 base 1 moves to column 4 base 2. The lowest and highest sums stay the same.
ScoreMatrix reverseComplementScores(const ScoreMatrix& matrix) {
    ScoreMatrix other = matrix;
    const std::size_t width = matrix.scores.size();
    for (std::size_t j = 0; j < width; ++j)
        for (int b = 0; b < 4; ++b)
            other.scores[width - 1 - j][3 - b] = matrix.scores[j][b];
    return other;
}

int scoreAtLeast(const ScoreMatrix& matrix, double bits) {
    // A threshold typed as 2.5 bits must not become 2501 steps through 2500.0000001.
    const double steps = bits * matrix.stepsPerBit;
    const double whole = std::ceil(steps - 1e-9 * std::max(1.0, std::fabs(steps)));
    // Clamping happens on doubles, before a huge value could overflow the int conversion. The
    // result highest + 1 is a threshold no word reaches.
    if (whole < double(matrix.lowest)) return matrix.lowest;
    if (whole > double(matrix.highest)) return matrix.highest + 1;
    return int(whole);
}

// Convolves the terms as independent variables, then accumulates from the top into P(sum >=
// score). With no terms, the result is a single entry of 1 at score 0.
ScoreDistribution sumDistribution(const std::vector<DiscreteTerm>& terms) {
    // mass[i] = P(partial sum = lowest + i), grown term by term.
    int lowest = 0;
    std::vector<double> mass(1, 1.0);
    std::vector<double> next;
    for (const DiscreteTerm& term : terms) {
        if (term.values.empty()) continue;
        const int low = *std::min_element(term.values.begin(), term.values.end());
        const int high = *std::max_element(term.values.begin(), term.values.end());
        // Spans add: 4 partial sums and a term from -1 to 2 need 4 + 3 = 7 entries.
        next.assign(mass.size() + std::size_t(high - low), 0.0);
        for (std::size_t k = 0; k < term.values.size(); ++k) {
            const double p = term.probabilities[k];
            // Zero-probability values still count towards low and high, so the span is unaffected.
            if (p == 0) continue;
            const std::size_t shift = std::size_t(term.values[k] - low);
            for (std::size_t i = 0; i < mass.size(); ++i)
                next[i + shift] += mass[i] * p;
        }
        mass.swap(next);
        lowest += low;
    }
    ScoreDistribution distribution;
    distribution.lowest = lowest;
    distribution.tail.resize(mass.size());
    double sum = 0;
    // Summing from the highest score down adds the rare top scores first, which preserves their
    // small probabilities.
    for (std::size_t i = mass.size(); i-- > 0;) {
        sum += mass[i];
        distribution.tail[i] = std::min(sum, 1.0);
    }
    // Every word reaches the lowest score, whatever the rounding of the sum says.
    if (!distribution.tail.empty()) distribution.tail[0] = 1.0;
    return distribution;
}

// Every column draws from the same background, and bases with equal scores pool their mass.
ScoreDistribution scoreDistribution(const ScoreMatrix& matrix, const Column& background) {
    std::vector<DiscreteTerm> terms(matrix.scores.size());
    for (std::size_t j = 0; j < matrix.scores.size(); ++j) {
        terms[j].values.assign(matrix.scores[j].begin(), matrix.scores[j].end());
        terms[j].probabilities.assign(background.begin(), background.end());
    }
    return sumDistribution(terms);
}

double pvalueOfScore(const ScoreDistribution& distribution, long score) {
    if (score < distribution.lowest) return 1.0;
    const long i = score - distribution.lowest;
    if (i >= long(distribution.tail.size())) return 0.0;
    return distribution.tail[std::size_t(i)];
}

int thresholdForPvalue(const ScoreDistribution& distribution, double pvalue) {
    // tail falls as the score rises: the first entry at or below pvalue.
    const auto& tail = distribution.tail;
    // With tail {1, 0.5, 0.1}, lowest -2 and pvalue 0.2, this finds index 2, score 0. If no entry
    // qualifies, the result is one past the top score, where pvalueOfScore gives 0.
    const auto first =
        std::partition_point(tail.begin(), tail.end(), [pvalue](double p) { return p > pvalue; });
    return distribution.lowest + int(first - tail.begin());
}

// Drops entries below score to save memory. Afterwards pvalueOfScore answers 1 for anything below
// it, so only scores from there up remain meaningful.
void keepTailFrom(ScoreDistribution& distribution, int score) {
    if (score <= distribution.lowest) return;
    auto& tail = distribution.tail;
    const std::size_t cut = std::min(std::size_t(score - distribution.lowest), tail.size());
    tail.erase(tail.begin(), tail.begin() + std::ptrdiff_t(cut));
    tail.shrink_to_fit();
    distribution.lowest = score;
}
