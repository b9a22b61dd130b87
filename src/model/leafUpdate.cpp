// Leaf update of one gene: every leaf resampled from its sequence given its parent's
// word, the other genes' leave-one-out profiles and the background model.
//
// Every window is weighed with the likelihoods of the primitives, but from tables: the
// logarithm of each profile and matrix entry is taken once per call, sums of the first
// letters of a word come from prefix tables indexed by the letters' code, and the
// background terms, which no sweep changes, are kept per node for the run. The sums are
// formed term by term in the same order as the primitives form them, so every sum and
// every exponential is bit for bit the one the primitives give. Exponentials are taken
// only where a result needs them: the weight of the strand a window takes (once per
// word in a leaf for words of up to eight letters, which a code names in full), and
// the ratios that may be the largest. Which strand wins and which ratio is largest is
// decided in logarithms only when the two sides are far apart (1e-9 in the exponent,
// against a rounding error below 1e-12) and every term is well inside the range of
// doubles; anything closer, or out of range, is computed in full both ways.
#include <algorithm>
#include <array>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <limits>
#include <mutex>
#include <new>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "model/model.h"
#include "model/modelPrivate.h"
#include "model/windowDraw.h"

namespace {

constexpr char leafScratchMessage[] = "Space allocation problem #102\n";
constexpr double decisionMargin = 1e-9;
// Within this range exp() of a sum, and of the sums of two, is a normal double.
constexpr double safeExponent = 700.0;
// Prefix tables of the background terms cover at most this many first letters.
constexpr int backgroundPrefix = 6;
constexpr int callPrefixLimit = 6;
// Words of up to this many letters are named in full by a code, and their background
// products are tabled per node for the run.
constexpr int tabledWidth = 8;

bool inRange(double x) { return x > -safeExponent && x < safeExponent; }

// codes[p] = the code of sequence[p]: A C G T as 0 to 3, anything else 4. Sixteen
// letters at a time, by comparisons: each matching letter takes 4 down to its code.
void encodeLetters(const char* sequence, int length, unsigned char* codes) {
    using Letters = unsigned char __attribute__((vector_size(16)));
    const auto all = [](unsigned char x) { return Letters{} + x; };
    int p = 0;
    for (; p + 16 <= length; p += 16) {
        Letters v;
        std::memcpy(&v, sequence + p, sizeof v);
        // A comparison gives all ones where it holds; masked, that is how far to go down.
        const auto down = [&v, &all](unsigned char letter, unsigned char by) {
            return Letters(v == all(letter)) & all(by);
        };
        const Letters code = all(4) - down('A', 4) - down('C', 3) - down('G', 2) - down('T', 1);
        std::memcpy(codes + p, &code, sizeof code);
    }
    for (; p < length; ++p)
        codes[p] = static_cast<unsigned char>(encode(sequence[p]));
}

// Prefix sums: table[code of the first `letters` letters][k] is the sum of their terms
// term[k][j * 4 + b], added from 0.0 in position order. The K sums of a code sit side by
// side, since a window reads them together.
template <int K>
void buildPrefix(const double* const* term, int letters,
                 std::vector<std::array<double, K>>& table) {
    std::size_t size = 1;
    for (int j = 0; j < letters; ++j)
        size *= 4;
    growOrFail(table, size, leafScratchMessage);
    table[0].fill(0.0);
    std::size_t filled = 1;
    // Level j extends every code of j letters by one more letter at the end.
    for (int j = 0; j < letters; ++j) {
        // A copy of the level's terms, which the table's stores cannot touch.
        std::array<double, K> level[4];
        for (int b = 0; b < 4; ++b)
            for (int k = 0; k < K; ++k)
                level[b][k] = term[k][j * 4 + b];
        std::array<double, K>* entries = table.data();
        for (std::size_t c = filled; c-- > 0;) {
            const std::array<double, K> before = entries[c];
            for (int b = 3; b >= 0; --b)
                for (int k = 0; k < K; ++k)
                    entries[c * 4 + b][k] = before[k] + level[b][k];
        }
        filled *= 4;
    }
}

// Per-node tables of the two background terms, which depend only on the node's
// background row, the root's row and the node's background matrix, and so are kept
// for the run, one set per word width met.
struct NodeBackground {
    double key[24];
    bool ready = false;
    double logB[4]; // log background[node][b]
    double logG[4]; // log of sum_j matrix[j][b] * root[j], formed in logarithms
    std::vector<std::array<double, 2>> prefixBG[backgroundPrefix + 1]; // B sum, G sum
    std::vector<double> productBG[tabledWidth + 1]; // exp(B sum) * exp(G sum) by word code
};
std::vector<NodeBackground> nodeBackgrounds;

NodeBackground& backgroundFor(int k, const double* leafRow, const double* rootRow,
                              const double* matrix, int width) {
    if (int(nodeBackgrounds.size()) <= k) nodeBackgrounds.resize(std::size_t(k) + 1);
    NodeBackground& node = nodeBackgrounds[std::size_t(k)];
    double key[24];
    std::memcpy(key, leafRow, 4 * sizeof(double));
    std::memcpy(key + 4, rootRow, 4 * sizeof(double));
    std::memcpy(key + 8, matrix, 16 * sizeof(double));
    if (!node.ready || std::memcmp(key, node.key, sizeof key) != 0) {
        std::memcpy(node.key, key, sizeof key);
        node.ready = true;
        for (std::vector<std::array<double, 2>>& table : node.prefixBG)
            table.clear();
        for (std::vector<double>& table : node.productBG)
            table.clear();
        for (int b = 0; b < 4; ++b) {
            node.logB[b] = std::log(leafRow[b]);
            double position = 0.0;
            for (int j = 0; j < 4; ++j)
                position += std::exp(std::log(matrix[j * 4 + b]) + std::log(rootRow[j]));
            node.logG[b] = std::log(position);
        }
    }
    const int letters = std::min(width, backgroundPrefix);
    if (node.prefixBG[letters].empty()) {
        double termB[backgroundPrefix * 4];
        double termG[backgroundPrefix * 4];
        for (int j = 0; j < letters; ++j)
            for (int b = 0; b < 4; ++b) {
                termB[j * 4 + b] = node.logB[b];
                termG[j * 4 + b] = node.logG[b];
            }
        const double* terms[2] = {termB, termG};
        buildPrefix<2>(terms, letters, node.prefixBG[letters]);
    }
    if (width <= tabledWidth && node.productBG[width].empty()) {
        // The sums as a window's are added: the prefix, then the letters past it.
        const std::size_t size = std::size_t(1) << (2 * width);
        growOrFail(node.productBG[width], size, leafScratchMessage);
        const int shift = 2 * (width - letters);
        for (std::size_t c = 0; c < size; ++c) {
            double b = node.prefixBG[letters][c >> shift][0];
            double g = node.prefixBG[letters][c >> shift][1];
            for (int j = letters; j < width; ++j) {
                const std::size_t base = (c >> (2 * (width - 1 - j))) & 3;
                b += node.logB[base];
                g += node.logG[base];
            }
            node.productBG[width][c] = std::exp(b) * std::exp(g);
        }
    }
    return node;
}

// The logarithms of the entries of a leaf's two matrices, kept while the matrices stay
// the same: the motif matrices change only in the parameter step, the background ones
// never during a run.
struct MatrixLogs {
    double key[32];
    bool ready = false;
    double motif[16];
    double background[16];
};
std::vector<MatrixLogs> leafMatrixLogs;

const MatrixLogs& matrixLogsFor(int k, const double* motifMatrix, const double* backgroundMatrix) {
    if (int(leafMatrixLogs.size()) <= k) leafMatrixLogs.resize(std::size_t(k) + 1);
    MatrixLogs& logs = leafMatrixLogs[std::size_t(k)];
    if (logs.ready && std::memcmp(logs.key, motifMatrix, 16 * sizeof(double)) == 0 &&
        std::memcmp(logs.key + 16, backgroundMatrix, 16 * sizeof(double)) == 0)
        return logs;
    std::memcpy(logs.key, motifMatrix, 16 * sizeof(double));
    std::memcpy(logs.key + 16, backgroundMatrix, 16 * sizeof(double));
    logs.ready = true;
    for (int e = 0; e < 16; ++e) {
        logs.motif[e] = std::log(motifMatrix[e]);
        logs.background[e] = std::log(backgroundMatrix[e]);
    }
    return logs;
}

// The five log sums of one strand's word: M (profile), E (motif branch), B (leaf
// background), G (background ancestor), H (background branch).
struct StrandSums {
    double m, e, b, g, h;
};

// What one leaf call needs to weigh its windows.
struct LeafTables {
    int width;
    int callLetters;       // letters covered by the per-call prefix tables
    int backgroundLetters; // letters covered by the node's prefix tables
    const double* logM;    // width x 4
    const double* logE;
    const double* logH;
    const std::array<double, 3>* prefixMEH; // M, E and H sums of the first callLetters
    const std::array<double, 3>* termsMEH;  // logM, logE, logH side by side
    const NodeBackground* node;
    const std::array<double, 2>* prefixBG; // the node's B and G sums for this width
    const double* productBG;
    double presence;
    double logPresence;
    // Every word's terms are known to lie well inside the range of doubles, so no
    // window needs its own range test.
    bool allInRange;
};

// Smallest and largest sum over words of `width` letters of position terms.
void sumBounds(const double* term, bool positional, int width, double& low, double& high) {
    low = 0.0;
    high = 0.0;
    for (int j = 0; j < width; ++j) {
        const double* row = term + (positional ? j * 4 : 0);
        double rowLow = row[0];
        double rowHigh = row[0];
        for (int b = 1; b < 4; ++b) {
            rowLow = std::min(rowLow, row[b]);
            rowHigh = std::max(rowHigh, row[b]);
        }
        for (int b = 0; b < 4; ++b)
            if (!std::isfinite(row[b])) rowLow = -std::numeric_limits<double>::infinity();
        low += rowLow;
        high += rowHigh;
    }
}

// True when every strand word of the call is safely in range for both the weight and
// the ratio tests; 600 leaves room for the rounding of the bounds themselves.
bool everyWordInRange(const LeafTables& t) {
    double mLow, mHigh, eLow, eHigh, hLow, hHigh, bLow, bHigh, gLow, gHigh;
    sumBounds(t.logM, true, t.width, mLow, mHigh);
    sumBounds(t.logE, true, t.width, eLow, eHigh);
    sumBounds(t.logH, true, t.width, hLow, hHigh);
    sumBounds(t.node->logB, false, t.width, bLow, bHigh);
    sumBounds(t.node->logG, false, t.width, gLow, gHigh);
    const double limit = 600.0;
    auto within = [limit](double low, double high) { return low > -limit && high < limit; };
    return within(mLow, mHigh) && within(eLow, eHigh) && within(hLow, hHigh) &&
           within(bLow, bHigh) && within(gLow, gHigh) && within(mLow + eLow, mHigh + eHigh) &&
           within(bLow + gLow, bHigh + gHigh) &&
           within((mLow + eLow) - (bHigh + gHigh), (mHigh + eHigh) - (bLow + gLow)) &&
           within((mLow + eLow) - (bHigh + gHigh) + t.logPresence,
                  (mHigh + eHigh) - (bLow + gLow) + t.logPresence) &&
           within(hLow - gHigh, hHigh - gLow);
}

// Scratch kept for the run.
std::vector<double> leaveOneOut; // n blocks of width x 4
std::vector<double> logTerms;    // logM, logE, logH: 3 x width x 4
std::vector<std::array<double, 3>> prefixMEH, termsMEH;
std::vector<unsigned char> letterCodes;
std::vector<double> windowWeights;
std::vector<unsigned char> windowReverse;
std::vector<double> ratioLogs; // 2 per window: log H - log G of a ratio still in the running
std::vector<char> forwardWord, reverseWord;

// Sums of window i on one strand; `codes` holds the base code of every letter.
inline StrandSums sumsOf(const LeafTables& t, const unsigned char* c, int i, bool reverse,
                         std::size_t backgroundCode) {
    const int w = t.width;
    StrandSums s;
    const std::size_t callCode = backgroundCode >> (2 * (t.backgroundLetters - t.callLetters));
    s.m = t.prefixMEH[callCode][0];
    s.e = t.prefixMEH[callCode][1];
    s.h = t.prefixMEH[callCode][2];
    for (int j = t.callLetters; j < w; ++j) {
        const int b = reverse ? 3 - c[i + w - 1 - j] : c[i + j];
        s.m += t.logM[j * 4 + b];
        s.e += t.logE[j * 4 + b];
        s.h += t.logH[j * 4 + b];
    }
    s.b = t.prefixBG[backgroundCode][0];
    s.g = t.prefixBG[backgroundCode][1];
    for (int j = t.backgroundLetters; j < w; ++j) {
        const int b = reverse ? 3 - c[i + w - 1 - j] : c[i + j];
        s.b += t.node->logB[b];
        s.g += t.node->logG[b];
    }
    return s;
}

inline double productBGOf(const LeafTables& t, const StrandSums& s, std::size_t backgroundCode) {
    if (t.width <= backgroundPrefix) return t.productBG[backgroundCode];
    return std::exp(s.b) * std::exp(s.g);
}

// The weight and ratio exactly as the primitives give them.
void weighExactly(const LeafTables& t, const StrandSums& s, std::size_t backgroundCode,
                  double& weight, double& ratio) {
    const double bg = productBGOf(t, s, backgroundCode);
    if (bg != 0) {
        weight = ((std::exp(s.m) * std::exp(s.e)) / bg) * t.presence;
        ratio = std::exp(s.h) / std::exp(s.g);
    } else {
        weight = 0.0;
        ratio = 0.0;
    }
}

inline double weightOf(const LeafTables& t, const StrandSums& s, std::size_t backgroundCode) {
    const double bg = productBGOf(t, s, backgroundCode);
    if (bg == 0) return 0.0;
    return ((std::exp(s.m) * std::exp(s.e)) / bg) * t.presence;
}

bool weightInRange(const LeafTables& t, const StrandSums& s) {
    return inRange(s.m) && inRange(s.e) && inRange(s.b) && inRange(s.g) && inRange(s.m + s.e) &&
           inRange(s.b + s.g) && inRange((s.m + s.e) - (s.b + s.g)) &&
           inRange((s.m + s.e) - (s.b + s.g) + t.logPresence);
}

bool ratioInRange(const StrandSums& s) {
    return inRange(s.h) && inRange(s.g) && inRange(s.b) && inRange(s.b + s.g) && inRange(s.h - s.g);
}

// One letter from a normalised profile row. The bounds are not divided by their total,
// so a draw at or above the summed row (rounding, or a draw of exactly 1.0) gives T.
char drawLetterFromRow(const double* row) {
    static const char letters[4] = {'A', 'C', 'G', 'T'};
    const double u = uniformDraw();
    double before = 0.0;
    for (int b = 0; b < 4; ++b) {
        const double after = before + row[b];
        if (before <= u && u < after) return letters[b];
        before = after;
    }
    return 'T';
}

// Weight and ratio of one strand's word straight from the primitives, for calls whose
// parent word is not all bases (a case the tables do not cover).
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

// Fills weights[i] and reverse[i] for every window; returns the largest ratio.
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
        reverse[i] = reverseWeight > forwardWeight ? 1 : 0;
        weights[i] = reverse[i] ? reverseWeight : forwardWeight;
        if (forwardRatio > largestRatio) largestRatio = forwardRatio;
        if (reverseRatio > largestRatio) largestRatio = reverseRatio;
    }
    return largestRatio;
}

