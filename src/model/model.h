// Phylogenetic motif model: the tree, the likelihood primitives, the starting state of
// a seed, the ancestral and leaf updates of one gene, the consensus and the parameter
// step closing a sweep.
#pragma once

#include <vector>

#include "input/sequenceStore.h"
#include "util/util.h"

// ---- Tree ----------------------------------------------------------------------

// Parent of non-root node k in the ladder tree of speciesCount leaves: internal nodes
// 0..c-2 (0 the root), node k >= 1 under k-1; the leaf of species s is node c-1+s;
// species 0 and 1 hang under node c-2 and species s >= 2 under node c-1-s. The branch
// into node k uses matrix block k-1.
inline int parentOf(int k, int speciesCount) {
    if (k < speciesCount - 1) return k - 1;
    const int s = k - (speciesCount - 1);
    return s < 2 ? speciesCount - 2 : speciesCount - 1 - s;
}

// ---- Likelihood primitives -----------------------------------------------------
// Each returns exactly 0.0 at the first non-base it reads.

// n == 0: product of distribution[code] over the whole word; n > 0: product of
// profile[i*4 + code] over the first n letters.
double probabilityOfAMotif(const char* word, const double* distribution, int n);

// Product over the descendant word of matrix[ancestral code * 4 + descendant code].
double probabilityOfEvolutionOfASegment(const char* lower, const char* upper, const double* matrix);

// Product over the word of sum_j distribution[j] * matrix[j*4 + code].
double probabilityOfEvolutionOfABackgroundSegment(const char* word, const double* distribution,
                                                  const double* matrix);

// exp(sum log profile) / exp(sum log distribution) over `width` letters.
double findScoreOfAString(const char* word, const double* distribution, const double* profile,
                          int width);

// ---- Starting state ------------------------------------------------------------

// Builds the whole starting state of a seed: profiles, presence probabilities, one
// sampled instance (or none) per leaf and the ancestral copies of species 0's leaf.
void initializeStartingPointWithConsensus(const char* seed, const double* background,
                                          double* profiles, const SequenceStore& sequences,
                                          char* instances, int* present, int* positions,
                                          int geneCount, double* presenceProb, char* flanks,
                                          int speciesCount);

// Samples the leaves of gene g, species 0 first.
void initializeInstancesForLeaves(int g, const SequenceStore& sequences, const double* profiles,
                                  int width, char* instances, int* present, int* positions,
                                  const double* presenceProb, const double* background,
                                  char* flanks, int speciesCount);

// Samples one leaf's window from profile-to-background ratios (one draw when the
// sequence has a window).
void initialInstancesForOneLeaf(const char* sequence, int width, const double* leafProfile,
                                char* instance, int& present, int& position, double presenceProb,
                                const double* leafBackground, char* flankPair);

// ---- Ancestral update ----------------------------------------------------------

// Redraws gene g's internal words, flanks and flags top-down given its leaves and
// the other genes' ancestral words. Requires at least one carrying leaf.
void updateAncestorMotifInstance(int g, const int* leafPresent, int* present, char* instances,
                                 int motifWidth, const double* motifMatrices, int geneCount,
                                 char* flanks, int speciesCount);

// ---- Leaf update and per-gene step ---------------------------------------------

// The letter counts behind the leave-one-out profiles: for every node k, position j and
// base b, how many genes carry b at j of node k's word (counted when their flag is
// set), and the same for the root's two flank letters. A sweep owns one set and passes
// it to every per-gene step, which takes its own gene's letters out, steps, and puts
// its new letters back: the counts then follow the sweep from gene to gene instead of
// being made afresh for every gene, which keeps a sweep linear in the number of genes.
// Counts made for another gene count, species count or width (a fresh set among them)
// are made afresh by the next step; between the steps of a sweep nothing but the model
// may change the chain state.
struct LetterCounts {
    int geneCount = 0;
    int speciesCount = 0; // 0 until counted
    int width = 0;
    // letters[(k * width + j) * 4 + b]: genes whose node k carries base b at position j.
    std::vector<int> letters;
    // rootFlanks[h * 4 + b]: genes whose root carries flank base b on side h.
    std::vector<int> rootFlanks;
};

