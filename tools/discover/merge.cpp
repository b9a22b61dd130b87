// Copies of one motif merged into its best member.
#include <algorithm>
#include <cmath>
#include <numeric>

#include "discover.h"

namespace {

// Copies must overlap this share of the less informative matrix's information, and this
// many columns, to count as the same motif.
constexpr double overlapShare = 0.6;
constexpr int shortestOverlap = 4;
constexpr double sameMatrix = 0.7; // overlap correlation, scaled by the information it covers
constexpr double sameSites = 0.5;  // share of the smaller hit set overlapping the other
// Shared sites alone do not make two motifs one: a wide, vague motif overlaps the sites
// of many others. The matrices must also say something alike.
constexpr double alikeMatrix = 0.4;

// reverseComplement works on a Motif, so the columns travel through a temporary one.
std::vector<Column> reversed(const std::vector<Column>& columns) {
    Motif motif;
    motif.columns = columns;
    return reverseComplement(motif).columns;
}

// Information of a column as its squared departure from the uniform one, the weight the
// centred correlation gives it.
double spread(const Column& column) {
    double sum = 0.0;
    for (int base = 0; base < 4; ++base)
        sum += (column[base] - 0.25) * (column[base] - 0.25);
    return sum;
}

double correlationAt(const std::vector<Column>& a, const std::vector<Column>& b, int shift,
                     int& overlap, double& coveredA, double& coveredB) {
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
    coveredA = aa;
    coveredB = bb;
    if (aa <= 0.0 || bb <= 0.0) return 0.0;
    return ab / std::sqrt(aa * bb);
}

} // namespace

double matrixSimilarity(const std::vector<Column>& a, const std::vector<Column>& b) {
    // The correlation counts for the share of the less informative matrix's information
    // the overlap holds: a half-site inside a palindrome or dyad keeps all of it, while
    // five columns of seven alike at the edge of another motif are not that motif.
    const int needed = std::min(int(std::min(a.size(), b.size())), shortestOverlap);
    double totalA = 0.0, totalB = 0.0;
    for (const Column& column : a)
        totalA += spread(column);
    for (const Column& column : b)
        totalB += spread(column);
    const bool smallerIsA = totalA <= totalB;
    const double smaller = std::min(totalA, totalB);
    double best = -1.0;
    const std::vector<Column> back = reversed(b);
    for (const std::vector<Column>* other : {&b, &back})
        for (int shift = -int(other->size()) + 1; shift < int(a.size()); ++shift) {
            int overlap = 0;
            double coveredA = 0.0, coveredB = 0.0;
            const double r = correlationAt(a, *other, shift, overlap, coveredA, coveredB);
            const double covered = smallerIsA ? coveredA : coveredB;
            if (overlap < needed || covered < overlapShare * smaller) continue;
            best = std::max(best, r > 0.0 ? r * std::sqrt(covered / smaller) : r);
        }
    return best;
}

// Sites are half-open intervals in the same gene and species, so touching ends do not count as
// overlap. The strand is ignored. If 3 of the smaller set's 4 hits overlap one of the other's, the
// share is 0.75.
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
                // One overlap is enough; going on would count the same site twice and could push
                // the share above 1.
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
            const double similarity = matrixSimilarity(best.columns, candidate.columns);
            if (similarity >= sameMatrix ||
                (similarity >= alikeMatrix &&
                 sharedSites(best, candidate, int(best.columns.size()),
                             int(candidate.columns.size())) >= sameSites)) {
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
