// Branch lengths of the ladder tree from pairwise alignments of the orthologous sequences.
#include "treeEstimate.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <thread>

namespace {

// Scores that break even at 40 % identity, so that stretches of about half identity
// (distant species) still align end to end instead of breaking into their best pieces,
// which would make the species look closer than they are; random sequence, at a quarter
// to a third identity, loses. Gaps cost enough that their placement buys few matches:
// with cheap gaps, unrelated A/T-rich sequences align at nearly half identity.
constexpr int matchScore = 3;
constexpr int mismatchScore = -2;
constexpr int gapOpen = 14;
constexpr int gapExtend = 3;
constexpr int unreachable = -(1 << 28);
// Sequences longer than this are aligned over this many bases next to the gene: the
// band then stays a few megabytes, and the distances do not need more.
constexpr std::size_t longestAligned = 4000;
// A pair of species compared over fewer columns gives no distance worth fitting.
constexpr long long fewestColumns = 200;

// Trace codes: bits 0-1 where the best score came from, bit 2 a gap in a extended, bit
// 3 a gap in b extended.
constexpr unsigned char fromStop = 0, fromDiagonal = 1, fromGapA = 2, fromGapB = 3;
constexpr unsigned char extendsGapA = 4, extendsGapB = 8;

int internalNodes(int speciesCount) { return speciesCount - 1; }
int leafNode(int s, int speciesCount) { return speciesCount - 1 + s; }
int branchCount(int speciesCount) { return 2 * speciesCount - 2; }

// The branches (k - 1 for the branch into node k) from node k up to the root.
std::vector<int> branchesToRoot(int k, int speciesCount) {
    std::vector<int> branches;
    while (k != 0) {
        branches.push_back(k - 1);
        k = parentNode(k, speciesCount);
    }
    return branches;
}

// 1 for every branch on the path between the leaves of species s and t.
std::vector<int> pathBranches(int s, int t, int speciesCount) {
    std::vector<int> on(std::size_t(branchCount(speciesCount)), 0);
    for (int b : branchesToRoot(leafNode(s, speciesCount), speciesCount))
        on[b] ^= 1;
    for (int b : branchesToRoot(leafNode(t, speciesCount), speciesCount))
        on[b] ^= 1;
    return on;
}

// The unrooted tree's edges as fitted variables: the root's two branches (into node 1
// and into the last leaf) are variable 0, every other branch its own index.
int variableOfBranch(int b, int speciesCount) {
    return b == 0 || b == branchCount(speciesCount) - 1 ? 0 : b;
}
int variableCount(int speciesCount) { return branchCount(speciesCount) - 1; }

// Solves the n x n system in place by Gaussian elimination with partial pivoting; false
// when it is singular.
bool solveSmall(std::vector<double>& matrix, std::vector<double>& rhs, int n) {
    for (int col = 0; col < n; ++col) {
        int pivot = col;
        for (int row = col + 1; row < n; ++row)
            if (std::fabs(matrix[row * n + col]) > std::fabs(matrix[pivot * n + col])) pivot = row;
        if (std::fabs(matrix[pivot * n + col]) < 1e-12) return false;
        if (pivot != col) {
            for (int k = 0; k < n; ++k)
                std::swap(matrix[col * n + k], matrix[pivot * n + k]);
            std::swap(rhs[col], rhs[pivot]);
        }
        for (int row = col + 1; row < n; ++row) {
            const double factor = matrix[row * n + col] / matrix[col * n + col];
            for (int k = col; k < n; ++k)
                matrix[row * n + k] -= factor * matrix[col * n + k];
            rhs[row] -= factor * rhs[col];
        }
    }
    for (int row = n - 1; row >= 0; --row) {
        double value = rhs[row];
        for (int k = row + 1; k < n; ++k)
            value -= matrix[row * n + k] * rhs[k];
        rhs[row] = value / matrix[row * n + row];
    }
    return true;
}

std::string lengthText(double length) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3g", length);
    return text;
}

std::string speciesName(int s, const std::vector<std::string>& names) {
    if (s < int(names.size()) && !names[s].empty()) return names[s];
    return "species " + std::to_string(s);
}

