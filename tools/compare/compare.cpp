// Alignment of queries with targets and the p-values of the alignment scores.
#include "compare.h"
#include "options.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

double columnBits(const Column& x) {
    double bits = 2;
    for (int b = 0; b < 4; ++b)
        if (x[b] > 0) bits += x[b] * std::log2(x[b]);
    return std::max(0.0, bits);
}

double columnWeight(const Column& x) { return std::min(1.0, columnBits(x) / fullWeightBits); }

Column standardised(const Column& x) {
    double mean = 0;
    for (int b = 0; b < 4; ++b)
        mean += x[b] / 4;
    Column centred;
    double squares = 0;
    for (int b = 0; b < 4; ++b) {
        centred[b] = x[b] - mean;
        squares += centred[b] * centred[b];
    }
    // The variance over the four bases against the flat threshold on the deviation.
    if (squares < 4 * flatColumnDeviation * flatColumnDeviation) return {0, 0, 0, 0};
    const double scale = std::sqrt(columnWeight(x) / squares);
    for (double& value : centred)
        value *= scale;
    return centred;
}

double standardisedSimilarity(const Column& x, const Column& y) {
    const double dot = x[0] * y[0] + x[1] * y[1] + x[2] * y[2] + x[3] * y[3];
    // Rounding can push the product just past 1. The clamp keeps the steps within
    // -scoreSteps..scoreSteps, and QueryNull's constructor indexes its counts by that range.
    return std::clamp(dot, -1.0, 1.0);
}

int standardisedScoreSteps(const Column& x, const Column& y) {
    return int(std::lround(standardisedSimilarity(x, y) * scoreSteps));
}

double columnSimilarity(const Column& x, const Column& y) {
    return standardisedSimilarity(standardised(x), standardised(y));
}

int columnScoreSteps(const Column& x, const Column& y) {
    return standardisedScoreSteps(standardised(x), standardised(y));
}

QueryNull::QueryNull(const std::vector<Column>& motif, const std::vector<Column>& pool,
                     std::size_t* used)
    : terms_(motif.size()), rows_(motif.size()), used_(used) {
    std::vector<long> counts(2 * scoreSteps + 1);
    for (std::size_t i = 0; i < motif.size(); ++i) {
        const Column column = standardised(motif[i]);
        std::fill(counts.begin(), counts.end(), 0);
        for (const Column& other : pool)
            ++counts[std::size_t(standardisedScoreSteps(column, other) + scoreSteps)];
        for (int value = -scoreSteps; value <= scoreSteps; ++value)
            if (counts[std::size_t(value + scoreSteps)] > 0) {
                terms_[i].values.push_back(value);
                terms_[i].probabilities.push_back(double(counts[std::size_t(value + scoreSteps)]) /
                                                  double(pool.size()));
            }
    }
}

std::vector<Column> nullPool(const std::vector<std::vector<Column>>& standardisedTargets) {
    std::size_t columns = 0;
    for (const std::vector<Column>& target : standardisedTargets)
        columns += target.size();
    const std::size_t kept = std::min(columns, maxPoolColumns);
    std::vector<Column> pool;
    pool.reserve(kept);
    // Column k of the collection is taken when it is the first at or past k' * columns /
    // kept for some k' (all of them when the collection is small enough).
    std::size_t k = 0;
    for (const std::vector<Column>& target : standardisedTargets)
        for (const Column& column : target) {
            if (pool.size() < kept && k * kept >= pool.size() * columns) pool.push_back(column);
            ++k;
        }
    return pool;
}

