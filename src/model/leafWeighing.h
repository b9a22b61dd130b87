// Private to the leaf update: the tables a leaf's windows are weighed from and the
// paths that weigh them, shared by its files:
//   leafUpdate.cpp   the outer loop over species, the draw and the chosen window;
//   leafTables.cpp   the per-node and per-width tables (letter codes, prefix sums,
//                    background terms, matrix logarithms, range bounds);
//   leafWindows.cpp  the general paths: straight from the primitives, or from the
//                    tables with a range test per window;
//   leafRanges.cpp   the common path, every word in range: per-word memos for short
//                    words (with a table of every word when the windows are many for
//                    the width), long words, and long sequences weighed in ranges on
//                    threads.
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
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "model/modelPrivate.h"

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

inline bool inRange(double x) { return x > -safeExponent && x < safeExponent; }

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
            // Unrolled: the compiler keeps the loop otherwise, and this is per call.
#pragma GCC unroll 4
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
    // B sum + G sum, and the G sum, by word code: made only for widths whose calls weigh
    // from a table of every word (usesCodeTable).
    std::vector<double> sumBG[tabledWidth + 1];
    std::vector<double> sumG[tabledWidth + 1];
};
// The logarithms of the entries of a leaf's two matrices, kept while the matrices stay
// the same: the motif matrices change only in the parameter step, the background ones
// never during a run.
struct MatrixLogs {
    double key[32];
    bool ready = false;
    double motif[16];
    double background[16];
};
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
    const double* sumBG; // the node's, for this width, or null
    const double* sumG;
    double presence;
    double logPresence;
    // Every word's terms are known to lie well inside the range of doubles, so no
    // window needs its own range test.
    bool allInRange;
};

// The codes of the first `letters` letters of both strands' words, window after window
// (first letter most significant; the reverse word begins with the complement of the
// window's last letter), and whether the window holds a non-base, each rolled on from
// the window before. The codes of a window with a non-base mean nothing.
struct RollingCodes {
    int width;
    int letters;
    std::size_t mask;
    int topShift;
    int lastNonBase = -1;
    std::size_t forward = 0;
    std::size_t reverse = 0;

    // Ready to move on to window `first`: its first width - 1 letters are read.
    [[gnu::always_inline]] RollingCodes(const unsigned char* c, int first, int width, int letters)
        : width(width), letters(letters), mask((std::size_t(1) << (2 * letters)) - 1),
          topShift(2 * (letters - 1)) {
        for (int p = first; p < first + width - 1; ++p)
            if (c[p] == 4) lastNonBase = p;
        for (int p = first; p < first + letters - 1; ++p)
            forward = (forward << 2) | (c[p] & 3);
        for (int p = first + width - letters; p < first + width - 1; ++p)
            reverse = (reverse >> 2) | (std::size_t(3 - (c[p] & 3)) << topShift);
    }

    // Moves on to window i, the one after the last; true when its letters are all bases.
    [[gnu::always_inline]] bool advance(const unsigned char* c, int i) {
        const int last = i + width - 1;
        if (c[last] == 4) lastNonBase = last;
        forward = ((forward << 2) | (c[i + letters - 1] & 3)) & mask;
        reverse = (reverse >> 2) | (std::size_t(3 - (c[last] & 3)) << topShift);
        return lastNonBase < i;
    }
};

// The code of the first `letters` letters of window i's word on one strand (side 1:
// the reverse), as RollingCodes has it.
inline std::size_t strandCode(const unsigned char* c, int i, int width, int letters, int side) {
    std::size_t code = 0;
    for (int j = 0; j < letters; ++j) {
        const int b = side ? 3 - c[i + width - 1 - j] : c[i + j];
        code = (code << 2) | std::size_t(b);
    }
    return code;
}