// The edge a fitted variable stands for, in words.
std::string edgeName(int v, int speciesCount, const std::vector<std::string>& names) {
    if (v == 0)
        return speciesCount == 2 ? "the branch between " + speciesName(0, names) + " and " +
                                       speciesName(1, names) + " (both root branches together)"
                                 : "the two branches at the root together";
    const int k = v + 1;
    if (k >= internalNodes(speciesCount))
        return "the branch to " + speciesName(k - internalNodes(speciesCount), names);
    std::string below;
    for (int s = 0; s < speciesCount; ++s) {
        const std::vector<int> up = branchesToRoot(leafNode(s, speciesCount), speciesCount);
        if (std::find(up.begin(), up.end(), k - 1) != up.end())
            below += (below.empty() ? "" : ", ") + speciesName(s, names);
    }
    return "the inner branch above " + below;
}

// Per fitted variable: the edge's length in `lengths`.
std::vector<double> edgeLengths(const std::vector<double>& lengths, int speciesCount) {
    std::vector<double> edges(std::size_t(variableCount(speciesCount)), 0.0);
    for (int b = 0; b < branchCount(speciesCount); ++b)
        edges[variableOfBranch(b, speciesCount)] += lengths[b];
    return edges;
}

} // namespace

AlignmentCounts alignLocally(const std::string& a, const std::string& b, int band, bool atStart,
                             AlignmentScratch& scratch) {
    // Only the part next to the gene takes part.
    const std::size_t n = std::min(a.size(), longestAligned);
    const std::size_t m = std::min(b.size(), longestAligned);
    const char* x = atStart ? a.data() : a.data() + (a.size() - n);
    const char* y = atStart ? b.data() : b.data() + (b.size() - m);
    AlignmentCounts counts;
    if (n == 0 || m == 0) return counts;
    const int width = 2 * band + 1;
    // Cell (i, c) of the band holds row i (1-based, base x[i-1]) and column
    // j = i - shift + c - band, so that diagonal c = band ends both sequences together
    // (or starts them together).
    const long long shift = atStart ? 0 : (long long)n - (long long)m;
    scratch.scores.assign(std::size_t(width) * 4, 0);
    scratch.trace.resize(n * std::size_t(width));
    int* previousH = scratch.scores.data();
    int* currentH = previousH + width;
    int* previousF = currentH + width;
    int* currentF = previousF + width;
    std::fill(previousF, previousF + width, unreachable);
    int best = 0;
    std::size_t bestI = 0;
    int bestC = 0;
    for (std::size_t i = 1; i <= n; ++i) {
        const int letterX = baseCode(x[i - 1]);
        unsigned char* trace = scratch.trace.data() + (i - 1) * std::size_t(width);
        int gapA = unreachable; // E: a gap in a, running along the row
        for (int c = 0; c < width; ++c) {
            const long long j = (long long)i - shift + c - band;
            if (j < 1 || j > (long long)m) {
                currentH[c] = 0;
                currentF[c] = unreachable;
                gapA = unreachable;
                trace[c] = fromStop;
                continue;
            }
            unsigned char code = 0;
            // Gap in a: from the cell to the left (c - 1) on this row.
            const int leftH = c > 0 ? currentH[c - 1] : unreachable;
            const int openA = leftH - gapOpen - gapExtend;
            const int extendA = gapA - gapExtend;
            if (extendA > openA) code |= extendsGapA;
            gapA = std::max(openA, extendA);
            // Gap in b: from the cell above (c + 1) on the previous row.
            const int aboveH = c + 1 < width ? previousH[c + 1] : unreachable;
            const int aboveF = c + 1 < width ? previousF[c + 1] : unreachable;
            const int openB = aboveH - gapOpen - gapExtend;
            const int extendB = aboveF - gapExtend;
            if (extendB > openB) code |= extendsGapB;
            const int gapB = std::max(openB, extendB);
            currentF[c] = gapB;
            const int letterY = baseCode(y[j - 1]);
            const int match = letterX < 0 || letterY < 0 ? 0
                              : letterX == letterY       ? matchScore
                                                         : mismatchScore;
            const int diagonal = (i > 1 ? previousH[c] : 0) + match;
            int h = diagonal;
            unsigned char from = fromDiagonal;
            if (gapA > h) {
                h = gapA;
                from = fromGapA;
            }
            if (gapB > h) {
                h = gapB;
                from = fromGapB;
            }
            if (h <= 0) {
                h = 0;
                from = fromStop;
            }
            currentH[c] = h;
            trace[c] = code | from;
            if (h > best) {
                best = h;
                bestI = i;
                bestC = c;
            }
        }
        std::swap(previousH, currentH);
        std::swap(previousF, currentF);
    }
    counts.score = best;
    if (best == 0) return counts;
    // Back from the best cell; each state knows which move brought it there.
    std::size_t i = bestI;
    int c = bestC;
    int state = fromDiagonal; // in H
    while (i >= 1) {
        const unsigned char code = scratch.trace[(i - 1) * std::size_t(width) + c];
        if (state == fromDiagonal) {
            const unsigned char from = code & 3;
            if (from == fromStop) break;
            if (from == fromDiagonal) {
                const long long j = (long long)i - shift + c - band;
                const int letterX = baseCode(x[i - 1]);
                const int letterY = baseCode(y[j - 1]);
                if (letterX >= 0 && letterY >= 0) {
                    if (letterX == letterY)
                        ++counts.same;
                    else
                        ++counts.different;
                }
                --i;
                if (j == 1) break;
                continue;
            }
            state = from;
            continue;
        }
        if (state == fromGapA) {
            state = (code & extendsGapA) ? fromGapA : fromDiagonal;
            --c;
        } else {
            state = (code & extendsGapB) ? fromGapB : fromDiagonal;
            --i;
            ++c;
        }
    }
    return counts;
}