void QueryNull::extendRow(int first, int count) {
    Row& row = rows_[std::size_t(first)];
    if (row.tails.empty() && row.mass.empty()) row.mass = {1.0};
    std::vector<double> next;
    while (int(row.tails.size()) < count) {
        const Term& term = terms_[std::size_t(first) + row.tails.size()];
        const int low = term.values.front();
        const int span = term.values.back() - low;
        next.assign(row.mass.size() + std::size_t(span), 0.0);
        for (std::size_t t = 0; t < term.values.size(); ++t) {
            const std::size_t shift = std::size_t(term.values[t] - low);
            const double p = term.probabilities[t];
            for (std::size_t k = 0; k < row.mass.size(); ++k)
                next[k + shift] += row.mass[k] * p;
        }
        keep(next.size() - row.mass.size());
        row.mass.swap(next);
        row.lowest += low;
        Tail tail;
        tail.lowest = row.lowest;
        tail.tail.resize(row.mass.size());
        double sum = 0;
        // From the top down, so the smallest tails keep their precision.
        for (std::size_t k = row.mass.size(); k-- > 0;) {
            sum += row.mass[k];
            tail.tail[k] = std::min(sum, 1.0);
        }
        keep(tail.tail.size());
        row.tails.push_back(std::move(tail));
    }
}

void QueryNull::keep(std::size_t values) {
    kept_ += values;
    if (used_ != nullptr) *used_ += values;
}

void QueryNull::forget() {
    for (Row& row : rows_)
        row = Row();
    if (used_ != nullptr) *used_ -= kept_;
    kept_ = 0;
}

double QueryNull::pvalue(int first, int count, long steps) {
    if (int(rows_[std::size_t(first)].tails.size()) < count) {
        if ((used_ != nullptr ? *used_ : kept_) > keptNullValues) forget();
        extendRow(first, count);
    }
    const Tail& tail = rows_[std::size_t(first)].tails[std::size_t(count - 1)];
    const long index = steps - tail.lowest;
    if (index <= 0) return 1;
    if (index >= long(tail.tail.size())) return 0;
    return tail.tail[std::size_t(index)];
}

// The ends are answered first because log1p(-1) is minus infinity. A p-value of 0.001 over 20
// tries becomes about 0.0198.
double correctedForTries(double pvalue, int tries) {
    if (pvalue >= 1) return 1;
    if (pvalue <= 0) return 0;
    return std::min(1.0, -std::expm1(double(tries) * std::log1p(-pvalue)));
}

// Walks from the largest p-value down, keeping the smallest p * n / rank so far, so q-values never
// fall as p-values rise. For {0.01, 0.04, 0.03} the steps give 0.04, then 0.045 held at 0.04, then
// 0.03, which returns {0.03, 0.04, 0.04}.
std::vector<double> benjaminiHochberg(const std::vector<double>& pvalues) {
    const std::size_t n = pvalues.size();
    std::vector<std::size_t> order(n);
    for (std::size_t k = 0; k < n; ++k)
        order[k] = k;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t x, std::size_t y) { return pvalues[x] < pvalues[y]; });
    std::vector<double> q(n, 1.0);
    double running = 1.0;
    for (std::size_t rank = n; rank-- > 0;) {
        const double value = pvalues[order[rank]] * double(n) / double(rank + 1);
        running = std::min(running, value);
        q[order[rank]] = std::min(running, 1.0);
    }
    return q;
}

namespace {

// The best alignment of one orientation of the query with one target: the smallest
// mean of the two tails. `query` and `target` hold standardised columns.
void alignOneWay(const std::vector<Column>& query, QueryNull& queryNull,
                 const std::vector<Column>& target, QueryNull& targetNull, bool reverse,
                 int minOverlap, Match& best) {
    const int queryWidth = int(query.size());
    const int targetWidth = int(target.size());
    const int least = std::min({minOverlap, queryWidth, targetWidth});
    for (int offset = -(queryWidth - least); offset <= targetWidth - least; ++offset) {
        const int first = std::max(0, -offset);
        const int end = std::min(queryWidth, targetWidth - offset);
        long steps = 0;
        for (int i = first; i < end; ++i)
            steps += standardisedScoreSteps(query[std::size_t(i)], target[std::size_t(i + offset)]);
        const double queryPvalue = queryNull.pvalue(first, end - first, steps);
        ++best.alignments;
        // The mean is at least half the query's tail: past that, the target's tail (the
        // costly one, a dynamic program per target) cannot make this alignment the best.
        if (best.alignments > 1 && queryPvalue / 2 >= best.bestPvalue) continue;
        const double targetPvalue = targetNull.pvalue(first + offset, end - first, steps);
        const double p = (queryPvalue + targetPvalue) / 2;
        // Ties keep the first alignment: forward strand, then the leftmost offset.
        if (p < best.bestPvalue || best.alignments == 1) {
            best.bestPvalue = p;
            best.queryPvalue = queryPvalue;
            best.targetPvalue = targetPvalue;
            best.offset = offset;
            best.reverse = reverse;
            best.overlap = end - first;
            best.steps = steps;
        }
    }
}

} // namespace

