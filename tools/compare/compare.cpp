// Alignment of queries with targets and the p-values of the alignment scores.
#include "compare.h"
#include "options.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

double columnSimilarity(const Column& x, const Column& y) {
    double meanX = 0;
    double meanY = 0;
    for (int b = 0; b < 4; ++b) {
        meanX += x[b] / 4;
        meanY += y[b] / 4;
    }
    double xy = 0;
    double xx = 0;
    double yy = 0;
    for (int b = 0; b < 4; ++b) {
        xy += (x[b] - meanX) * (y[b] - meanY);
        xx += (x[b] - meanX) * (x[b] - meanX);
        yy += (y[b] - meanY) * (y[b] - meanY);
    }
    // Variance over the four bases against the flat threshold on the deviation.
    const double flat = 4 * flatColumnDeviation * flatColumnDeviation;
    if (xx < flat || yy < flat) return 0;
    return std::clamp(xy / std::sqrt(xx * yy), -1.0, 1.0);
}

int columnScoreSteps(const Column& x, const Column& y) {
    return int(std::lround(columnSimilarity(x, y) * scoreSteps));
}

QueryNull::QueryNull(const std::vector<Column>& query, const std::vector<const Column*>& pool)
    : terms_(query.size()), rows_(query.size()) {
    for (std::size_t i = 0; i < query.size(); ++i) {
        std::map<int, long> counts;
        for (const Column* column : pool)
            ++counts[columnScoreSteps(query[i], *column)];
        for (const auto& [value, count] : counts) {
            terms_[i].values.push_back(value);
            terms_[i].probabilities.push_back(double(count) / double(pool.size()));
        }
    }
}

void QueryNull::makeRow(int first) {
    std::vector<Tail>& row = rows_[std::size_t(first)];
    std::vector<double> mass = {1.0};
    long lowest = 0;
    std::vector<double> next;
    for (std::size_t i = std::size_t(first); i < terms_.size(); ++i) {
        const Term& term = terms_[i];
        const int low = term.values.front();
        const int span = term.values.back() - low;
        next.assign(mass.size() + std::size_t(span), 0.0);
        for (std::size_t t = 0; t < term.values.size(); ++t) {
            const std::size_t shift = std::size_t(term.values[t] - low);
            const double p = term.probabilities[t];
            for (std::size_t k = 0; k < mass.size(); ++k)
                next[k + shift] += mass[k] * p;
        }
        mass.swap(next);
        lowest += low;
        Tail tail;
        tail.lowest = lowest;
        tail.tail.resize(mass.size());
        double sum = 0;
        // From the top down, so the smallest tails keep their precision.
        for (std::size_t k = mass.size(); k-- > 0;) {
            sum += mass[k];
            tail.tail[k] = std::min(sum, 1.0);
        }
        row.push_back(std::move(tail));
    }
}

double QueryNull::pvalue(int first, int count, long steps) {
    if (rows_[std::size_t(first)].empty()) makeRow(first);
    const Tail& tail = rows_[std::size_t(first)][std::size_t(count - 1)];
    const long index = steps - tail.lowest;
    if (index <= 0) return 1;
    if (index >= long(tail.tail.size())) return 0;
    return tail.tail[std::size_t(index)];
}

double correctedForTries(double pvalue, int tries) {
    if (pvalue >= 1) return 1;
    if (pvalue <= 0) return 0;
    return std::min(1.0, -std::expm1(double(tries) * std::log1p(-pvalue)));
}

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
void alignOneWay(const std::vector<Column>& query, QueryNull& null, const Motif& target,
                 bool reverse, int minOverlap, Match& best) {
    const int queryWidth = int(query.size());
    const int targetWidth = int(target.columns.size());
    const int least = std::min({minOverlap, queryWidth, targetWidth});
    for (int offset = -(queryWidth - least); offset <= targetWidth - least; ++offset) {
        const int first = std::max(0, -offset);
        const int end = std::min(queryWidth, targetWidth - offset);
        long steps = 0;
        for (int i = first; i < end; ++i)
            steps +=
                columnScoreSteps(query[std::size_t(i)], target.columns[std::size_t(i + offset)]);
        const double p = null.pvalue(first, end - first, steps);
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
    std::vector<const Column*> pool;
    for (const Motif& target : targets)
        for (const Column& column : target.columns)
            pool.push_back(&column);
    // The other side's null: each target's columns facing columns drawn from the pool.
    std::vector<QueryNull> targetNulls;
    for (const Motif& target : targets)
        targetNulls.emplace_back(target.columns, pool);
    std::vector<Match> matches;
    for (std::size_t q = 0; q < queries.size(); ++q) {
        const std::vector<Column>& forward = queries[q].columns;
        const std::vector<Column> backward = reverseComplement(queries[q]).columns;
        QueryNull forwardNull(forward, pool);
        QueryNull backwardNull(backward, pool);
        const std::size_t firstOfQuery = matches.size();
        std::vector<double> pvalues;
        for (std::size_t t = 0; t < targets.size(); ++t) {
            Match match;
            match.query = q;
            match.target = t;
            alignOneWay(forward, forwardNull, targets[t], false, options.minOverlap, match);
            alignOneWay(backward, backwardNull, targets[t], true, options.minOverlap, match);
            // The same score from the target's side: its overlapping columns facing a
            // random query. The larger p-value stands, so that neither a common column
            // type in the targets nor a rare one makes a match look better than it is.
            const int firstTarget = std::max(0, match.offset);
            match.queryPvalue = match.bestPvalue;
            match.targetPvalue = targetNulls[t].pvalue(firstTarget, match.overlap, match.steps);
            match.bestPvalue = std::max(match.queryPvalue, match.targetPvalue);
            match.score = double(match.steps) / scoreSteps;
            match.pvalue = correctedForTries(match.bestPvalue, match.alignments);
            match.evalue = match.pvalue * double(targets.size());
            pvalues.push_back(match.pvalue);
            matches.push_back(match);
        }
        const std::vector<double> qvalues = benjaminiHochberg(pvalues);
        for (std::size_t t = 0; t < targets.size(); ++t)
            matches[firstOfQuery + t].qvalue = qvalues[t];
    }
    return matches;
}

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
        if (k == 0 || kept[k].query != kept[k - 1].query) taken = 0;
        if (taken++ < options.best) best.push_back(kept[k]);
    }
    return best;
}

namespace {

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
