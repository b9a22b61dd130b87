// Alignment of queries with targets and the p-values of the alignment scores.
#include "compare.h"
#include "options.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

// Finds the best alignment of each query with each target and gives its score a p-value.
// compareAll standardises the target columns into one shared pool, builds a QueryNull per target
// and per query orientation, and lets alignOneWay update a single Match for both orientations
// before the corrections are applied. The nulls grow as they are asked, and those of the targets
// serve one query after another. selectMatches then filters and sorts the rows, and matchTable
// prints them by looking up their indexes in the same motif lists.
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
    // Past the flat test the length is at least 0.002, so the division is never by zero. For {0.7,
    // 0.1, 0.1, 0.1} the mean is 0.25, the squares add up to 0.27, and the result is about {0.87,
    // -0.29, -0.29, -0.29}.
    const double length = std::sqrt(squares);
    for (double& value : centred)
        value /= length;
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

// Tallies, for each motif column, how often each whole-step score occurs against the pool. Four
// pool columns scoring 100, 100, -33 and -33 give the values {-33, 100} with probabilities {0.5,
// 0.5}. The pool must not be empty once pvalue is called, since extendRow reads the first value of
// a term.
QueryNull::QueryNull(const std::vector<Column>& motif, const std::vector<Column>& pool)
    : terms_(motif.size()), rows_(motif.size()) {
    std::vector<long> counts(2 * scoreSteps + 1);
    for (std::size_t i = 0; i < motif.size(); ++i) {
        const Column column = standardised(motif[i]);
        std::fill(counts.begin(), counts.end(), 0);
        for (const Column& other : pool)
            ++counts[std::size_t(standardisedScoreSteps(column, other) + scoreSteps)];
        // Going upwards leaves the values sorted, so extendRow can take front() as the lowest
        // score and back() as the highest.
        for (int value = -scoreSteps; value <= scoreSteps; ++value)
            if (counts[std::size_t(value + scoreSteps)] > 0) {
                terms_[i].values.push_back(value);
                terms_[i].probabilities.push_back(double(counts[std::size_t(value + scoreSteps)]) /
                                                  double(pool.size()));
            }
    }
}

// Convolves one more column at a time into the row's mass and stores a tail table after each.
// Starting from {1.0} at sum 0, a term {-33, 100} at 0.5 each gives 134 slots with 0.5 in the
// first and the last, and lowest becomes -33. first + count must stay within the motif's width.
void QueryNull::extendRow(int first, int count) {
    Row& row = rows_[std::size_t(first)];
    // A new or forgotten row starts as the sum of no columns, which is 0 with certainty.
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
        // The new mass replaces the old one, so only its growth is added; the tail tables all stay
        // and are counted in full below.
        kept_ += next.size() - row.mass.size();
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
        kept_ += tail.tail.size();
        row.tails.push_back(std::move(tail));
    }
}

// The terms stay, so a later pvalue call rebuilds the same tables from the first column on.
void QueryNull::forget() {
    for (Row& row : rows_)
        row = Row();
    kept_ = 0;
}

// count must be at least 1, as the table for count columns sits at count - 1. A shorter range than
// one already asked for is read without new work.
double QueryNull::pvalue(int first, int count, long steps) {
    if (int(rows_[std::size_t(first)].tails.size()) < count) extendRow(first, count);
    const Tail& tail = rows_[std::size_t(first)].tails[std::size_t(count - 1)];
    const long index = steps - tail.lowest;
    // The lowest possible sum or less is reached with certainty, and a sum beyond the last slot
    // cannot occur.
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

// The best alignment of one orientation of the query with one target.
// `query` and `target` hold standardised columns.
void alignOneWay(const std::vector<Column>& query, QueryNull& null,
                 const std::vector<Column>& target, bool reverse, int minOverlap, Match& best) {
    const int queryWidth = int(query.size());
    const int targetWidth = int(target.size());
    // With a query of 8 columns, a target of 6 and a minimum of 5, the offsets run from -3 to 1,
    // and both ends overlap by exactly 5 columns.
    const int least = std::min({minOverlap, queryWidth, targetWidth});
    for (int offset = -(queryWidth - least); offset <= targetWidth - least; ++offset) {
        const int first = std::max(0, -offset);
        const int end = std::min(queryWidth, targetWidth - offset);
        long steps = 0;
        for (int i = first; i < end; ++i)
            steps += standardisedScoreSteps(query[std::size_t(i)], target[std::size_t(i + offset)]);
        const double p = null.pvalue(first, end - first, steps);
        // Counts over both orientations and later serves as the number of tries. The test for 1
        // below takes the first alignment even when its p-value is 1, so overlap is set before
        // compareAll looks up the target's side.
        ++best.alignments;
        // Ties keep the first alignment: forward strand, then the leftmost offset.
        if (p < best.bestPvalue || best.alignments == 1) {
            best.bestPvalue = p;
            best.offset = offset;
            best.reverse = reverse;
            best.overlap = end - first;
            best.steps = steps;
        }
    }
}

} // namespace