// The same from the tables.
double weighWindowsFromTables(const LeafTables& t, const unsigned char* c, int windows,
                              double* weights, unsigned char* reverse, double* ratioLog) {
    const int w = t.width;
    const int letters = t.backgroundLetters;
    const std::size_t mask = (std::size_t(1) << (2 * letters)) - 1;
    const int topShift = 2 * (letters - 1);
    const double notInRunning = -std::numeric_limits<double>::infinity();
    double largestRatio = 0.0;
    double largestLog = notInRunning;

    // Codes of the first `letters` letters of each strand's word, rolled along; a
    // window is weighed only once all of its letters are bases.
    int lastNonBase = -1;
    std::size_t forwardCode = 0;
    std::size_t reverseCode = 0;
    for (int p = 0; p < w - 1; ++p)
        if (c[p] == 4) lastNonBase = p;
    for (int p = 0; p < letters - 1; ++p)
        forwardCode = (forwardCode << 2) | (c[p] & 3);
    // The reverse word starts with the complement of the window's last letter.
    for (int p = w - letters; p < w - 1; ++p)
        reverseCode = (reverseCode >> 2) | (std::size_t(3 - (c[p] & 3)) << topShift);

    for (int i = 0; i < windows; ++i) {
        const int last = i + w - 1;
        if (c[last] == 4) lastNonBase = last;
        forwardCode = ((forwardCode << 2) | (c[i + letters - 1] & 3)) & mask;
        reverseCode = (reverseCode >> 2) | (std::size_t(3 - (c[last] & 3)) << topShift);
        ratioLog[2 * i] = notInRunning;
        ratioLog[2 * i + 1] = notInRunning;
        if (lastNonBase >= i) {
            // A non-base makes every likelihood 0: no weight, no ratio.
            weights[i] = 0.0;
            reverse[i] = 0;
            continue;
        }
        const StrandSums f = sumsOf(t, c, i, false, forwardCode);
        const StrandSums r = sumsOf(t, c, i, true, reverseCode);

        const bool forwardSafe = t.allInRange || weightInRange(t, f);
        const bool reverseSafe = t.allInRange || weightInRange(t, r);
        const double forwardLog = (f.m + f.e) - (f.b + f.g);
        const double reverseLog = (r.m + r.e) - (r.b + r.g);
        if (forwardSafe && reverseSafe && reverseLog > forwardLog + decisionMargin) {
            reverse[i] = 1;
            weights[i] = weightOf(t, r, reverseCode);
        } else if (forwardSafe && reverseSafe && forwardLog > reverseLog + decisionMargin) {
            reverse[i] = 0;
            weights[i] = weightOf(t, f, forwardCode);
        } else {
            const double forwardWeight = weightOf(t, f, forwardCode);
            const double reverseWeight = weightOf(t, r, reverseCode);
            reverse[i] = reverseWeight > forwardWeight ? 1 : 0;
            weights[i] = reverse[i] ? reverseWeight : forwardWeight;
        }

        // Ratios far below the largest cannot be it; the rest are computed below.
        const StrandSums* strand[2] = {&f, &r};
        const std::size_t code[2] = {forwardCode, reverseCode};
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
                std::size_t code = 0;
                for (int j = 0; j < letters; ++j) {
                    const int b = side ? 3 - c[i + w - 1 - j] : c[i + j];
                    code = (code << 2) | std::size_t(b);
                }
                const StrandSums s = sumsOf(t, c, i, side == 1, code);
                const double ratio = std::exp(s.h) / std::exp(s.g);
                if (ratio > largestRatio) largestRatio = ratio;
            }
    }
    return largestRatio;
}

