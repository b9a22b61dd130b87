// Motif comparison: every query against every target at every offset and on both
// strands, with p-values from the exact null distribution of the alignment score.
//
// Columns are compared by the Pearson correlation of their four probabilities, weighed
// by how much the two columns say: each column has a weight, the share of
// `fullWeightBits` its information reaches (at most 1), and a pair of columns scores
// its correlation times the square root of the product of their weights. A column of a
// quarter of a bit or more counts in full; a near-flat one counts little, so a query
// that says almost nothing scores almost nothing against anything, and the flat flanks
// of matrices add little noise to the sum. An alignment's score is the sum over the
// overlapping columns, each column score rounded to a whole number of steps of
// 1/scoreSteps. Its p-value is exact for that sum under a null in which one side of the
// pair is drawn at random from all the targets' columns, independently, and the other
// is the real one: the query facing random target columns (the standard null, which
// chooses the best alignment of a pair) or the target facing random query columns
// (which sees a query weaker than real motifs), each with probability one half. The
// p-value is the mean of the two tails; each tail is the distribution, for each fixed
// column, of its scores against every pool column, convolved over the overlapping
// columns by dynamic programming. The p-value is corrected for the n alignments tried,
// 1 - (1 - p)^n. E-value = corrected p-value x number of targets; q-values by
// Benjamini-Hochberg over each query's targets.
#pragma once

#include <string>
#include <vector>

#include "motif.h"

// Steps per unit of column score: fine enough that rounding never decides a ranking
// among real matches, coarse enough for a fast dynamic program.
constexpr int scoreSteps = 100;
// A column whose probabilities have a standard deviation below this is taken as flat.
constexpr double flatColumnDeviation = 1e-3;
// Information (bits, 2 + sum p log2 p) from which a column counts in full.
constexpr double fullWeightBits = 0.25;
// The pool the nulls draw from holds at most this many columns: a larger collection's
// columns are taken at an even stride, so the cost of the nulls grows linearly with the
// columns of the targets.
constexpr std::size_t maxPoolColumns = std::size_t(1) << 15;
// Queries compared in one pass over the targets: each target's null is made once per
// pass, and the queries' nulls of one pass are kept together.
constexpr std::size_t queriesPerPass = 64;
// The nulls of one pass forget the tails they keep once these hold more than this many
// probabilities in all (256 MB), so a wide motif costs time, not unbounded memory.
constexpr std::size_t keptNullValues = std::size_t(1) << 25;

struct CompareOptions {
    int minOverlap = 5;    // fewer columns when query or target is narrower
    double maxEvalue = 10; // rows above it are left out
    int best = 0;          // keep each query's best N rows; 0 keeps all
};

// A column's information in bits, and its weight: that over fullWeightBits, at most 1.
double columnBits(const Column& x);
double columnWeight(const Column& x);
// A column centred on its mean and scaled to length sqrt(weight), or all 0 when it is
// flat: the weighed correlation of two columns is the dot product of theirs.
Column standardised(const Column& x);
// The score of two standardised columns, and the same rounded to whole steps.
double standardisedSimilarity(const Column& x, const Column& y);
int standardisedScoreSteps(const Column& x, const Column& y);
// Pearson correlation of two columns times sqrt(weight x weight y); 0 when either is flat.
double columnSimilarity(const Column& x, const Column& y);
// The same, rounded to whole steps.
int columnScoreSteps(const Column& x, const Column& y);

// The best alignment of one query with one target.
struct Match {
    std::size_t query = 0;   // index into the queries
    std::size_t target = 0;  // index into the targets
    int offset = 0;          // target column facing the query's first column (negative: the query
                             // starts before the target), in the orientation of `reverse`
    bool reverse = false;    // the query was reverse-complemented
    int overlap = 0;         // columns aligned
    long steps = 0;          // the score in whole steps
    double score = 0;        // sum of the overlapping columns' scores (rounded)
    double queryPvalue = 1;  // of the best alignment, the query facing random target columns
    double targetPvalue = 1; // of the same, the target facing random columns
    double bestPvalue = 1;   // the mean of the two
    double pvalue = 1;       // corrected for the alignments tried
    double evalue = 1;
    double qvalue = 1;
    int alignments = 0; // alignments tried for the pair
};

