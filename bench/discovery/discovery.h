// The discovery benchmark: a fixed list of simulated promoter families (real binding-site
// matrices planted into real or model ancestral sequence, evolved down the ladder tree)
// and the scoring of a motif finder's predictions against the planted sites.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "substitution.h"

// Any problem with an input file; what() is "file:line: what is wrong".
struct BenchError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Throws BenchError as "file:line: what".
[[noreturn]] void failAt(const std::string& file, int line, const std::string& what);
// The tab-separated fields of a line, a final '\r' dropped.
std::vector<std::string> splitTabs(std::string line);

// ---- Set generation -----------------------------------------------------------------

// How a family's ancestral (root) sequences are made.
enum class RootKind {
    yeast,  // windows of real yeast chromosome I pieces, each piece used once
    iid,    // independent bases of the yeast composition
    markov3 // an order-3 Markov chain fitted to the yeast pieces
};

// One line of the set list.
struct FamilyPlan {
    std::string name;
    RootKind root = RootKind::yeast;
    std::string matrix; // "FILE" or "FILE:ID" under the data folder; empty for a null
    int species = 0;
    int genes = 0;
    int length = 0;
    double fraction = 0.0;             // share of genes given a site
    std::vector<double> branchLengths; // 2C-2, in the order of the node each leads to
    double motifScale = 0.2;           // site positions evolve with length * this
    double loss = 0.0;                 // chance per branch that a site is lost below it
    SubstitutionModel model = SubstitutionModel::f81;
    std::uint64_t seed = 1;
};

// Reads the tab-separated set list (header line, '#' comments).
std::vector<FamilyPlan> readSetList(const std::string& path);

// A position frequency matrix, columns of A, C, G, T summing to 1.
struct SiteMatrix {
    std::string name;
    std::vector<std::array<double, 4>> columns;
};

// Reads a matrix: "FILE" of MacIsaac rows (one position per line after "ALPHABET="), or
// "FILE:ID" of a JASPAR-style file (">ID NAME" then four rows A, C, G, T of counts,
// with or without brackets).
SiteMatrix readSiteMatrix(const std::string& dataFolder, const std::string& reference);

// The yeast pieces (records of 1000 bases), in file order, upper case.
struct Pieces {
    std::vector<std::string> names;
    std::vector<std::string> sequences;
};
Pieces readPieces(const std::string& path);

// Indices of the pieces that share no 20-base word (either strand) with any other piece:
// repeats such as transposon ends and subtelomeric copies would give genes a common
// ancestry that no null family may have.
std::vector<int> unsharedPieces(const Pieces& pieces);

// What every set draws its ancestral sequence from, computed once: the pieces, those
// of them that may be used, their composition (both strands) and an order-3 chain fitted
// to them, as running sums of micros for every 3-base context.
struct RootSources {
    std::string dataFolder;
    Pieces pieces;
    std::vector<int> usable;
    std::array<double, 4> composition{};
    std::vector<std::array<int, 4>> contextSums;
};
RootSources loadRootSources(const std::string& dataFolder);

// Writes one set into `folder` (created): sp0.fa .. sp{C-1}.fa, truth.tsv, genes.tsv and
// set.tsv. The files depend only on the plan and the data it names.
void writeSet(const FamilyPlan& plan, const RootSources& sources, const std::string& folder);

// ---- Scoring ----------------------------------------------------------------------

// A site on the forward strand of its sequence, 1-based and inclusive.
struct SiteRecord {
    std::string motif; // empty in a truth file
    std::string gene;
    int species = 0;
    long start = 0;
    long end = 0;
    char strand = '+';
};

// The planted sites of a set (truth.tsv).
std::vector<SiteRecord> readTruth(const std::string& path);

// A method's predictions: summary.tsv (rank, motif, evalue; other columns ignored) and
// sites.tsv (motif, gene, species, start, end, strand). An empty or "na" E-value is
// kept as a negative number, meaning the method gives none.
struct Prediction {
    std::vector<std::string> motifs; // by rank, rank 1 first
    std::vector<double> evalues;     // parallel to motifs
    std::vector<SiteRecord> sites;
};
Prediction readPrediction(const std::string& folder);

// Nucleotide counts over species 0 of one motif's sites against the planted ones.
struct Overlap {
    long truePositive = 0;
    long falseNegative = 0;
    long falsePositive = 0;
    int plantedSites = 0;
    int foundSites = 0; // planted sites overlapped by at least a quarter of their width
};
Overlap overlapOf(const std::vector<SiteRecord>& planted, const std::vector<SiteRecord>& sites,
                  const std::string& motif);

// TP / (TP + FN + FP); 0 when all three are 0.
double performanceCoefficient(const Overlap& overlap);

struct Score {
    double rank1 = 0.0;       // nPC of the rank-1 motif
    double bestOfFive = 0.0;  // best nPC of ranks 1 to 5
    double sensitivity = 0.0; // share of planted sites found by the rank-1 motif
    int motifs = 0;
    double rank1Evalue = -1.0; // negative: none given
    int called = 0;            // motifs with E <= 0.05; -1 when the method gives no E-values
};
Score scorePrediction(const std::vector<SiteRecord>& planted, const Prediction& prediction);