// The common case of weighWindowsFromTables: every word of the call is known to be in
// range, so strands and ratios are compared in logarithms and only the taken strand's
// exponentials are formed. Both strands' sums are formed in full (they are cheap) so
// that the taken one is picked without a branch, and ratios that may be the largest are
// collected on the way instead of in a second pass. Windows are independent of each
// other, so a long sequence is weighed in ranges, one per thread, each with scratch of
// its own; what they leave is the same whatever the split.
struct Tie {
    int window;
    std::uint32_t reverseWord;
    double m, e;
};

struct RangeScratch {
    std::vector<int> candidates; // 2 * window + side
    double largestLog = 0.0;
    // For words of at most tabledWidth letters, which a code names in full: the
    // taken strand's word of every window of the range (or `settled`), its two sums,
    // the words met, and their weights, by code; a stamp other than the call's marks an
    // entry not yet met.
    std::vector<std::uint32_t> takenWord;
    std::vector<double> takenM, takenE;
    std::vector<int> firstWindow; // for each word met, the first window that took it
    std::vector<double> weightMemo;
    std::vector<unsigned> weightStamp;
    unsigned memoStamp = 0;
    // Windows close to a tie between the strands, with the reverse word and its sums.
    std::vector<Tie> ties;
};

// Everything a range's weighing will store, grown here, so that a range weighed on a
// worker thread allocates nothing: a failed allocation is then reported by the calling
// thread, as everywhere else, rather than in the middle of the workers.
void prepareRange(const LeafTables& t, std::size_t count, RangeScratch& scratch) {
    try {
        scratch.candidates.reserve(2 * count);
        if (t.width <= tabledWidth) {
            scratch.ties.reserve(count);
            const std::size_t words = (std::size_t(1) << (2 * t.width)) + 2;
            growOrFail(scratch.weightMemo, words, leafScratchMessage);
            growOrFail(scratch.weightStamp, words, leafScratchMessage);
            growOrFail(scratch.takenWord, count, leafScratchMessage);
            growOrFail(scratch.takenM, count, leafScratchMessage);
            growOrFail(scratch.takenE, count, leafScratchMessage);
            growOrFail(scratch.firstWindow, count, leafScratchMessage);
        }
    } catch (const std::bad_alloc&) {
        failWith("%s", leafScratchMessage);
    } catch (const std::length_error&) {
        failWith("%s", leafScratchMessage);
    }
}

