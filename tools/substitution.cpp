/*
 * Turns branch lengths into 4 by 4 substitution probabilities, rounds them to whole millionths and
 * prints them. makeParameterSet drives the work: it rounds the background first, then has
 * f81Matrix or hky85Matrix compute each branch twice from that rounded background, once at the
 * scaled motif length and once at full length. Every matrix passes through roundMatrixRows, where
 * absorbResidue settles the rounding error row by row. writeParameterSet prints the stored
 * integers without going back to floating point.
 */
#include "substitution.h"

#include <cmath>

// The background must sum to 1 and not lie wholly on one base, which would make the divisor 0.
// With four equal frequencies beta is 4/3; at t = 0.75 kept is about 0.368, the diagonal 0.526 and
// the other entries 0.158.
void f81Matrix(double t, const double* background, double* matrix) {
    double squares = 0.0;
    for (int b = 0; b < 4; ++b)
        squares += background[b] * background[b];
    const double beta = 1.0 / (1.0 - squares);
    const double kept = std::exp(-beta * t);
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 4; ++y)
            matrix[x * 4 + y] = (x == y ? kept : 0.0) + (1.0 - kept) * background[y];
}

void hky85Matrix(double t, double kappa, const double* background, double* matrix) {
    const double piA = background[0], piC = background[1], piG = background[2], piT = background[3];
    const double purines = piA + piG, pyrimidines = piC + piT;
    // Rate of leaving the stationary state: transitions A<->G and C<->T at kappa times
    // the transversion rate. Dividing by it makes t substitutions per site.
    const double mu = 1.0 / (2.0 * kappa * (piA * piG + piC * piT) + 2.0 * purines * pyrimidines);
    // The two exponentials are 1 at t = 0, which gives the identity matrix, and fade as t grows,
    // leaving the background frequencies.
    const double anyChange = std::exp(-mu * t);
    for (int y = 0; y < 4; ++y) {
        const bool yPurine = y == 0 || y == 2;
        // The total frequency of y's own class, purine or pyrimidine. It is a divisor below, so
        // neither class may have frequency 0.
        const double group = yPurine ? purines : pyrimidines;
        // Decays faster than anyChange when kappa is above 1; at kappa 1 the two are equal.
        const double withinGroup = std::exp(-mu * t * (1.0 + group * (kappa - 1.0)));
        const double piY = background[y];
        for (int x = 0; x < 4; ++x) {
            const bool xPurine = x == 0 || x == 2;
            double p;
            if (xPurine != yPurine)
                p = piY * (1.0 - anyChange);
            else if (x == y)
                p = piY + piY * (1.0 / group - 1.0) * anyChange +
                    ((group - piY) / group) * withinGroup;
            else
                p = piY + piY * (1.0 / group - 1.0) * anyChange - (piY / group) * withinGroup;
            matrix[x * 4 + y] = p;
        }
    }
}

namespace {

int toMicros(double value) { return int(std::llround(value * microUnits)); }

// Gives `row[keep]` whatever makes the row sum to microUnits. Should that go below 0
// (only for a near-zero diagonal and a long branch), the excess comes off the largest
// other entry instead.
void absorbResidue(int* row, int keep) {
    int others = 0;
    for (int y = 0; y < 4; ++y)
        if (y != keep) others += row[y];
    // For 1/7, 2/7, 2/7, 2/7 the others round to 857142 together, so the first becomes 142858
    // rather than 142857.
    row[keep] = microUnits - others;
    if (row[keep] >= 0) return;
    int largest = keep == 0 ? 1 : 0;
    for (int y = 0; y < 4; ++y)
        if (y != keep && row[y] > row[largest]) largest = y;
    // row[keep] is negative here, so adding it subtracts the excess; it can be zeroed only
    // afterwards. With others 500001, 500000 and 0, the largest drops to 500000.
    row[largest] += row[keep];
    row[keep] = 0;
}

} // namespace

void roundMatrixRows(const double* matrix, int* micros) {
    for (int x = 0; x < 4; ++x) {
        for (int y = 0; y < 4; ++y)
            micros[x * 4 + y] = toMicros(matrix[x * 4 + y]);
        absorbResidue(micros + x * 4, x);
    }
}

void roundFrequencies(const double* frequencies, int* micros) {
    int largest = 0;
    for (int b = 0; b < 4; ++b) {
        micros[b] = toMicros(frequencies[b]);
        // Chosen from the unrounded values; of equal frequencies the first is taken.
        if (frequencies[b] > frequencies[largest]) largest = b;
    }
    absorbResidue(micros, largest);
}

// A rooted binary tree with n leaves has 2n - 1 nodes: 3 species give 5 nodes and 4 branches.
// branchLengths needs an entry for each branch, entry k - 1 for the one into node k.
ParameterSet makeParameterSet(int speciesCount, const double* background,
                              const std::vector<double>& branchLengths, SubstitutionModel model,
                              double kappa, double motifScale) {
    ParameterSet parameters;
    parameters.speciesCount = speciesCount;
    parameters.nodeCount = 2 * speciesCount - 1;
    roundFrequencies(background, parameters.background.data());
    double rounded[4];
    for (int b = 0; b < 4; ++b)
        rounded[b] = double(parameters.background[b]) / microUnits;

    const int branches = parameters.nodeCount - 1;
    parameters.motifMatrices.assign(std::size_t(branches) * 16, 0);
    parameters.backgroundMatrices.assign(std::size_t(branches) * 16, 0);
    double matrix[16];
    auto fill = [&](double t, int* micros) {
        if (model == SubstitutionModel::f81)
            f81Matrix(t, rounded, matrix);
        else
            hky85Matrix(t, kappa, rounded, matrix);
        roundMatrixRows(matrix, micros);
    };
    for (int block = 0; block < branches; ++block) {
        fill(branchLengths[block] * motifScale, parameters.motifMatrices.data() + block * 16);
        fill(branchLengths[block], parameters.backgroundMatrices.data() + block * 16);
    }
    return parameters;
}

namespace {

// Integer division and remainder give the exact decimals; the zero padding turns 5000 into
// 0.005000. Entries must not be negative.
void writeRow(std::FILE* file, const int* micros) {
    for (int b = 0; b < 4; ++b)
        std::fprintf(file, "%s%d.%06d", b == 0 ? "" : " ", micros[b] / microUnits,
                     micros[b] % microUnits);
    std::fputc('\n', file);
}

} // namespace

bool writeParameterSet(std::FILE* file, const ParameterSet& parameters) {
    for (int k = 0; k < parameters.nodeCount; ++k)
        writeRow(file, parameters.background.data());
    for (const std::vector<int>* matrices :
         {&parameters.motifMatrices, &parameters.backgroundMatrices})
        for (std::size_t row = 0; row < matrices->size() / 4; ++row)
            writeRow(file, matrices->data() + row * 4);
    // Results of the single prints are not checked: ferror reports an earlier failure, and the
    // flush brings out errors still hidden by buffering. The file stays open for the caller.
    return std::fflush(file) == 0 && !std::ferror(file);
}
