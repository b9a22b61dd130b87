/*
 * Converts between base codes and letters and does the counting and comparing of NUL-terminated
 * words, with encode sorting out non-bases.
 */
#include "util/util.h"

#include <cstring>

// Peels off base-4 digits from the highest power down. Code 27 with n = 3 starts at power 16 and
// gives 1, 2, 3, so CGT. The code must lie in 0 .. 4^n - 1 to stay inside letters, and word needs
// n + 1 bytes.
void decode(int code, char* word, int n) {
    static const char letters[4] = {'A', 'C', 'G', 'T'};
    int power = 1;
    for (int p = 1; p < n; ++p)
        power *= 4;
    int rest = code;
    for (int p = n - 1; p >= 0; --p) {
        word[n - 1 - p] = letters[rest / power];
        rest = rest % power;
        power /= 4;
    }
    word[n] = '\0';
}

// AACG is first reversed to GCAA, then complemented to CGTT. An odd length leaves the middle
// letter in place for the second loop to complement.
void reverseComplement(char* word) {
    const std::size_t length = std::strlen(word);
    for (std::size_t i = 0; i < length / 2; ++i) {
        const char swapped = word[i];
        word[i] = word[length - 1 - i];
        word[length - 1 - i] = swapped;
    }
    for (std::size_t i = 0; i < length; ++i)
        word[i] = complementary(word[i]);
}

int mismatchNum(const char* first, const char* second) {
    const std::size_t firstLength = std::strlen(first);
    const std::size_t secondLength = std::strlen(second);
    if (firstLength != secondLength) return int(firstLength + secondLength);
    int differing = 0;
    for (std::size_t i = 0; i < firstLength; ++i)
        if (first[i] != second[i]) ++differing;
    return differing;
}

int countTheMostFrequentBaseFrequency(const char* word) {
    // The fifth counter takes the non-bases, and the search for the maximum stops before it.
    int counts[5] = {0, 0, 0, 0, 0};
    for (const char* c = word; *c != '\0'; ++c)
        ++counts[encode(*c)];
    int most = counts[0];
    for (int b = 1; b < 4; ++b)
        if (counts[b] > most) most = counts[b];
    return most;
}

void updateFrequencyInWeightMatrix(const char* firstWord, int wordCount, double* counts,
                                   int width) {
    for (int k = 0; k < wordCount; ++k) {
        const char* word = firstWord + std::size_t(k) * wordSlot;
        for (int j = 0; j < width; ++j) {
            const int b = encode(word[j]);
            if (b < 4) counts[j * 4 + b] += 1.0;
        }
    }
}