// Sums of both strands' words of window i, each added in the primitives' order. The
// strands are kept apart, not in arrays indexed by strand, so that everything stays in
// registers. W and Tail, when not 0 and -1, are the width and the number of letters
// past the per-call prefix, known when the code names the whole word (the background
// sums are then complete).
template <int W = 0, int Tail = -1>
[[gnu::always_inline]] inline void
sumBothStrands(const LeafTables& t, const unsigned char* c, int i, std::size_t forwardCode,
               std::size_t reverseCode, int callShift, StrandSums& f, StrandSums& r,
               int backgroundShift = 0) {
    const int w = W > 0 ? W : t.width;
    if (Tail >= 0) callShift = 2 * Tail;
    const std::size_t forwardCall = forwardCode >> callShift;
    const std::size_t reverseCall = reverseCode >> callShift;
    const std::array<double, 3>& forwardCallSums = t.prefixMEH[forwardCall];
    const std::array<double, 3>& reverseCallSums = t.prefixMEH[reverseCall];
    const std::array<double, 2>& forwardBackground = t.prefixBG[forwardCode >> backgroundShift];
    const std::array<double, 2>& reverseBackground = t.prefixBG[reverseCode >> backgroundShift];
    f.m = forwardCallSums[0];
    r.m = reverseCallSums[0];
    f.e = forwardCallSums[1];
    r.e = reverseCallSums[1];
    f.h = forwardCallSums[2];
    r.h = reverseCallSums[2];
    f.b = forwardBackground[0];
    r.b = reverseBackground[0];
    f.g = forwardBackground[1];
    r.g = reverseBackground[1];
    const int tail = Tail >= 0 ? Tail : w - t.callLetters;
    for (int k = 0; k < tail; ++k) {
        const int j = w - tail + k;
        const std::array<double, 3>& forwardTerms = t.termsMEH[j * 4 + c[i + j]];
        const std::array<double, 3>& reverseTerms = t.termsMEH[j * 4 + 3 - c[i + w - 1 - j]];
        f.m += forwardTerms[0];
        r.m += reverseTerms[0];
        f.e += forwardTerms[1];
        r.e += reverseTerms[1];
        f.h += forwardTerms[2];
        r.h += reverseTerms[2];
    }
    if (Tail >= 0) return;
    for (int j = t.backgroundLetters; j < w; ++j) {
        const int fb = c[i + j];
        const int rb = 3 - c[i + w - 1 - j];
        f.b += t.node->logB[fb];
        r.b += t.node->logB[rb];
        f.g += t.node->logG[fb];
        r.g += t.node->logG[rb];
    }
}