double f81Distance(double differentShare, const Column& background) {
    double squares = 0.0;
    for (int b = 0; b < 4; ++b)
        squares += background[b] * background[b];
    const double scale = 1.0 - squares;
    if (differentShare <= 0.0) return 0.0;
    const double left = 1.0 - differentShare / scale;
    if (left <= 0.0) return saturatedDistance;
    return std::min(saturatedDistance, -scale * std::log(left));
}

double f81Share(double t, const Column& background) {
    double squares = 0.0;
    for (int b = 0; b < 4; ++b)
        squares += background[b] * background[b];
    const double scale = 1.0 - squares;
    return scale * (1.0 - std::exp(-t / scale));
}

int speciesPairCount(int speciesCount) { return speciesCount * (speciesCount - 1) / 2; }

void speciesOfPair(int p, int speciesCount, int& first, int& second) {
    first = second = 0;
    for (first = 0; first < speciesCount; ++first)
        for (second = first + 1; second < speciesCount; ++second)
            if (p-- == 0) return;
}

std::vector<double> pathLengths(const std::vector<double>& branchLengths, int speciesCount) {
    std::vector<double> lengths;
    for (int p = 0; p < speciesPairCount(speciesCount); ++p) {
        int s, t;
        speciesOfPair(p, speciesCount, s, t);
        const std::vector<int> on = pathBranches(s, t, speciesCount);
        double length = 0.0;
        for (int b = 0; b < branchCount(speciesCount); ++b)
            if (on[b]) length += branchLengths[b];
        lengths.push_back(length);
    }
    return lengths;
}