// One gene's step of a sweep: the ancestral update (or cleared internal flags), then
// every leaf resampled. With sweepCounts, the sweep's counts are read and kept up to
// date; without, every other gene is counted afresh.
void updateMotifInstace(int g, const SequenceStore& sequences, const double* background,
                        int* present, int* positions, char* instances, int motifWidth,
                        const double* motifMatrices, const double* backgroundMatrices,
                        const double* presenceProb, int geneCount, char* flanks, int speciesCount,
                        LetterCounts* sweepCounts = nullptr);

// How many threads weigh the windows of one long sequence when the calling thread asks
// (0: as for the run), for threads that each run a chain of their own and must not share
// the run's window threads.
void setWindowThreadsOfThisThread(int threads);

// Resamples every leaf of gene g from its sequence given its parent's word.
void updateMotifInstanceAtLeaves(int geneCount, int g, const SequenceStore& sequences,
                                 const double* background, int* present, int* positions,
                                 char* instances, int motifWidth, const double* motifMatrices,
                                 const double* backgroundMatrices, const double* presenceProb,
                                 char* flanks, int speciesCount);

// ---- Consensus -----------------------------------------------------------------

// Width x 4 column counts of the species-0 leaves' words: 0.5 each, then every word
// whose flag is set added with updateFrequencyInWeightMatrix, genes in order.
void countSpeciesZeroWords(const char* instances, const int* present, int geneCount,
                           int speciesCount, int width, double* counts);

// The consensus of width x 4 counts into word[0..width]: at each position the base with
// the largest count, the earlier base on a tie. True when it passes the low-complexity
// rule (consensusIsAcceptable).
bool consensusFromCounts(const double* counts, int width, char* word);

// Low-complexity rule for a consensus: its most frequent base fills under 60 % of it
// (5 f < 3 width; exactly 60 % is refused).
bool consensusIsAcceptable(const char* consensus, int width);

// ---- Parameter step ------------------------------------------------------------

// Scores the state, snapshots it into the best-state arrays when it improves with an
// acceptable consensus (always when sweep == 0.0), redraws presenceProb and proposes
// a width move. Takes exactly nodeCount*(geneCount + 2) + 3 draws.
void updateParameters(int* present, const int* positions, char* instances, int& motifWidth,
                      int& bestWidth, double* presenceProb, int geneCount, double& bestScore,
                      int* bestPresent, int* bestPositions, char* bestInstances, double sweep,
                      const double* background, int widthPriorMeanValue, const char* flanks,
                      int maxWidth, int minWidth, int speciesCount);

// ---- Draw counts ---------------------------------------------------------------
// How many uniform draws a step takes is decided by the state it starts from, which lets
// seeds be run side by side, each from its own place in the stream.

// For every leaf (g*c + s), the bound below which the starting state's draw for that leaf
// gives it an instance: the bound the draw's search would reach after the leaf's last
// window; -1 for a leaf without a window, which takes no draw. Depends on the seed word
// alone, not on any draw, so it can be formed before the seed's place in the stream is
// known.
void startingCarryBounds(const char* seed, const double* background, const SequenceStore& sequences,
                         int geneCount, int speciesCount, double* bounds);

// Draws of a starting state at this width: one per leaf whose sequence has a window.
long drawsOfStartingState(const SequenceStore& sequences, int geneCount, int speciesCount,
                          int width);

// The longest run of bases in every sequence, by gene and species (g*c + s).
std::vector<int> longestBaseRuns(const SequenceStore& sequences, int geneCount, int speciesCount);

// Draws of a sweep from this state: per gene, those of its ancestral update and its empty
// ancestors' words (decided by which of its leaves carry as the sweep begins, since no
// other gene's step changes them) and one per leaf with a window of bases alone; then
// the parameter step's. Such a leaf draws when its largest ratio is above 0, which parent
// words of bases and branch matrices without zeros ensure, so a caller must check the
// count against the draws actually taken.
long drawsOfSweep(const int* present, const int* longestBaseRun, int geneCount, int speciesCount,
                  int motifWidth);