// Both ratios of window i join the candidates when they may be the largest.
[[gnu::always_inline]] inline void noteRatios(const StrandSums& f, const StrandSums& r, int i,
                                              double& largestLog, std::vector<int>& candidates) {
    const double forward = f.h - f.g;
    if (forward >= largestLog - decisionMargin) {
        candidates.push_back(2 * i);
        largestLog = std::max(largestLog, forward);
    }
    const double backward = r.h - r.g;
    if (backward >= largestLog - decisionMargin) {
        candidates.push_back(2 * i + 1);
        largestLog = std::max(largestLog, backward);
    }
}

// log(weight) of the reverse strand less that of the given one, but for the presence,
// for comparisons only.
inline double strandDifference(const StrandSums& f, const StrandSums& r) {
    const double forwardLog = (f.m + f.e) - (f.b + f.g);
    const double reverseLog = (r.m + r.e) - (r.b + r.g);
    return reverseLog - forwardLog;
}

inline double tabledWeight(const LeafTables& t, double m, double e, std::size_t word) {
    const double bg = t.productBG[word];
    return bg != 0 ? ((std::exp(m) * std::exp(e)) / bg) * t.presence : 0.0;
}

// Words longer than the background tables: every taken strand's weight is formed here.
void weighRangeLong(const LeafTables& t, const unsigned char* c, int first, int end,
                    double* weights, unsigned char* reverse, RangeScratch& scratch) {
    const int w = t.width;
    const int letters = t.backgroundLetters;
    const std::size_t mask = (std::size_t(1) << (2 * letters)) - 1;
    const int topShift = 2 * (letters - 1);
    const int callShift = 2 * (letters - t.callLetters);
    double largestLog = -std::numeric_limits<double>::infinity();
    std::vector<int>& candidates = scratch.candidates;
    candidates.clear();

    int lastNonBase = -1;
    std::size_t forwardCode = 0;
    std::size_t reverseCode = 0;
    for (int p = first; p < first + w - 1; ++p)
        if (c[p] == 4) lastNonBase = p;
    for (int p = first; p < first + letters - 1; ++p)
        forwardCode = (forwardCode << 2) | (c[p] & 3);
    for (int p = first + w - letters; p < first + w - 1; ++p)
        reverseCode = (reverseCode >> 2) | (std::size_t(3 - (c[p] & 3)) << topShift);

    auto weightOf = [&t](double m, double e, double b, double g) {
        const double bg = std::exp(b) * std::exp(g);
        return bg != 0 ? ((std::exp(m) * std::exp(e)) / bg) * t.presence : 0.0;
    };
    for (int i = first; i < end; ++i) {
        const int last = i + w - 1;
        if (c[last] == 4) lastNonBase = last;
        forwardCode = ((forwardCode << 2) | (c[i + letters - 1] & 3)) & mask;
        reverseCode = (reverseCode >> 2) | (std::size_t(3 - (c[last] & 3)) << topShift);
        if (lastNonBase >= i) {
            weights[i] = 0.0;
            reverse[i] = 0;
            continue;
        }
        StrandSums f, r;
        sumBothStrands(t, c, i, forwardCode, reverseCode, callShift, f, r);
        noteRatios(f, r, i, largestLog, candidates);
        const double difference = strandDifference(f, r);
        if (std::fabs(difference) > decisionMargin) {
            const StrandSums& s = difference > 0 ? r : f;
            reverse[i] = difference > 0 ? 1 : 0;
            weights[i] = weightOf(s.m, s.e, s.b, s.g);
        } else {
            // Close to a tie (a palindrome, or a word whose reverse complement has the
            // same terms in another order): both weights decide, exactly.
            const double forwardWeight = weightOf(f.m, f.e, f.b, f.g);
            const double reverseWeight = weightOf(r.m, r.e, r.b, r.g);
            reverse[i] = reverseWeight > forwardWeight ? 1 : 0;
            weights[i] = reverse[i] ? reverseWeight : forwardWeight;
        }
    }
    scratch.largestLog = largestLog;
}

