// Matrix helpers: the other strand and the consensus.
#include <algorithm>

#include "motif.h"

Motif reverseComplement(const Motif& motif) {
    Motif other = motif;
    const std::size_t width = motif.columns.size();
    for (std::size_t j = 0; j < width; ++j)
        for (int b = 0; b < 4; ++b)
            other.columns[width - 1 - j][3 - b] = motif.columns[j][b];
    return other;
}

std::string consensus(const std::vector<Column>& columns) {
    // IUPAC codes of two bases, indexed by the pair's bit set (A=1, C=2, G=4, T=8).
    static const char pairCode[16] = {'N', 'A', 'C', 'M', 'G', 'R', 'S', 'N',
                                      'T', 'W', 'Y', 'N', 'K', 'N', 'N', 'N'};
    std::string out;
    out.reserve(columns.size());
    for (const Column& column : columns) {
        int order[4] = {0, 1, 2, 3};
        // Ties keep the alphabetical order, so the same column always gives the same code.
        std::stable_sort(order, order + 4, [&](int x, int y) { return column[x] > column[y]; });
        const double first = column[order[0]];
        const double second = column[order[1]];
        if (first > 0.5 && first > 2 * second)
            out += "ACGT"[order[0]];
        else if (first + second > 0.75)
            out += pairCode[(1 << order[0]) | (1 << order[1])];
        else
            out += 'N';
    }
    return out;
}