std::vector<double> fitLadderTree(const std::vector<double>& distances, int speciesCount) {
    const int pairs = speciesPairCount(speciesCount);
    const int variables = variableCount(speciesCount);
    std::vector<double> design(std::size_t(pairs) * variables, 0.0);
    for (int p = 0; p < pairs; ++p) {
        int s, t;
        speciesOfPair(p, speciesCount, s, t);
        const std::vector<int> on = pathBranches(s, t, speciesCount);
        for (int b = 0; b < branchCount(speciesCount); ++b)
            if (on[b]) design[std::size_t(p) * variables + variableOfBranch(b, speciesCount)] = 1.0;
    }
    // Non-negative least squares by trying every set of edges held at zero: at most 5
    // edges, so 32 small systems, and the optimum is the best feasible one among them.
    std::vector<double> bestEdges(std::size_t(variables), 0.0);
    double bestResidual = 0.0;
    for (int p = 0; p < pairs; ++p)
        bestResidual += distances[p] * distances[p];
    for (int free = 1; free < (1 << variables); ++free) {
        std::vector<int> index;
        for (int v = 0; v < variables; ++v)
            if (free & (1 << v)) index.push_back(v);
        const int n = int(index.size());
        std::vector<double> normal(std::size_t(n) * n, 0.0), rhs(std::size_t(n), 0.0);
        for (int p = 0; p < pairs; ++p)
            for (int r = 0; r < n; ++r) {
                const double a = design[std::size_t(p) * variables + index[r]];
                rhs[r] += a * distances[p];
                for (int q = 0; q < n; ++q)
                    normal[std::size_t(r) * n + q] +=
                        a * design[std::size_t(p) * variables + index[q]];
            }
        if (!solveSmall(normal, rhs, n)) continue;
        bool feasible = true;
        std::vector<double> edges(std::size_t(variables), 0.0);
        for (int r = 0; r < n; ++r) {
            if (rhs[r] < -1e-12) feasible = false;
            edges[index[r]] = std::max(0.0, rhs[r]);
        }
        if (!feasible) continue;
        double residual = 0.0;
        for (int p = 0; p < pairs; ++p) {
            double fitted = 0.0;
            for (int v = 0; v < variables; ++v)
                fitted += design[std::size_t(p) * variables + v] * edges[v];
            residual += (distances[p] - fitted) * (distances[p] - fitted);
        }
        if (residual < bestResidual - 1e-15) {
            bestResidual = residual;
            bestEdges = edges;
        }
    }

    std::vector<double> lengths(std::size_t(branchCount(speciesCount)), 0.0);
    for (int b = 1; b + 1 < branchCount(speciesCount); ++b)
        lengths[b] = bestEdges[b];
    // The root edge split so that node 1's leaves lie, on average, as deep below the root
    // as the last leaf, which hangs from the root alone.
    double meanDepth = 0.0;
    int below = 0;
    for (int s = 0; s < speciesCount; ++s) {
        const std::vector<int> up = branchesToRoot(leafNode(s, speciesCount), speciesCount);
        if (up.back() != 0) continue; // not under node 1
        double depth = 0.0;
        for (int b : up)
            if (b != 0) depth += lengths[b];
        meanDepth += depth;
        ++below;
    }
    meanDepth /= double(below);
    const double rootEdge = bestEdges[0];
    const double intoNode1 = std::clamp((rootEdge - meanDepth) / 2.0, 0.0, rootEdge);
    lengths[0] = intoNode1;
    lengths[branchCount(speciesCount) - 1] = rootEdge - intoNode1;
    return lengths;
}

TreeEstimate estimateTree(const Family& family, const Column& background, int threads) {
    TreeEstimate estimate;
    const int speciesCount = family.speciesCount;
    estimate.speciesCount = speciesCount;
    estimate.background = background;
    const int pairs = speciesPairCount(speciesCount);
    const int genes = int(family.seqs.size());
    const int used = std::min(genes, estimateGenes);
    estimate.genesUsed = used;
    std::vector<long long> same(std::size_t(pairs), 0), different(std::size_t(pairs), 0);
    estimate.genesAligned.assign(std::size_t(pairs), 0);
    // Each pair of species is aligned alone, `threads` pairs at a time; the counts are
    // whole numbers, so the estimate does not depend on the thread count.
    constexpr int band = 100;
    auto alignPair = [&](int p) {
        AlignmentScratch scratch;
        int s, t;
        speciesOfPair(p, speciesCount, s, t);
        for (int u = 0; u < used; ++u) {
            const int g = int((long long)u * genes / used);
            const AlignmentCounts counts = alignLocally(family.seqs[g][s], family.seqs[g][t], band,
                                                        family.geneAtStart, scratch);
            if (counts.score < fewestAlignmentScore) continue;
            same[p] += counts.same;
            different[p] += counts.different;
            ++estimate.genesAligned[p];
        }
    };
    std::vector<std::thread> workers;
    const int running = std::max(1, std::min(threads, pairs));
    for (int w = 0; w < running; ++w)
        workers.emplace_back([&, w] {
            for (int p = w; p < pairs; p += running)
                alignPair(p);
        });
    for (std::thread& worker : workers)
        worker.join();
    for (int p = 0; p < pairs; ++p) {
        const long long columns = same[p] + different[p];
        estimate.columns.push_back(columns);
        int s, t;
        speciesOfPair(p, speciesCount, s, t);
        if (columns < fewestColumns) {
            estimate.problem = "species " + std::to_string(s) + " and " + std::to_string(t) +
                               " share only " + std::to_string(columns) +
                               " alignable bases (at least " + std::to_string(fewestColumns) +
                               " are needed)";
            return estimate;
        }
        estimate.distances.push_back(
            f81Distance(double(different[p]) / double(columns), background));
    }
    estimate.branchLengths = fitLadderTree(estimate.distances, speciesCount);
    estimate.ok = true;
    return estimate;
}