// Words that a code names in full: a word's weight depends on its code alone, so each
// word met is weighed once. The windows are passed over in steps that hold no branch
// that the data decide, since the strand taken and whether a word was met before are
// as good as random: the strands are chosen, the new words listed, weighed, and their
// weights handed out.
template <int W, int Tail>
void weighRangeTabled(const LeafTables& t, const unsigned char* c, int first, int end,
                      double* weights, unsigned char* reverse, RangeScratch& scratch) {
    const int w = W > 0 ? W : t.width;
    const std::size_t mask = (std::size_t(1) << (2 * w)) - 1;
    const int topShift = 2 * (w - 1);
    const int callShift = 2 * (w - t.callLetters);
    // Codes longer than the background prefix tables are cut to their length.
    const int backgroundShift = W > 0 ? 0 : 2 * (w - t.backgroundLetters);
    const std::uint32_t settled = std::uint32_t(mask + 1); // weight already in place
    const std::size_t count = std::size_t(end - first);
    double largestLog = -std::numeric_limits<double>::infinity();
    std::vector<int>& candidates = scratch.candidates;
    candidates.clear();
    std::vector<Tie>& ties = scratch.ties;
    ties.clear();

    prepareRange(t, count, scratch);
    if (++scratch.memoStamp == 0) {
        std::fill(scratch.weightStamp.begin(), scratch.weightStamp.end(), 0u);
        scratch.memoStamp = 1;
    }
    const unsigned stamp = scratch.memoStamp;
    double* weightMemo = scratch.weightMemo.data();
    unsigned* weightStamp = scratch.weightStamp.data();
    std::uint32_t* taken = scratch.takenWord.data() - first;
    double* takenM = scratch.takenM.data() - first;
    double* takenE = scratch.takenE.data() - first;
    weightStamp[settled] = stamp; // so that no settled window is listed as a new word

    int lastNonBase = -1;
    std::size_t forwardCode = 0;
    std::size_t reverseCode = 0;
    for (int p = first; p < first + w - 1; ++p)
        if (c[p] == 4) lastNonBase = p;
    for (int p = first; p < first + w - 1; ++p)
        forwardCode = (forwardCode << 2) | (c[p] & 3);
    for (int p = first; p < first + w - 1; ++p)
        reverseCode = (reverseCode >> 2) | (std::size_t(3 - (c[p] & 3)) << topShift);

    for (int i = first; i < end; ++i) {
        const int last = i + w - 1;
        if (c[last] == 4) lastNonBase = last;
        forwardCode = ((forwardCode << 2) | (c[last] & 3)) & mask;
        reverseCode = (reverseCode >> 2) | (std::size_t(3 - (c[last] & 3)) << topShift);
        if (lastNonBase >= i) {
            weights[i] = 0.0;
            reverse[i] = 0;
            taken[i] = settled;
            continue;
        }
        StrandSums f, r;
        sumBothStrands<W, Tail>(t, c, i, forwardCode, reverseCode, callShift, f, r,
                                backgroundShift);
        noteRatios(f, r, i, largestLog, candidates);
        const double difference = strandDifference(f, r);
        if (std::fabs(difference) > decisionMargin) {
            const bool backward = difference > 0;
            reverse[i] = backward ? 1 : 0;
            taken[i] = std::uint32_t(backward ? reverseCode : forwardCode);
            takenM[i] = backward ? r.m : f.m;
            takenE[i] = backward ? r.e : f.e;
        } else {
            // Close to a tie (a palindrome, or a word whose reverse complement has the
            // same terms in another order): both words' weights decide, exactly, once
            // they are known. The given strand's word goes with the others.
            taken[i] = std::uint32_t(forwardCode);
            takenM[i] = f.m;
            takenE[i] = f.e;
            ties.push_back({i, std::uint32_t(reverseCode), r.m, r.e});
        }
    }
    scratch.largestLog = largestLog;

    int* firstWindow = scratch.firstWindow.data();
    std::size_t met = 0;
    for (int i = first; i < end; ++i) {
        const std::uint32_t word = taken[i];
        firstWindow[met] = i;
        met += weightStamp[word] != stamp ? 1 : 0;
        weightStamp[word] = stamp;
    }
    for (std::size_t k = 0; k < met; ++k) {
        const int i = firstWindow[k];
        weightMemo[taken[i]] = tabledWeight(t, takenM[i], takenE[i], taken[i]);
    }
    for (const Tie& tie : ties)
        if (weightStamp[tie.reverseWord] != stamp) {
            weightStamp[tie.reverseWord] = stamp;
            weightMemo[tie.reverseWord] = tabledWeight(t, tie.m, tie.e, tie.reverseWord);
        }
    for (int i = first; i < end; ++i)
        if (taken[i] != settled) weights[i] = weightMemo[taken[i]];
    for (const Tie& tie : ties) {
        const double forwardWeight = weights[tie.window];
        const double reverseWeight = weightMemo[tie.reverseWord];
        reverse[tie.window] = reverseWeight > forwardWeight ? 1 : 0;
        weights[tie.window] = reverse[tie.window] ? reverseWeight : forwardWeight;
    }
}

void weighRangeInRange(const LeafTables& t, const unsigned char* c, int first, int end,
                       double* weights, unsigned char* reverse, RangeScratch& scratch) {
    if (t.width <= tabledWidth) {
        // The usual widths and tails (letters past the per-call prefix), unrolled.
        const int tail = t.width - t.callLetters;
        if (t.width == 6 && tail == 1)
            weighRangeTabled<6, 1>(t, c, first, end, weights, reverse, scratch);
        else if (t.width == 6 && tail == 2)
            weighRangeTabled<6, 2>(t, c, first, end, weights, reverse, scratch);
        else if (t.width == 5 && tail == 0)
            weighRangeTabled<5, 0>(t, c, first, end, weights, reverse, scratch);
        else if (t.width == 5 && tail == 1)
            weighRangeTabled<5, 1>(t, c, first, end, weights, reverse, scratch);
        else
            weighRangeTabled<0, -1>(t, c, first, end, weights, reverse, scratch);
    } else
        weighRangeLong(t, c, first, end, weights, reverse, scratch);
}

// The largest ratio among the candidates of every range, each taken exactly.
double largestCandidateRatio(const LeafTables& t, const unsigned char* c,
                             const RangeScratch* ranges, int rangeCount) {
    const int w = t.width;
    const int letters = t.backgroundLetters;
    double largestLog = -std::numeric_limits<double>::infinity();
    for (int r = 0; r < rangeCount; ++r)
        largestLog = std::max(largestLog, ranges[r].largestLog);
    double largestRatio = 0.0;
    const double threshold = largestLog - decisionMargin;
    for (int r = 0; r < rangeCount; ++r)
        for (const int candidate : ranges[r].candidates) {
            const int i = candidate / 2;
            const int side = candidate % 2;
            std::size_t code = 0;
            for (int j = 0; j < letters; ++j) {
                const int base = side ? 3 - c[i + w - 1 - j] : c[i + j];
                code = (code << 2) | std::size_t(base);
            }
            const StrandSums s = sumsOf(t, c, i, side == 1, code);
            if (!(s.h - s.g >= threshold)) continue;
            const double ratio = std::exp(s.h) / std::exp(s.g);
            if (ratio > largestRatio) largestRatio = ratio;
        }
    return largestRatio;
}

