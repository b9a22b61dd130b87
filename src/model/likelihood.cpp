// Likelihood primitives: a word under a profile or a distribution, under one branch of
// evolution from a known or a background ancestor, and the profile-to-background ratio
// of a window. Every product is the exponential of a sum of natural logarithms, and a
// non-base anywhere in what is read makes the word impossible (exactly 0.0).
#include "model/model.h"

#include <cmath>

double probabilityOfAMotif(const char* word, const double* distribution, int n) {
    double sum = 0.0;
    if (n == 0) {
        // One distribution for every letter of the whole word.
        for (int i = 0; word[i] != '\0'; ++i) {
            const int b = encode(word[i]);
            if (b == 4) return 0.0;
            sum += std::log(distribution[b]);
        }
        return std::exp(sum);
    }
    // Exactly n letters are read, so a shorter word meets its NUL and gives 0.0.
    for (int i = 0; i < n; ++i) {
        const int b = encode(word[i]);
        if (b == 4) return 0.0;
        sum += std::log(distribution[i * 4 + b]);
    }
    return std::exp(sum);
}

double probabilityOfEvolutionOfASegment(const char* lower, const char* upper,
                                        const double* matrix) {
    double sum = 0.0;
    // The descendant word sets the length; a shorter ancestor ends in its NUL, a non-base.
    for (int i = 0; lower[i] != '\0'; ++i) {
        const int x = encode(upper[i]);
        if (x == 4) return 0.0;
        const int y = encode(lower[i]);
        if (y == 4) return 0.0;
        sum += std::log(matrix[x * 4 + y]);
    }
    return std::exp(sum);
}

double probabilityOfEvolutionOfABackgroundSegment(const char* word, const double* distribution,
                                                  const double* matrix) {
    double sum = 0.0;
    for (int i = 0; word[i] != '\0'; ++i) {
        const int b = encode(word[i]);
        if (b == 4) return 0.0;
        // The ancestral base is summed out under the distribution.
        double position = 0.0;
        for (int j = 0; j < 4; ++j)
            position += std::exp(std::log(matrix[j * 4 + b]) + std::log(distribution[j]));
        sum += std::log(position);
    }
    return std::exp(sum);
}

double findScoreOfAString(const char* word, const double* distribution, const double* profile,
                          int width) {
    double motifSum = 0.0;
    double backgroundSum = 0.0;
    for (int i = 0; i < width; ++i) {
        const int b = encode(word[i]);
        if (b == 4) return 0.0;
        motifSum += std::log(profile[i * 4 + b]);
        backgroundSum += std::log(distribution[b]);
    }
    // Two exponentials divided, not exp of the difference: the bits differ.
    return std::exp(motifSum) / std::exp(backgroundSum);
}