std::vector<Match> compareAll(const std::vector<Motif>& queries, const std::vector<Motif>& targets,
                              const CompareOptions& options) {
    std::vector<std::vector<Column>> standardisedTargets;
    std::vector<Column> pool;
    for (const Motif& target : targets) {
        standardisedTargets.emplace_back();
        for (const Column& column : target.columns)
            standardisedTargets.back().push_back(standardised(column));
        pool.insert(pool.end(), standardisedTargets.back().begin(),
                    standardisedTargets.back().end());
    }
    // The other side's null: each target's columns facing columns drawn from the pool.
    std::vector<QueryNull> targetNulls;
    for (const Motif& target : targets)
        targetNulls.emplace_back(target.columns, pool);
    std::vector<Match> matches;
    for (std::size_t q = 0; q < queries.size(); ++q) {
        const std::vector<Column>& forward = queries[q].columns;
        const std::vector<Column> backward = reverseComplement(queries[q]).columns;
        std::vector<Column> forwardColumns;
        std::vector<Column> backwardColumns;
        for (std::size_t i = 0; i < forward.size(); ++i) {
            forwardColumns.push_back(standardised(forward[i]));
            backwardColumns.push_back(standardised(backward[i]));
        }
        // Takes the plain columns, because the constructor standardises them itself.
        QueryNull forwardNull(forward, pool);
        QueryNull backwardNull(backward, pool);
        const std::size_t firstOfQuery = matches.size();
        std::vector<double> pvalues;
        for (std::size_t t = 0; t < targets.size(); ++t) {
            Match match;
            match.query = q;
            match.target = t;
            // Both calls share one match, so the reverse orientation replaces the forward one only
            // with a strictly smaller p-value.
            alignOneWay(forwardColumns, forwardNull, standardisedTargets[t], false,
                        options.minOverlap, match);
            alignOneWay(backwardColumns, backwardNull, standardisedTargets[t], true,
                        options.minOverlap, match);
            // The same score from the target's side: its overlapping columns facing a
            // random query. The larger p-value stands, so that neither a common column
            // type in the targets nor a rare one makes a match look better than it is.
            const int firstTarget = std::max(0, match.offset);
            // alignOneWay left the query's p-value in bestPvalue; it has to be copied before the
            // larger of the two overwrites it.
            match.queryPvalue = match.bestPvalue;
            match.targetPvalue = targetNulls[t].pvalue(firstTarget, match.overlap, match.steps);
            match.bestPvalue = std::max(match.queryPvalue, match.targetPvalue);
            match.score = double(match.steps) / scoreSteps;
            match.pvalue = correctedForTries(match.bestPvalue, match.alignments);
            // An expected count, so it may exceed 1: a p-value of 0.02 among 200 targets gives 4.
            match.evalue = match.pvalue * double(targets.size());
            pvalues.push_back(match.pvalue);
            matches.push_back(match);
        }
        // Checked after a whole query, so the total can pass the limit while one is running. The
        // query's own nulls are not counted, as they end with this round of the loop.
        std::size_t kept = 0;
        for (const QueryNull& null : targetNulls)
            kept += null.keptValues();
        if (kept > keptTargetValues)
            for (QueryNull& null : targetNulls)
                null.forget();
        const std::vector<double> qvalues = benjaminiHochberg(pvalues);
        for (std::size_t t = 0; t < targets.size(); ++t)
            matches[firstOfQuery + t].qvalue = qvalues[t];
    }
    return matches;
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