// Threads for the windows of one leaf: GESTREL_THREADS, else every core. A range is
// worth a thread only from this many windows on.
int windowThreads = 0;
int windowsPerThread = 4096;

int threadsToUse() {
    if (windowThreads == 0) {
        const char* setting = std::getenv("GESTREL_THREADS");
        const int asked = setting != nullptr ? std::atoi(setting) : 0;
        const unsigned cores = std::thread::hardware_concurrency();
        windowThreads = asked > 0 ? asked : (cores > 0 ? int(cores) : 1);
    }
    return windowThreads;
}

std::vector<RangeScratch> rangeScratch;

// Threads kept for the run: starting one for every long leaf would cost more than the
// leaf's windows take to weigh. run() hands out ranges 1 .. count-1 to the workers,
// weighs range 0 itself, then takes whatever ranges no worker has taken, so it finishes
// with or without workers. The pool is never destroyed: a run that stops early exits
// from whichever thread meets the problem, and the workers end with the process.
class RangeWorkers {
  public:
    void run(int count, const std::function<void(int)>& task) {
        startWorkers(count - 1);
        {
            const std::lock_guard<std::mutex> lock(mutex);
            current = &task;
            next = 1;
            total = count;
            unfinished = count - 1;
            ++generation;
        }
        wake.notify_all();
        task(0);
        std::unique_lock<std::mutex> lock(mutex);
        while (next < total) {
            const int r = next++;
            lock.unlock();
            task(r);
            lock.lock();
            --unfinished;
        }
        finished.wait(lock, [this] { return unfinished == 0; });
        current = nullptr;
    }

  private:
    void startWorkers(int wanted) {
        while (int(started) < wanted) {
            try {
                std::thread(&RangeWorkers::work, this).detach();
            } catch (const std::exception&) {
                return; // no more threads to be had: run() weighs the rest itself
            }
            ++started;
        }
    }

    void work() {
        std::unique_lock<std::mutex> lock(mutex);
        unsigned seen = generation;
        for (;;) {
            wake.wait(lock, [&] { return generation != seen && next < total; });
            seen = generation;
            while (next < total) {
                const int r = next++;
                const std::function<void(int)>& task = *current;
                lock.unlock();
                task(r);
                lock.lock();
                if (--unfinished == 0) finished.notify_one();
            }
        }
    }

    std::mutex mutex;
    std::condition_variable wake, finished;
    const std::function<void(int)>* current = nullptr;
    int next = 0, total = 0, unfinished = 0;
    unsigned generation = 0;
    unsigned started = 0;
};

RangeWorkers& rangeWorkers() {
    static RangeWorkers* const workers = new RangeWorkers;
    return *workers;
}

double weighWindowsInRange(const LeafTables& t, const unsigned char* c, int windows,
                           double* weights, unsigned char* reverse) {
    const int ranges = std::max(1, std::min(threadsToUse(), windows / windowsPerThread));
    if (int(rangeScratch.size()) < ranges) rangeScratch.resize(std::size_t(ranges));
    if (ranges == 1) {
        weighRangeInRange(t, c, 0, windows, weights, reverse, rangeScratch[0]);
        return largestCandidateRatio(t, c, rangeScratch.data(), 1);
    }
    // Range r holds the windows from rangeStart(r) up to rangeStart(r + 1).
    auto rangeStart = [windows, ranges](int r) { return int(std::int64_t(windows) * r / ranges); };
    for (int r = 0; r < ranges; ++r)
        prepareRange(t, std::size_t(rangeStart(r + 1) - rangeStart(r)),
                     rangeScratch[std::size_t(r)]);
    rangeWorkers().run(ranges, [&](int r) {
        weighRangeInRange(t, c, rangeStart(r), rangeStart(r + 1), weights, reverse,
                          rangeScratch[std::size_t(r)]);
    });
    return largestCandidateRatio(t, c, rangeScratch.data(), ranges);
}

LeafWeightsProbe leafWeightsProbe = nullptr;

} // namespace

