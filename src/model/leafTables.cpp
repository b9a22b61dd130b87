// The tables a leaf's windows are weighed from: letter codes, the node's background
// terms, the leaf's matrix logarithms, and the bounds that tell whether every word of a
// call is in range.
#include "model/leafWeighing.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {
// Kept for the run, one entry per node, per thread that runs a chain.
thread_local std::vector<NodeBackground> nodeBackgrounds;

thread_local std::vector<MatrixLogs> leafMatrixLogs;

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

} // namespace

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

NodeBackground& backgroundFor(int k, const double* leafRow, const double* rootRow,
                              const double* matrix, int width, bool wordSums) {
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
        for (std::vector<double>& table : node.sumBG)
            table.clear();
        for (std::vector<double>& table : node.sumG)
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
    const bool products = width <= tabledWidth && node.productBG[width].empty();
    const bool sums = width <= tabledWidth && wordSums && node.sumBG[width].empty();
    if (products || sums) {
        // The sums as a window's are added: the prefix, then the letters past it.
        const std::size_t size = std::size_t(1) << (2 * width);
        if (products) growOrFail(node.productBG[width], size, leafScratchMessage);
        if (sums) {
            growOrFail(node.sumBG[width], size, leafScratchMessage);
            growOrFail(node.sumG[width], size, leafScratchMessage);
        }
        const int shift = 2 * (width - letters);
        for (std::size_t c = 0; c < size; ++c) {
            double b = node.prefixBG[letters][c >> shift][0];
            double g = node.prefixBG[letters][c >> shift][1];
            for (int j = letters; j < width; ++j) {
                const std::size_t base = (c >> (2 * (width - 1 - j))) & 3;
                b += node.logB[base];
                g += node.logG[base];
            }
            if (products) node.productBG[width][c] = std::exp(b) * std::exp(g);
            if (sums) {
                node.sumBG[width][c] = b + g;
                node.sumG[width][c] = g;
            }
        }
    }
    return node;
}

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