std::vector<double> parameterBranchLengths(const TreeParameters& tree) {
    const int speciesCount = tree.speciesCount;
    std::vector<double> lengths;
    for (int k = 1; k <= branchCount(speciesCount); ++k) {
        const double* matrix = backgroundMatrix(tree, k);
        const int parent = parentNode(k, speciesCount);
        Column frequencies;
        for (int b = 0; b < 4; ++b)
            frequencies[b] = tree.values[std::size_t(4 * parent + b)];
        double changed = 0.0;
        for (int b = 0; b < 4; ++b)
            changed += frequencies[b] * (1.0 - matrix[b * 4 + b]);
        lengths.push_back(f81Distance(changed, frequencies));
    }
    return lengths;
}

std::vector<std::string> treeDisagreements(const std::vector<double>& given,
                                           const std::vector<double>& estimated, int speciesCount,
                                           double factor,
                                           const std::vector<std::string>& speciesNames) {
    const std::vector<double> a = edgeLengths(given, speciesCount);
    const std::vector<double> b = edgeLengths(estimated, speciesCount);
    std::vector<std::string> lines;
    for (int v = 0; v < variableCount(speciesCount); ++v) {
        const double x = std::max(a[v], lengthFloor);
        const double y = std::max(b[v], lengthFloor);
        const double ratio = std::max(x, y) / std::min(x, y);
        if (!(ratio > factor)) continue;
        char times[32];
        std::snprintf(times, sizeof times, "%.1fx", ratio);
        lines.push_back(edgeName(v, speciesCount, speciesNames) + ": " + lengthText(a[v]) +
                        " in the given tree, about " + lengthText(b[v]) + " from the sequences (" +
                        times + (a[v] > b[v] ? " longer" : " shorter") + ")");
    }
    return lines;
}

std::string branchLengthsText(const std::vector<double>& lengths) {
    std::string text;
    for (std::size_t i = 0; i < lengths.size(); ++i) {
        char number[32];
        std::snprintf(number, sizeof number, "%.4g", lengths[i]);
        text += (i ? "," : "") + std::string(number);
    }
    return text;
}

std::string treeEstimateText(const TreeEstimate& estimate,
                             const std::vector<std::string>& speciesNames) {
    std::string text = "branch lengths " + branchLengthsText(estimate.branchLengths) +
                       " (substitutions per site, as --branch-lengths takes them) from";
    for (int p = 0; p < speciesPairCount(estimate.speciesCount); ++p) {
        int s, t;
        speciesOfPair(p, estimate.speciesCount, s, t);
        char numbers[160];
        std::snprintf(numbers, sizeof numbers, " %s-%s %.3g (%lld bases of %d genes)",
                      speciesName(s, speciesNames).c_str(), speciesName(t, speciesNames).c_str(),
                      estimate.distances[p], estimate.columns[p], estimate.genesAligned[p]);
        text += (p ? "," : "") + std::string(numbers);
    }
    char frequencies[96];
    std::snprintf(frequencies, sizeof frequencies,
                  "; background A %.3f C %.3f G %.3f T %.3f from the sequences",
                  estimate.background[0], estimate.background[1], estimate.background[2],
                  estimate.background[3]);
    return text + frequencies;
}