void updateLeavesFromCounts(int g, const SequenceStore& sequences, const double* background,
                            int* present, int* positions, char* instances, int motifWidth,
                            const double* motifMatrices, const double* backgroundMatrices,
                            const double* presenceProb, char* flanks, int speciesCount,
                            const LetterCounts& counts) {
    const int nodeCount = 2 * speciesCount - 1;
    const int w = motifWidth;
    const std::size_t geneBase = std::size_t(g) * nodeCount;

    growOrFail(leaveOneOut, std::size_t(nodeCount) * std::max(w, wordSlot) * 4, leafScratchMessage);
    growOrFail(logTerms, std::size_t(3) * std::max(w, wordSlot) * 4, leafScratchMessage);
    double* profiles = leaveOneOut.data();

    for (int s = 0; s < speciesCount; ++s)
        present[geneBase + speciesCount - 1 + s] = 0;
    profileFromCounts(counts.letters.data(), nodeCount * w, profiles);

    // Empty ancestors still need a word for the leaves below them to evolve from.
    for (int k = 0; k < speciesCount - 1; ++k) {
        if (present[geneBase + k] != 0) continue;
        char* word = instances + (geneBase + k) * wordSlot;
        const double* block = profiles + std::size_t(k) * w * 4;
        for (int p = 0; p < w; ++p)
            word[p] = drawLetterFromRow(block + p * 4);
        word[w] = '\0';
    }

    const double* rootBackground = background;
    for (int s = 0; s < speciesCount; ++s) {
        const int k = speciesCount - 1 + s;
        const int q = parentOf(k, speciesCount);
        const char* parentWord = instances + (geneBase + q) * wordSlot;
        const char* sequence = sequences.of(g, s);
        const int length = sequences.lengthOf(g, s);
        const int windows = length - w + 1;
        if (windows <= 0) continue;

        growOrFail(windowWeights, std::size_t(windows) + 1, leafScratchMessage);
        growOrFail(windowReverse, std::size_t(windows), leafScratchMessage);
        double* weights = windowWeights.data();
        unsigned char* reverse = windowReverse.data();

        const double* leafProfile = profiles + std::size_t(k) * w * 4;
        const double* motifMatrix = motifMatrices + std::size_t(k - 1) * 16;
        const double* backgroundMatrix = backgroundMatrices + std::size_t(k - 1) * 16;
        const double* leafBackground = background + std::size_t(k) * 4;
        const double presence = presenceProb[k];

        bool parentAllBases = true;
        for (int j = 0; j < w; ++j)
            parentAllBases = parentAllBases && encode(parentWord[j]) < 4;

        double largestRatio;
        if (!parentAllBases) {
            largestRatio = weighWindowsDirectly(sequence, windows, w, parentWord, leafProfile,
                                                motifMatrix, leafBackground, rootBackground,
                                                backgroundMatrix, presence, weights, reverse);
        } else {
            growOrFail(ratioLogs, std::size_t(windows) * 2, leafScratchMessage);
            growOrFail(letterCodes, std::size_t(length), leafScratchMessage);
            const unsigned char* codes = letterCodes.data();
            encodeLetters(sequence, length, letterCodes.data());

            double* logM = logTerms.data();
            double* logE = logM + w * 4;
            double* logH = logE + w * 4;
            const MatrixLogs& matrixLogs = matrixLogsFor(k, motifMatrix, backgroundMatrix);
            for (int j = 0; j < w; ++j) {
                const int a = encode(parentWord[j]);
                for (int b = 0; b < 4; ++b) {
                    logM[j * 4 + b] = std::log(leafProfile[j * 4 + b]);
                    logE[j * 4 + b] = matrixLogs.motif[a * 4 + b];
                    logH[j * 4 + b] = matrixLogs.background[a * 4 + b];
                }
            }
            LeafTables t;
            t.width = w;
            t.node = &backgroundFor(k, leafBackground, rootBackground, backgroundMatrix, w);
            t.backgroundLetters = std::min(w, backgroundPrefix);
            t.prefixBG = t.node->prefixBG[t.backgroundLetters].data();
            t.productBG = w <= tabledWidth ? t.node->productBG[w].data() : nullptr;
            // A prefix table pays when the strands' words outnumber its entries.
            int callLetters = 0;
            while (callLetters < std::min(t.backgroundLetters, callPrefixLimit) &&
                   (std::size_t(1) << (2 * (callLetters + 1))) <= std::size_t(windows) * 2)
                ++callLetters;
            t.callLetters = callLetters;
            const double* callTerms[3] = {logM, logE, logH};
            buildPrefix<3>(callTerms, callLetters, prefixMEH);
            t.logM = logM;
            t.logE = logE;
            t.logH = logH;
            t.prefixMEH = prefixMEH.data();
            growOrFail(termsMEH, std::size_t(w) * 4, leafScratchMessage);
            for (int e = 0; e < w * 4; ++e)
                termsMEH[std::size_t(e)] = {logM[e], logE[e], logH[e]};
            t.termsMEH = termsMEH.data();
            t.presence = presence;
            t.logPresence = std::log(presence);
            t.allInRange = everyWordInRange(t);
            if (t.allInRange) {
                largestRatio = weighWindowsInRange(t, codes, windows, weights, reverse);
            } else {
                largestRatio =
                    weighWindowsFromTables(t, codes, windows, weights, reverse, ratioLogs.data());
            }
        }
        if (largestRatio == 0.0) continue;

        // The no-instance weight is not rescaled by the largest ratio. The divisions
        // are in loops of their own, where they run several at a time; the sums stay
        // in window order.
        divideEach(weights, windows, largestRatio, weights);
        double total = 0.0;
        for (int i = 0; i < windows; ++i)
            total += weights[i];
        total += 1 - presence;
        if (leafWeightsProbe != nullptr) leafWeightsProbe(weights, reverse, windows, total);

        const double u = uniformDraw();
        const int chosen = firstWindowAbove(weights, windows, total, u);
        if (chosen < 0) continue;

        const int i = chosen;
        char* flankPair = flanks + (geneBase + k) * 2;
        char* word = instances + (geneBase + k) * wordSlot;
        if (!reverse[i]) {
            positions[std::size_t(g) * speciesCount + s] = i + 1;
            flankPair[0] = i == 0 ? '-' : sequence[i - 1];
            flankPair[1] = i == windows - 1 ? '-' : sequence[i + w];
            std::memcpy(word, sequence + i, std::size_t(w));
        } else {
            positions[std::size_t(g) * speciesCount + s] = i - windows;
            flankPair[0] = i == windows - 1 ? '-' : complementary(sequence[i + w]);
            flankPair[1] = i == 0 ? '-' : complementary(sequence[i - 1]);
            for (int p = 0; p < w; ++p)
                word[p] = complementary(sequence[i + w - 1 - p]);
        }
        word[w] = '\0';
        present[geneBase + k] = 1;
    }
}

void setLeafWeightsProbe(LeafWeightsProbe probe) { leafWeightsProbe = probe; }

void setWindowThreads(int threads, int minimumWindowsPerThread) {
    windowThreads = threads;
    windowsPerThread = minimumWindowsPerThread;
}

void updateMotifInstanceAtLeaves(int geneCount, int g, const SequenceStore& sequences,
                                 const double* background, int* present, int* positions,
                                 char* instances, int motifWidth, const double* motifMatrices,
                                 const double* backgroundMatrices, const double* presenceProb,
                                 char* flanks, int speciesCount) {
    LetterCounts counts;
    countLetters(counts, instances, present, flanks, geneCount, speciesCount, motifWidth, g);
    updateLeavesFromCounts(g, sequences, background, present, positions, instances, motifWidth,
                           motifMatrices, backgroundMatrices, presenceProb, flanks, speciesCount,
                           counts);
}
