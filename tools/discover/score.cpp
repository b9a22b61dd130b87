// The conserved-hit statistic: how many genes carry a good window of the motif both in
// the reference species and in another species, against control families.
#include <algorithm>
#include <cmath>
#include <limits>

#include "discover.h"

namespace {

constexpr double lowest = -std::numeric_limits<double>::infinity();

// A column's most likely base stands for it in the consensus the DUST test reads when
// it has at least this probability.
constexpr double leadingBase = 0.5;

// A site word is a repeat when this share of its letters repeat the letter one, two or
// three places before: runs, dinucleotide and codon-like repeats.
constexpr double repeatShare = 0.85;
// A site word is an A/T run word when this share of its letters lie in runs of one
// letter, A or T, at least shortestRun long: the poly-A and T-rich tracts of promoters,
// which an order-3 chain does not reproduce.
constexpr double runShare = 0.6;
constexpr int shortestRun = 3;

// Upper quantiles of the controls' conserved scores tried as thresholds: the motif may
// be in most genes or in a few.
constexpr double thresholdShares[] = {0.5, 0.3, 0.2, 0.1, 0.05, 0.02};

// A matched null is left out of a candidate's judgement when this share of the
// candidate's hits or more are still hits once their stretch of sequence is turned as
// that null turns the input: the null then holds the motif itself.
constexpr double keptHitShare = 0.7;

// -log10 P(X >= k) for X binomial(n, p), summed from the largest term down.
double binomialTailScore(int k, int n, double p) {
    if (k <= 0) return 0.0;
    const double logP = std::log(p);
    const double logQ = std::log1p(-p);
    double biggest = lowest;
    std::vector<double> terms;
    for (int i = k; i <= n; ++i) {
        const double term = logGamma(n + 1.0) - logGamma(i + 1.0) - logGamma(n - i + 1.0) +
                            i * logP + (n - i) * logQ;
        terms.push_back(term);
        biggest = std::max(biggest, term);
    }
    double sum = 0.0;
    for (double term : terms)
        sum += std::exp(term - biggest);
    const double logTail = std::min(0.0, biggest + std::log(sum));
    return -logTail / std::log(10.0);
}

// A gene's conserved score: the lower of the best species-0 window and the best window
// of the other species. The best windows of every species are left in `best`.
double conservedScore(const std::vector<double>& table, int width,
                      const std::vector<std::string>& gene, std::vector<Site>& best) {
    best.assign(gene.size(), Site());
    double other = lowest;
    for (std::size_t s = 0; s < gene.size(); ++s) {
        if (!bestWindow(table, width, gene[s], best[s])) best[s].score = lowest;
        best[s].species = int(s);
        if (s > 0) other = std::max(other, best[s].score);
    }
    return std::min(best[0].score, other);
}

// DUST score of a word: triplet repeats, sum c(c-1)/2 over triplets, per triplet slot.
double dustScore(const std::string& word) {
    if (word.size() < 4) return 0.0;
    int counts[64] = {};
    int total = 0;
    for (std::size_t i = 0; i + 3 <= word.size(); ++i) {
        const int a = baseCode(word[i]), b = baseCode(word[i + 1]), c = baseCode(word[i + 2]);
        if (a < 0 || b < 0 || c < 0) continue;
        const int t = a * 16 + b * 4 + c;
        total += counts[t];
        ++counts[t];
    }
    return double(total) / double(word.size() - 3);
}

} // namespace

std::vector<double> logOddsTable(const std::vector<Column>& columns, const Column& background) {
    std::vector<double> table(columns.size() * 4);
    for (std::size_t j = 0; j < columns.size(); ++j)
        for (int b = 0; b < 4; ++b)
            table[j * 4 + b] = std::log2(columns[j][b] / background[b]);
    return table;
}

