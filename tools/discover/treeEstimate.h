// The tree from the data: branch lengths of gestrel's ladder tree estimated from the
// input's own orthologous sequences. Each pair of species is aligned gene by gene (a
// banded local alignment along the diagonal that lines up the ends next to the gene),
// the share of differing aligned bases is corrected for multiple hits under F81, and the
// pairwise distances are fitted to the tree by non-negative least squares.
//
// Pairwise distances fix an unrooted tree only: the two branches at the root are fitted
// as one edge and split so that the leaves lie as evenly deep below the root as they can
// (a molecular clock), which is the best a guess without an outgroup can do.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "discover.h"

// Counts of one local alignment: aligned columns with two bases, identical or not
// (masked letters and gaps are left out), and the alignment's score.
struct AlignmentCounts {
    long long same = 0;
    long long different = 0;
    int score = 0;
};

// Scratch of the alignment, grown once and reused, so that aligning many pairs allocates
// nothing per pair.
struct AlignmentScratch {
    std::vector<int> scores; // two rows of the band: best, gap in a, gap in b
    std::vector<unsigned char> trace;
};

// Local alignment (match +3, mismatch -2, a gap of L bases costs 14 + 3L) of a and b within
// `band` diagonals of the one that lines up their last bases (their first bases when
// `atStart`). Ties go to the diagonal move.
AlignmentCounts alignLocally(const std::string& a, const std::string& b, int band, bool atStart,
                             AlignmentScratch& scratch);

// F81 distance of a share of differing bases: -B ln(1 - p / B), B = 1 - sum of squared
// frequencies. A share at or beyond saturation gives `saturatedDistance`.
constexpr double saturatedDistance = 3.0;
double f81Distance(double differentShare, const Column& background);
// The share of bases a branch of length t changes under F81, the inverse of f81Distance.
double f81Share(double t, const Column& background);

// Pairs of species in the order (0,1), (0,2), ..., (1,2), ...; pair p's species.
int speciesPairCount(int speciesCount);
void speciesOfPair(int p, int speciesCount, int& first, int& second);

// Path length between the leaves of every pair of species through the ladder tree of
// `branchLengths` (2C-2 lengths, branch k-1 leading to node k).
std::vector<double> pathLengths(const std::vector<double>& branchLengths, int speciesCount);

// The 2C-2 non-negative branch lengths whose path lengths best fit `distances` (least
// squares), the root's two branches split as said above.
std::vector<double> fitLadderTree(const std::vector<double>& distances, int speciesCount);

struct TreeEstimate {
    int speciesCount = 0;
    bool ok = false;
    std::string problem; // why not, when !ok
    Column background{};
    std::vector<double> distances;     // per pair of species
    std::vector<long long> columns;    // aligned columns compared, per pair
    std::vector<int> genesAligned;     // genes whose pair alignment counted, per pair
    std::vector<double> branchLengths; // 2C-2
    int genesUsed = 0;                 // genes sampled
};

// Genes sampled evenly through the family, at most this many: the pooled distances
// settle long before, and the cost stays bounded on families of thousands of genes.
constexpr int estimateGenes = 200;
// Alignments below this score are left out: unrelated stretches of this length reach it
// by chance rarely.
constexpr int fewestAlignmentScore = 80;
// Pairs of species are aligned `threads` at a time; the result does not depend on it.
TreeEstimate estimateTree(const Family& family, const Column& background, int threads = 1);

// Branch lengths of a parameter file's background matrices (under F81, from the share
// of bases each branch changes at its parent node's frequencies).
std::vector<double> parameterBranchLengths(const TreeParameters& tree);

// Where a given tree and the estimate differ by more than `factor` on an edge the
// distances determine (the root's two branches count as one edge): one line each, in
// words, species named from `speciesNames` ("species s" where empty). Lengths below
// `lengthFloor` count as that floor, so that two nearly zero lengths do not differ.
constexpr double lengthFloor = 0.01;
std::vector<std::string> treeDisagreements(const std::vector<double>& given,
                                           const std::vector<double>& estimated, int speciesCount,
                                           double factor,
                                           const std::vector<std::string>& speciesNames);

// "0.05,0.1,0.1,0.15": lengths as --branch-lengths takes them.
std::string branchLengthsText(const std::vector<double>& lengths);
// What the estimate is, in one line for standard error and the report.
std::string treeEstimateText(const TreeEstimate& estimate,
                             const std::vector<std::string>& speciesNames);