// Weighing that takes the strand with the larger weight: reverse only when strictly
// heavier, so that a tie (a palindrome) stays on the given strand.
inline void takeHeavierStrand(double forwardWeight, double reverseWeight, double& weight,
                              unsigned char& reverse) {
    reverse = reverseWeight > forwardWeight ? 1 : 0;
    weight = reverse ? reverseWeight : forwardWeight;
}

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
inline void weighExactly(const LeafTables& t, const StrandSums& s, std::size_t backgroundCode,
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

inline bool weightInRange(const LeafTables& t, const StrandSums& s) {
    return inRange(s.m) && inRange(s.e) && inRange(s.b) && inRange(s.g) && inRange(s.m + s.e) &&
           inRange(s.b + s.g) && inRange((s.m + s.e) - (s.b + s.g)) &&
           inRange((s.m + s.e) - (s.b + s.g) + t.logPresence);
}

inline bool ratioInRange(const StrandSums& s) {
    return inRange(s.h) && inRange(s.g) && inRange(s.b) && inRange(s.b + s.g) && inRange(s.h - s.g);
}

// A range of windows is weighed from a table of every word of the width when the words
// are at most this many times its windows (an entry costs a fraction of what a window's
// sums cost) and the width at most codeTableWidth, which keeps the tables, per node and
// per range, at 256 KB or less.
constexpr std::size_t codesPerWindowForTable = 8;
constexpr int codeTableWidth = 7;
inline bool usesCodeTable(int width, std::size_t windows) {
    return width <= codeTableWidth &&
           (std::size_t(1) << (2 * width)) <= codesPerWindowForTable * windows;
}

// ---- Tables (leafTables.cpp) ------------------------------------------------------

// codes[p] = the code of sequence[p]: A C G T as 0 to 3, anything else 4. Sixteen
// letters at a time, by comparisons: each matching letter takes 4 down to its code.
void encodeLetters(const char* sequence, int length, unsigned char* codes);

// Node k's background tables for this width, made when first asked for and kept while
// the node's rows and matrix stay the same; with wordSums, also sumBG and sumG.
NodeBackground& backgroundFor(int k, const double* leafRow, const double* rootRow,
                              const double* matrix, int width, bool wordSums);

// Leaf node k's matrix logarithms, kept while its two matrices stay the same.
const MatrixLogs& matrixLogsFor(int k, const double* motifMatrix, const double* backgroundMatrix);

// True when every strand word of the call is safely in range for both the weight and
// the ratio tests.
bool everyWordInRange(const LeafTables& t);

// ---- Window paths ----------------------------------------------------------------
// Each fills weights[i] and reverse[i] for every window and returns the largest ratio.

// Straight from the primitives, for calls whose parent word is not all bases (a case
// the tables do not cover). leafWindows.cpp.
double weighWindowsDirectly(const char* sequence, int windows, int width, const char* parentWord,
                            const double* leafProfile, const double* motifMatrix,
                            const double* leafBackground, const double* rootBackground,
                            const double* backgroundMatrix, double presence, double* weights,
                            unsigned char* reverse);

// From the tables, each window's terms tested against the range of doubles; ratioLog
// holds 2 doubles per window. leafWindows.cpp.
double weighWindowsFromTables(const LeafTables& t, const unsigned char* c, int windows,
                              double* weights, unsigned char* reverse, double* ratioLog);

// From the tables when every word is in range (t.allInRange), a long sequence in
// ranges on several threads. leafRanges.cpp. When it sets `divided`, the weights are
// already divided by the largest ratio it returns and `total` is their sum with the
// no-instance weight, formed as the draw forms them.
double weighWindowsInRange(const LeafTables& t, const unsigned char* c, int windows,
                           double* weights, unsigned char* reverse, bool& divided, double& total);

// Threads the calling thread may spread its leaves or windows over (its own setting, else
// the run's), and whether a leaf of this many windows is split into ranges on them.
int leafThreadsOfThisThread();
bool leafSplitsIntoRanges(int windows);