namespace {

// Every pair's best alignment with its p- and E-value (q-value left at 1), handed to
// `take` as it is found: target by target within each pass of queries.
template <typename Take>
void compareEachPair(const std::vector<Motif>& queries, const std::vector<Motif>& targets,
                     const CompareOptions& options, Take&& take) {
    std::vector<std::vector<Column>> standardisedTargets(targets.size());
    for (std::size_t t = 0; t < targets.size(); ++t)
        for (const Column& column : targets[t].columns)
            standardisedTargets[t].push_back(standardised(column));
    const std::vector<Column> pool = nullPool(standardisedTargets);
    // The queries' nulls live for one pass over the targets, each target's for the queries
    // of one pass: memory stays bounded, and the targets cost time linear in their columns.
    struct QuerySide {
        std::vector<Column> forward;  // standardised, as given
        std::vector<Column> backward; // standardised, reverse-complemented
        QueryNull forwardNull;
        QueryNull backwardNull;
    };
    for (std::size_t firstQuery = 0; firstQuery < queries.size(); firstQuery += queriesPerPass) {
        std::size_t used = 0; // probabilities the nulls of this pass keep
        const std::size_t endQuery = std::min(queries.size(), firstQuery + queriesPerPass);
        std::vector<QuerySide> sides;
        sides.reserve(endQuery - firstQuery);
        for (std::size_t q = firstQuery; q < endQuery; ++q) {
            const std::vector<Column>& forward = queries[q].columns;
            const std::vector<Column> backward = reverseComplement(queries[q]).columns;
            QuerySide side{
                {}, {}, QueryNull(forward, pool, &used), QueryNull(backward, pool, &used)};
            for (std::size_t i = 0; i < forward.size(); ++i) {
                side.forward.push_back(standardised(forward[i]));
                side.backward.push_back(standardised(backward[i]));
            }
            sides.push_back(std::move(side));
        }
        for (std::size_t t = 0; t < targets.size(); ++t) {
            // The other side's null: the target's columns facing columns drawn from the pool.
            QueryNull targetNull(targets[t].columns, pool, &used);
            for (std::size_t q = firstQuery; q < endQuery; ++q) {
                QuerySide& side = sides[q - firstQuery];
                Match match;
                match.query = q;
                match.target = t;
                // Either side drawn at random with probability one half: the mean of the
                // two tails. The query's side alone cannot tell a query diluted towards
                // uniform from the real one; the target's side alone would let a column
                // type common among the targets make matches look better than they are.
                alignOneWay(side.forward, side.forwardNull, standardisedTargets[t], targetNull,
                            false, options.minOverlap, match);
                alignOneWay(side.backward, side.backwardNull, standardisedTargets[t], targetNull,
                            true, options.minOverlap, match);
                match.score = double(match.steps) / scoreSteps;
                match.pvalue = correctedForTries(match.bestPvalue, match.alignments);
                match.evalue = match.pvalue * double(targets.size());
                take(match);
            }
            targetNull.forget();
        }
    }
}

} // namespace

std::vector<Match> compareAll(const std::vector<Motif>& queries, const std::vector<Motif>& targets,
                              const CompareOptions& options) {
    std::vector<Match> matches(queries.size() * targets.size());
    compareEachPair(queries, targets, options, [&](const Match& match) {
        matches[match.query * targets.size() + match.target] = match;
    });
    std::vector<double> pvalues(targets.size());
    for (std::size_t q = 0; q < queries.size(); ++q) {
        for (std::size_t t = 0; t < targets.size(); ++t)
            pvalues[t] = matches[q * targets.size() + t].pvalue;
        const std::vector<double> qvalues = benjaminiHochberg(pvalues);
        for (std::size_t t = 0; t < targets.size(); ++t)
            matches[q * targets.size() + t].qvalue = qvalues[t];
    }
    return matches;
}

