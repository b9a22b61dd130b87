// Copies of one motif merged into its best member.
#include <algorithm>
#include <cmath>
#include <numeric>

#include "discover.h"

namespace {

// Copies must overlap this much of the shorter matrix to count as the same motif.
constexpr double overlapShare = 0.6;
constexpr int shortestOverlap = 4;
constexpr double sameMatrix = 0.7; // centred correlation of the overlapping columns
constexpr double sameSites = 0.5;  // share of the smaller hit set overlapping the other

std::vector<Column> reversed(const std::vector<Column>& columns) {
    Motif motif;
    motif.columns = columns;
    return reverseComplement(motif).columns;
}

double correlationAt(const std::vector<Column>& a, const std::vector<Column>& b, int shift,
                     int& overlap) {
    // Column i of a faces column i - shift of b.
    double ab = 0.0, aa = 0.0, bb = 0.0;
    overlap = 0;
    for (int i = 0; i < int(a.size()); ++i) {
        const int j = i - shift;
        if (j < 0 || j >= int(b.size())) continue;
        ++overlap;
        for (int base = 0; base < 4; ++base) {
            const double x = a[i][base] - 0.25;
            const double y = b[j][base] - 0.25;
            ab += x * y;
            aa += x * x;
            bb += y * y;
        }
    }
    if (aa <= 0.0 || bb <= 0.0) return 0.0;
    return ab / std::sqrt(aa * bb);
}

} // namespace

double matrixSimilarity(const std::vector<Column>& a, const std::vector<Column>& b) {
    const int shorter = int(std::min(a.size(), b.size()));
    const int needed = std::max(shortestOverlap, int(std::ceil(overlapShare * shorter)));
    double best = -1.0;
    const std::vector<Column> back = reversed(b);
    for (const std::vector<Column>* other : {&b, &back})
        for (int shift = -int(other->size()) + 1; shift < int(a.size()); ++shift) {
            int overlap = 0;
            const double r = correlationAt(a, *other, shift, overlap);
            if (overlap >= needed) best = std::max(best, r);
        }
    return best;
}

double sharedSites(const Candidate& a, const Candidate& b, int widthA, int widthB) {
    const Candidate& small = a.hits.size() <= b.hits.size() ? a : b;
    const Candidate& large = &small == &a ? b : a;
    const int smallWidth = &small == &a ? widthA : widthB;
    const int largeWidth = &small == &a ? widthB : widthA;
    if (small.hits.empty()) return 0.0;
    std::size_t shared = 0;
    for (const Site& x : small.hits)
        for (const Site& y : large.hits)
            if (x.gene == y.gene && x.species == y.species && x.start < y.start + largeWidth &&
                y.start < x.start + smallWidth) {
                ++shared;
                break;
            }
    return double(shared) / double(small.hits.size());
}

std::vector<std::size_t> mergeCandidates(std::vector<Candidate>& candidates) {
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < candidates.size(); ++i)
        if (!candidates[i].lowComplexity && candidates[i].genesWithHits > 0) order.push_back(i);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
        const Candidate& a = candidates[x];
        const Candidate& b = candidates[y];
        if (a.evalue != b.evalue) return a.evalue < b.evalue;
        return a.statistic > b.statistic;
    });
    std::vector<std::size_t> representatives;
    for (std::size_t i : order) {
        Candidate& candidate = candidates[i];
        bool merged = false;
        for (std::size_t r : representatives) {
            Candidate& best = candidates[r];
            if (matrixSimilarity(best.columns, candidate.columns) >= sameMatrix ||
                sharedSites(best, candidate, int(best.columns.size()),
                            int(candidate.columns.size())) >= sameSites) {
                best.members.push_back(i);
                merged = true;
                break;
            }
        }
        if (merged) continue;
        candidate.members.assign(1, i);
        representatives.push_back(i);
    }
    return representatives;
}
