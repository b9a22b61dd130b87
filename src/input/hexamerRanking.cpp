#include "input/input.h"

#include <cstring>

namespace {

constexpr int hexamerLength = 6;

// The window search with the sequence length already known, so that marking a
// sequence full of non-bases measures it once rather than at every restart.
void findWindow(int start, const char* sequence, int length, int& next, int& code,
                int& reverseCode) {
    int a = start;
    // Only windows followed by at least one more character count.
    while (a < length - hexamerLength) {
        code = 0;
        reverseCode = 0;
        int power = 1;
        int p = 0;
        for (; p < hexamerLength; ++p) {
            const int b = encode(sequence[a + p]);
            if (b == 4) break;
            code = code * 4 + b;
            reverseCode += power * (3 - b);
            power *= 4;
        }
        if (p == hexamerLength) {
            next = a + hexamerLength;
            return;
        }
        a = a + p + 1; // the first start after the non-base
    }
    next = length + hexamerLength;
}

// Code of the neighbour of x whose letter at position p (0 first) is shifted by d.
int neighbourOf(int x, int p, int d) {
    int f = 1;
    for (int i = 0; i < hexamerLength - p; ++i)
        f *= 4;
    return (x / f) * f + ((x % f) + d * (f / 4)) % f;
}

// Variant 1: per gene, 6 when it holds x, otherwise 0.5 per held neighbour; added
// position by position, the held genes first, then shift by shift.
double scoreVariant1(const char* marks, int geneCount, int x) {
    double score = 0.0;
    for (int p = 0; p < hexamerLength; ++p) {
        for (int g = 0; g < geneCount; ++g)
            if (marks[std::size_t(g) * seedCount + x] == 'T') score += 1.0;
        for (int d = 1; d <= 3; ++d) {
            const int y = neighbourOf(x, p, d);
            for (int g = 0; g < geneCount; ++g) {
                const char* row = marks + std::size_t(g) * seedCount;
                if (row[x] != 'T' && row[y] == 'T') score += 0.5;
            }
        }
    }
    return score;
}

// Variant 2: per gene, 1 when it holds x, else 0.5 when it holds any neighbour.
double scoreVariant2(const char* marks, char* neighbourFlags, int geneCount, int x) {
    double score = 0.0;
    for (int g = 0; g < geneCount; ++g) {
        if (marks[std::size_t(g) * seedCount + x] == 'T') score += 1.0;
        neighbourFlags[g] = 'F';
    }
    for (int p = 0; p < hexamerLength; ++p)
        for (int d = 1; d <= 3; ++d) {
            const int y = neighbourOf(x, p, d);
            for (int g = 0; g < geneCount; ++g) {
                const char* row = marks + std::size_t(g) * seedCount;
                if (row[x] != 'T' && row[y] == 'T') neighbourFlags[g] = 'T';
            }
        }
    for (int g = 0; g < geneCount; ++g)
        if (neighbourFlags[g] == 'T') score += 0.5;
    return score;
}

} // namespace

void findTheStartingPositon(int start, const char* sequence, int& next, int& code,
                            int& reverseCode) {
    findWindow(start, sequence, int(std::strlen(sequence)), next, code, reverseCode);
}

void count6MerNumber(char* marks, const char* sequence) {
    std::memset(marks, 'F', seedCount);
    const int length = int(std::strlen(sequence));
    int next = 0;
    int code = 0;
    int reverseCode = 0;
    findWindow(0, sequence, length, next, code, reverseCode);
    if (next < length) {
        marks[code] = 'T';
        marks[reverseCode] = 'T';
    }
    // Roll both codes along the run of bases; a non-base restarts the search, which
    // leaves a closing run of exactly six bases unmarked.
    int i = next;
    while (i < length) {
        const int b = encode(sequence[i]);
        if (b != 4) {
            code = (code * 4 + b) % seedCount;
            reverseCode = reverseCode / 4 + (3 - b) * 1024;
            marks[code] = 'T';
            marks[reverseCode] = 'T';
            i = i + 1;
        } else {
            findWindow(i, sequence, length, next, code, reverseCode);
            if (next >= length) break;
            marks[code] = 'T';
            marks[reverseCode] = 'T';
            i = next;
        }
    }
}

void rankHexamers(const SequenceStore& sequences, int geneCount, int variant, double* seedScores,
                  int* seedOrder) {
    // One row of occurrence marks per gene, from the species-0 sequence only.
    std::vector<char> marks;
    growOrFail(marks, std::size_t(geneCount) * seedCount, sequenceSpaceMessage);
    for (int g = 0; g < geneCount; ++g)
        count6MerNumber(marks.data() + std::size_t(g) * seedCount, sequences.of(g, 0));

    std::vector<char> neighbourFlags;
    if (variant == 2) growOrFail(neighbourFlags, std::size_t(geneCount), sequenceSpaceMessage);

    for (int x = 0; x < seedCount; ++x) {
        seedScores[x] = variant == 2
                            ? scoreVariant2(marks.data(), neighbourFlags.data(), geneCount, x)
                            : scoreVariant1(marks.data(), geneCount, x);
        seedOrder[x] = x;
    }
    quickSort(seedScores, seedOrder, 0, seedCount - 1);
}