std::vector<Match> compareAndSelect(const std::vector<Motif>& queries,
                                    const std::vector<Motif>& targets,
                                    const CompareOptions& options) {
    // Every pair's p-value (for the q-values) but only the rows that can be printed.
    std::vector<double> allPvalues(queries.size() * targets.size());
    std::vector<Match> kept;
    compareEachPair(queries, targets, options, [&](const Match& match) {
        allPvalues[match.query * targets.size() + match.target] = match.pvalue;
        if (match.evalue <= options.maxEvalue) kept.push_back(match);
    });
    std::vector<Match> rows = selectMatches(std::move(kept), options);
    std::vector<double> pvalues(targets.size());
    std::vector<double> qvalues;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const std::size_t q = rows[r].query;
        if (r == 0 || q != rows[r - 1].query) {
            std::copy(allPvalues.begin() + std::ptrdiff_t(q * targets.size()),
                      allPvalues.begin() + std::ptrdiff_t((q + 1) * targets.size()),
                      pvalues.begin());
            qvalues = benjaminiHochberg(pvalues);
        }
        rows[r].qvalue = qvalues[rows[r].target];
    }
    return rows;
}

// The q-values were set over all of a query's targets beforehand, so dropping rows here does not
// change them.
std::vector<Match> selectMatches(std::vector<Match> matches, const CompareOptions& options) {
    std::vector<Match> kept;
    for (const Match& match : matches)
        if (match.evalue <= options.maxEvalue) kept.push_back(match);
    std::stable_sort(kept.begin(), kept.end(), [](const Match& x, const Match& y) {
        if (x.query != y.query) return x.query < y.query;
        if (x.pvalue != y.pvalue) return x.pvalue < y.pvalue;
        return x.target < y.target;
    });
    if (options.best <= 0) return kept;
    std::vector<Match> best;
    int taken = 0;
    for (std::size_t k = 0; k < kept.size(); ++k) {
        // The rows are sorted by query, so a change of query starts a new group and the count
        // begins again.
        if (k == 0 || kept[k].query != kept[k - 1].query) taken = 0;
        if (taken++ < options.best) best.push_back(kept[k]);
    }
    return best;
}

namespace {

// A tab inside a name would shift the following cells, so tabs become spaces first.
std::string field(const std::string& text) {
    std::string out = text;
    std::replace(out.begin(), out.end(), '\t', ' ');
    return tsvCell(out);
}

std::string number(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

} // namespace

// The matches must come from a compareAll call on these same lists, since they hold only indexes
// into them.
std::string matchTable(const std::vector<Match>& matches, const std::vector<Motif>& queries,
                       const std::vector<Motif>& targets) {
    std::string out = "query\ttarget\ttarget_name\toffset\tstrand\toverlap\tscore\tpvalue\tevalue"
                      "\tqvalue\tquery_consensus\ttarget_consensus\n";
    for (const Match& match : matches) {
        const Motif& query = queries[match.query];
        const Motif& target = targets[match.target];
        // The query's consensus as it was aligned.
        const std::string queryConsensus =
            consensus(match.reverse ? reverseComplement(query).columns : query.columns);
        out += field(query.id) + "\t" + field(target.id) + "\t" + field(target.name) + "\t" +
               std::to_string(match.offset) + "\t" + (match.reverse ? "-" : "+") + "\t" +
               std::to_string(match.overlap) + "\t" + number("%.2f", match.score) + "\t" +
               number("%.3g", match.pvalue) + "\t" + number("%.3g", match.evalue) + "\t" +
               number("%.3g", match.qvalue) + "\t" + queryConsensus + "\t" +
               consensus(target.columns) + "\n";
    }
    return out;
}