bool bestWindow(const std::vector<double>& table, int width, const std::string& sequence,
                Site& site) {
    const int length = int(sequence.size());
    bool found = false;
    site.score = lowest;
    // Codes once per call, and a running count of masked letters: a window touching one
    // is skipped.
    thread_local std::vector<int> codes;
    thread_local std::vector<int> masked;
    codes.resize(sequence.size());
    masked.assign(sequence.size() + 1, 0);
    for (int i = 0; i < length; ++i) {
        codes[i] = baseCode(sequence[i]);
        masked[i + 1] = masked[i] + (codes[i] < 0 ? 1 : 0);
    }
    for (int i = 0; i + width <= length; ++i) {
        if (masked[i + width] != masked[i]) continue;
        const int* window = codes.data() + i;
        double forward = 0.0;
        double reverse = 0.0;
        for (int j = 0; j < width; ++j) {
            forward += table[j * 4 + window[j]];
            reverse += table[j * 4 + 3 - window[width - 1 - j]];
        }
        if (forward > site.score) {
            site.score = forward;
            site.start = i;
            site.reverse = false;
            found = true;
        }
        if (reverse > site.score) {
            site.score = reverse;
            site.start = i;
            site.reverse = true;
            found = true;
        }
    }
    return found;
}

bool isLowComplexity(const std::vector<Column>& columns) {
    const int width = int(columns.size());
    // Columns without a leading base read as N: the gap of a spaced dyad, near the
    // background, would otherwise read as a run of its most common base.
    std::string word;
    for (const Column& column : columns) {
        const auto top = std::max_element(column.begin(), column.end());
        word += *top >= leadingBase ? "ACGT"[top - column.begin()] : 'N';
    }
    if (dustScore(word) > 1.5) return true;
    // A/T stretches: almost all columns A or T (one in five may not), or A/T four times
    // in five on average, as the degenerate stretches peers align in yeast promoters.
    // Other one-sided matrices (C/G, purines) are real motifs often enough (GC boxes,
    // CCCCT, GA repeats of zinc fingers) that only their sites judge them.
    int leaning = 0;
    double mass = 0.0;
    for (const Column& column : columns) {
        const double here = column[0] + column[3];
        if (here >= 0.75) ++leaning;
        mass += here;
    }
    return leaning >= width - std::max(1, width / 5) || mass >= 0.8 * width;
}

bool isRepeatWord(const std::string& word) {
    const int width = int(word.size());
    for (int period = 1; period <= 3; ++period) {
        if (width < 2 * period + 4) continue;
        int same = 0;
        for (int j = period; j < width; ++j)
            if (word[j] == word[j - period]) ++same;
        if (same >= repeatShare * double(width - period)) return true;
    }
    return false;
}

namespace {

// The best -log10 binomial tail of genes at or above a threshold, over thresholds at the
// fixed upper quantiles of the null genes' conserved scores (sorted, highest first);
// `threshold` is left at the one that gave it.
double enrichment(const std::vector<double>& realScores, const std::vector<double>& nullScores,
                  double& threshold) {
    const int genes = int(realScores.size());
    const int n = int(nullScores.size());
    double best = 0.0;
    threshold = nullScores.empty() ? 0.0 : nullScores.front();
    for (double share : thresholdShares) {
        if (n == 0) break;
        const int index = std::max(0, int(std::ceil(share * n)) - 1);
        const double here = nullScores[index];
        if (!(here > lowest)) continue;
        const int above = int(
            std::upper_bound(nullScores.begin(), nullScores.end(), here, std::greater<double>()) -
            nullScores.begin());
        const double p = (above + 0.5) / (n + 1.0);
        int k = 0;
        for (double score : realScores)
            if (score >= here) ++k;
        const double statistic = binomialTailScore(k, genes, p);
        if (statistic > best) {
            best = statistic;
            threshold = here;
        }
    }
    return best;
}

// The conserved scores of every gene of the null families, highest first.
std::vector<double> nullConservedScores(const std::vector<double>& table, int width,
                                        const std::vector<const Family*>& nulls) {
    std::vector<Site> best;
    std::vector<double> scores;
    for (const Family* null : nulls)
        for (const std::vector<std::string>& gene : null->seqs)
            scores.push_back(conservedScore(table, width, gene, best));
    std::sort(scores.begin(), scores.end(), std::greater<double>());
    return scores;
}

// The share of the genes at `threshold` whose species-0 best window, with every window
// overlapping it, still holds a window at the threshold once turned as matched null
// `null` turns its sequences (in matchedNulls' order: read backwards, A/T swapped, C/G
// swapped): high when the transform leaves the sites much as they were, a G/C word
// under the A/T swap, a run of C read backwards. The stretch around the site counts, as
// a motif's flanks can carry it on (a C run shifted is a C run).
double keptHits(const std::vector<double>& table, int width, const Family& family,
                const std::vector<double>& realScores,
                const std::vector<std::vector<Site>>& realBest, double threshold, int null) {
    int hits = 0;
    int kept = 0;
    Site site;
    thread_local std::string stretch;
    for (std::size_t g = 0; g < realScores.size(); ++g) {
        if (!(realScores[g] >= threshold)) continue;
        ++hits;
        const std::string& sequence = family.seqs[g][0];
        const int start = realBest[g][0].start;
        const int first = std::max(0, start - width + 1);
        const int last = std::min(int(sequence.size()), start + 2 * width - 1);
        stretch.assign(sequence, first, last - first);
        turnAsMatchedNull(stretch, null);
        if (bestWindow(table, width, stretch, site) && site.score >= threshold) ++kept;
    }
    return hits > 0 ? double(kept) / hits : 0.0;
}

} // namespace

