// Per-branch substitution matrices for gestrel's parameter file, and the file itself.
//
// Matrices are 16 doubles, row-major, entry parent*4 + child in base order A, C, G, T.
// A branch length t is the expected number of substitutions per site. Printed values
// are kept as whole millionths ("micros") so that every printed row sums to exactly
// 1.000000 and a program sampling from them sees exactly what gestrel reads.
#pragma once

#include <array>
#include <cstdio>
#include <vector>

enum class SubstitutionModel { f81, hky85 };

constexpr int microUnits = 1000000; // one printed unit: six decimals

// Motif positions evolve this much slower than the background by default: binding
// sites are under purifying selection, and a fifth of the background rate is in line
// with the conservation usually seen for sites among closely related yeasts.
constexpr double defaultMotifScale = 0.2;
constexpr double defaultKappa = 2.0;

// F81: P_xy(t) = e^(-beta t) [x == y] + (1 - e^(-beta t)) pi_y, beta = 1 / (1 - sum pi^2).
void f81Matrix(double t, const double* background, double* matrix);

// HKY85 with transition/transversion rate ratio kappa, scaled so that t is the
// expected number of substitutions per site. With kappa 1 it is F81.
void hky85Matrix(double t, double kappa, const double* background, double* matrix);

// Rounds each row of 4 to micros; the diagonal takes the rounding residue so that the
// row sums to exactly microUnits.
void roundMatrixRows(const double* matrix, int* micros);

// Rounds 4 frequencies to micros; the largest takes the residue.
void roundFrequencies(const double* frequencies, int* micros);

// Everything a parameter file holds, in micros. Matrix block k-1 is the branch into
// tree node k, k = 1..nodeCount-1.
struct ParameterSet {
    int speciesCount = 0;
    int nodeCount = 0;
    std::array<int, 4> background{};     // the same row for every node
    std::vector<int> motifMatrices;      // (nodeCount-1) x 16
    std::vector<int> backgroundMatrices; // (nodeCount-1) x 16
};

// Builds the matrices of every branch from its length; motif branches use
// length * motifScale. The matrices are computed from the rounded background, so the
// file is consistent with itself. `kappa` is used only by HKY85.
ParameterSet makeParameterSet(int speciesCount, const double* background,
                              const std::vector<double>& branchLengths, SubstitutionModel model,
                              double kappa, double motifScale);

// Writes the file: nodeCount background rows, then the motif matrices, then the
// background matrices, one row of 4 values per line. False when writing failed.
bool writeParameterSet(std::FILE* file, const ParameterSet& parameters);