// The exact null of one motif orientation against a pool of columns: tails of the sum
// of any range of its columns' scores, each made when first asked for and kept.
class QueryNull {
  public:
    // `pool` holds standardised columns, `motif` plain ones. Nulls that share `used` count
    // their kept probabilities there, against keptNullValues; without it a null counts its
    // own.
    QueryNull(const std::vector<Column>& motif, const std::vector<Column>& pool,
              std::size_t* used = nullptr);
    // P(sum of the scores of query columns [first, first + count) >= steps).
    double pvalue(int first, int count, long steps);
    // How many probabilities the kept distributions hold, and forgetting them (which takes
    // them off the shared count too).
    std::size_t keptValues() const { return kept_; }
    void forget();

  private:
    struct Term {
        std::vector<int> values;
        std::vector<double> probabilities;
    };
    struct Tail {
        long lowest = 0;
        std::vector<double> tail; // tail[i] = P(sum >= lowest + i)
    };
    std::vector<Term> terms_;
    // The sums of the columns from `first` on: tails[count - 1] for the first `count`
    // of them, grown when a longer range is asked for, from the mass of the last.
    struct Row {
        std::vector<Tail> tails;
        std::vector<double> mass;
        long lowest = 0;
    };
    std::vector<Row> rows_; // one per first column
    std::size_t kept_ = 0;
    std::size_t* used_ = nullptr; // the shared count, if any
    void keep(std::size_t values);
    void extendRow(int first, int count);
};

// The pool the nulls draw from: every column of the standardised targets, or
// maxPoolColumns of them at an even stride.
std::vector<Column> nullPool(const std::vector<std::vector<Column>>& standardisedTargets);

// Every query against every target: one Match per pair, in query then target order,
// with p-, E- and q-values filled in.
std::vector<Match> compareAll(const std::vector<Motif>& queries, const std::vector<Motif>& targets,
                              const CompareOptions& options);

// The same rows as selectMatches(compareAll(...)), holding only those rows and one
// p-value per pair meanwhile.
std::vector<Match> compareAndSelect(const std::vector<Motif>& queries,
                                    const std::vector<Motif>& targets,
                                    const CompareOptions& options);

// Benjamini-Hochberg q-values of a family of p-values, in the same order.
std::vector<double> benjaminiHochberg(const std::vector<double>& pvalues);
// 1 - (1 - p)^n without losing small p.
double correctedForTries(double pvalue, int tries);

// The rows to print: E-value at most maxEvalue, each query's best N, sorted by query
// then p-value (then target order).
std::vector<Match> selectMatches(std::vector<Match> matches, const CompareOptions& options);

// The table: one header line, then one row per match.
std::string matchTable(const std::vector<Match>& matches, const std::vector<Motif>& queries,
                       const std::vector<Motif>& targets);

// ---- Bundled known-motif collections (known.cpp) ----
struct KnownCollection {
    const char* name;        // what --known takes
    const char* file;        // in the known-motif folder
    const char* description; // for --list-known
};
const std::vector<KnownCollection>& knownCollections();
// The folder holding the collections, looked for from the running program's place:
// $GESTREL_KNOWN_DIR when set, PREFIX/share/gestrel/known of an installed program
// (bin/..), the build tree's share/gestrel/known; empty when none holds them.
std::string knownFolder(const std::string& programPath);
// The path of collection `name`; throws MotifError naming the known names when there
// is no such collection, or the folder where it was looked for when it is missing.
std::string knownCollectionPath(const std::string& name, const std::string& programPath);