bool isRunWord(const std::string& word) {
    const int width = int(word.size());
    int inRuns = 0;
    for (int j = 0; j < width;) {
        int end = j + 1;
        while (end < width && word[end] == word[j])
            ++end;
        if (end - j >= shortestRun && (word[j] == 'A' || word[j] == 'T')) inRuns += end - j;
        j = end;
    }
    return inRuns >= runShare * width;
}

bool hasRepetitiveSites(const Candidate& candidate, const Family& family) {
    if (candidate.hits.empty()) return false;
    const int width = int(candidate.columns.size());
    std::size_t repeats = 0;
    for (const Site& site : candidate.hits) {
        const std::string word = siteWord(site, width, family);
        if (isRepeatWord(word) || isRunWord(word)) ++repeats;
    }
    return 2 * repeats >= candidate.hits.size();
}

void scoreCandidate(Candidate& candidate, const Family& family, const std::vector<Family>& controls,
                    const Column& background, const std::vector<Family>* matched) {
    const int width = int(candidate.columns.size());
    const std::vector<double> table = logOddsTable(candidate.columns, background);
    std::vector<const Family*> nulls;
    for (const Family& control : controls)
        nulls.push_back(&control);
    const std::vector<double> nullScores = nullConservedScores(table, width, nulls);

    // Each gene scored by a matrix made without its own words.
    const int genes = int(family.seqs.size());
    std::vector<double> realScores(genes);
    std::vector<std::vector<Site>> realBest(genes);
    std::vector<std::pair<int, std::string>> others;
    for (int g = 0; g < genes; ++g) {
        others.clear();
        bool own = false;
        for (const auto& word : candidate.words) {
            if (word.first == g)
                own = true;
            else
                others.push_back(word);
        }
        const std::vector<double> geneTable =
            own ? logOddsTable(columnsFromWords(others, width, background), background) : table;
        realScores[g] = conservedScore(geneTable, width, family.seqs[g], realBest[g]);
        for (Site& site : realBest[g])
            site.gene = g;
    }

    candidate.statistic = enrichment(realScores, nullScores, candidate.threshold);
    if (matched) {
        // The input's own null must be beaten too: where the controls are less conserved
        // or of another composition than the input, every conserved word would beat them.
        // A null under whose transform the candidate's hits (at the controls' threshold)
        // stay hits holds the motif itself and cannot judge it; with none left, the
        // controls judge alone.
        nulls.clear();
        for (std::size_t t = 0; t < matched->size(); ++t)
            if (keptHits(table, width, family, realScores, realBest, candidate.threshold, int(t)) <
                keptHitShare)
                nulls.push_back(&(*matched)[t]);
        if (!nulls.empty()) {
            const std::vector<double> matchedScores = nullConservedScores(table, width, nulls);
            double threshold = 0.0;
            const double statistic = enrichment(realScores, matchedScores, threshold);
            if (statistic < candidate.statistic) {
                candidate.statistic = statistic;
                candidate.threshold = threshold;
            }
        }
    }
    candidate.hits.clear();
    candidate.genesWithHits = 0;
    for (int g = 0; g < genes; ++g) {
        if (!(realScores[g] >= candidate.threshold)) continue;
        ++candidate.genesWithHits;
        for (const Site& site : realBest[g])
            if (site.score >= candidate.threshold) candidate.hits.push_back(site);
    }
    candidate.lowComplexity =
        isLowComplexity(candidate.columns) || hasRepetitiveSites(candidate, family);
}
