// calibrateCompare: how often gestrel-compare's E-values call a match, on the bundled
// collections, for queries that match nothing and for queries made from a known matrix.
//
//   calibrateCompare [--queries N] [--seed S] [KNOWN_FOLDER]
//
// For each collection: N random queries (width 6 to 20, every column drawn from a
// Dirichlet distribution: alpha 1, flat over the simplex; alpha 0.5, sharper; and A/T-rich,
// alpha 1 for A and T and 0.4 for C and G, since real motifs are seldom balanced) and
// the share of them with a target at E <= 0.05, which for calibrated E-values is about
// 5 % or less; one all-0.25 query of width 10, which must match nothing; and for every
// motif of the collection a query made of 30 sites drawn from it, counted with the
// readers' pseudocount, one end column cut off and reverse-complemented: the share of
// them that find their source first (smallest p-value) and at E <= 0.05.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "compare.h"

namespace {

struct Counts {
    int queries = 0;
    int called = 0; // some target at E <= 0.05
};

// A column drawn from Dirichlet(alpha[A], alpha[C], alpha[G], alpha[T]).
Column dirichletColumn(std::mt19937_64& generator, const Column& alpha) {
    Column column;
    double total = 0;
    do {
        total = 0;
        for (int b = 0; b < 4; ++b) {
            std::gamma_distribution<double> gamma(alpha[b], 1.0);
            column[b] = gamma(generator);
            total += column[b];
        }
    } while (total <= 0);
    for (double& value : column)
        value /= total;
    return column;
}

// The best match of each query: its smallest E-value and the target holding it.
std::vector<Match> bestOfEachQuery(const std::vector<Motif>& queries,
                                   const std::vector<Motif>& targets) {
    CompareOptions options;
    options.maxEvalue = 1e300;
    options.best = 1;
    return selectMatches(compareAll(queries, targets, options), options);
}

Motif plantedQuery(const Motif& source, std::mt19937_64& generator) {
    std::vector<Column> counts(source.columns.size(), Column{0, 0, 0, 0});
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    for (int site = 0; site < 30; ++site)
        for (std::size_t j = 0; j < source.columns.size(); ++j) {
            const double draw = uniform(generator);
            int b = 0;
            double sum = source.columns[j][0];
            while (b < 3 && draw >= sum)
                sum += source.columns[j][++b];
            counts[j][b] += 1;
        }
    Motif query;
    query.id = source.id;
    for (const Column& column : counts) {
        Column probabilities;
        for (int b = 0; b < 4; ++b)
            probabilities[b] = (column[b] + countPseudocount / 4) / (30 + countPseudocount);
        query.columns.push_back(probabilities);
    }
    if (uniform(generator) < 0.5)
        query.columns.erase(query.columns.begin());
    else
        query.columns.pop_back();
    return reverseComplement(query);
}

} // namespace

int main(int argc, char** argv) {
    int queryCount = 500;
    unsigned long seed = 12;
    std::string folder = GESTREL_KNOWN_SOURCE;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--queries" && i + 1 < argc)
            queryCount = std::atoi(argv[++i]);
        else if (word == "--seed" && i + 1 < argc)
            seed = std::strtoul(argv[++i], nullptr, 10);
        else
            folder = word;
    }
    std::printf("| collection | targets | random queries, alpha 1: E <= 0.05 | alpha 0.5 | "
                "A/T-rich | all-0.25 query: rows at E <= 0.05 | planted queries: source first | "
                "source at E <= 0.05 |\n|---|---|---|---|---|---|---|---|\n");
    for (const KnownCollection& collection : knownCollections()) {
        const std::vector<Motif> targets = readMotifFile(folder + "/" + collection.file).motifs;
        std::mt19937_64 generator(seed);
        std::string cells;
        for (const Column& alpha :
             {Column{1, 1, 1, 1}, Column{0.5, 0.5, 0.5, 0.5}, Column{1, 0.4, 0.4, 1}}) {
            std::uniform_int_distribution<int> width(6, 20);
            std::vector<Motif> queries(static_cast<std::size_t>(queryCount));
            for (Motif& query : queries) {
                query.id = "random";
                const int w = width(generator);
                for (int j = 0; j < w; ++j)
                    query.columns.push_back(dirichletColumn(generator, alpha));
            }
            int called = 0;
            for (const Match& match : bestOfEachQuery(queries, targets))
                if (match.evalue <= 0.05) ++called;
            char cell[64];
            std::snprintf(cell, sizeof cell, " %d of %d (%.1f %%) |", called, queryCount,
                          100.0 * called / queryCount);
            cells += cell;
        }
        Motif flat;
        flat.id = "flat";
        flat.columns.assign(10, Column{0.25, 0.25, 0.25, 0.25});
        int flatCalled = 0;
        CompareOptions options;
        for (const Match& match : compareAll({flat}, targets, options))
            if (match.evalue <= 0.05) ++flatCalled;
        std::vector<Motif> planted;
        for (const Motif& source : targets)
            planted.push_back(plantedQuery(source, generator));
        int first = 0;
        int significant = 0;
        const std::vector<Match> all = compareAll(planted, targets, options);
        for (std::size_t q = 0; q < planted.size(); ++q) {
            // The source is first when no other target has a smaller p-value.
            const Match& own = all[q * targets.size() + q];
            bool beaten = false;
            for (std::size_t t = 0; t < targets.size(); ++t)
                if (t != q && all[q * targets.size() + t].pvalue < own.pvalue) beaten = true;
            if (!beaten) ++first;
            if (own.evalue <= 0.05) ++significant;
        }
        std::printf("| %s | %zu |%s %d | %d of %zu (%.1f %%) | %d of %zu (%.1f %%) |\n",
                    collection.name, targets.size(), cells.c_str(), flatCalled, first,
                    planted.size(), 100.0 * first / double(planted.size()), significant,
                    planted.size(), 100.0 * significant / double(planted.size()));
        std::fflush(stdout);
    }
    return 0;
}
