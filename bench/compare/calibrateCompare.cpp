// calibrateCompare: how often gestrel-compare's E-values call a match, on the bundled
// collections, for queries that match nothing, for queries that say less and less, and
// for queries made from a known matrix.
//
//   calibrateCompare [--queries N] [--seed S] [--no-random | --tries] [--transfac FILE]
//                    [KNOWN_FOLDER]
//
// First table, per collection: N random queries of each kind, width 6 to 20, and the
// share of them with a target at E <= 0.05, which for calibrated E-values is about 5 %
// or less. Columns drawn from a Dirichlet distribution (alpha 1, flat over the simplex;
// alpha 0.5, sharper; A/T-rich, alpha 1 for A and T and 0.4 for C and G, since real
// motifs are seldom balanced), or drawn at random from the collection's own columns
// (real columns in an order no motif has). All-0.25 queries of width 5, 10 and 30,
// which must match nothing. For every motif of the collection a query made of 30 sites
// drawn from it, counted with the readers' pseudocount, one end column cut off and
// reverse-complemented: the share that find their source first (smallest p-value) and
// at E <= 0.05.
//
// Second table: every motif of the collection mixed with the uniform column until it
// holds a given share of its information (1, 0.5, 0.2, 0.1, 0.01, in bits summed over
// its columns): the share that match their source at E <= 0.05, and that match anything
// at E <= 0.05. A query that says almost nothing must match nothing. Then MBP1 of the
// yeast collection diluted to 0.001 bits in all.
//
// With --tries, instead: how well the correction for the alignments tried holds for
// short and longer queries. For random queries of widths 5-8, 9-12 and 13-16 (alpha 1,
// A/T-rich, and columns shuffled from the collection), every query/target pair's
// corrected p-value: the share of pairs at most alpha, over alpha, for alpha 0.1, 0.01
// and 0.001. A ratio near 1 is a calibrated correction; well below 1, one that charges
// too much for the overlapping alignments of a query.
//
// Third table: the fungal matrices of the TRANSFAC 1995 public table that have a
// counterpart in the yeast collection, and where that counterpart comes.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "compare.h"

namespace {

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

CompareOptions allRows() {
    CompareOptions options;
    options.maxEvalue = 1e300;
    return options;
}

// The share of queries with some target at E <= 0.05, as a table cell.
std::string calledCell(const std::vector<Motif>& queries, const std::vector<Motif>& targets) {
    CompareOptions options = allRows();
    options.best = 1;
    int called = 0;
    for (const Match& match : selectMatches(compareAll(queries, targets, options), options))
        if (match.evalue <= 0.05) ++called;
    char cell[64];
    std::snprintf(cell, sizeof cell, " %d of %zu (%.1f %%) |", called, queries.size(),
                  100.0 * called / double(queries.size()));
    return cell;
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

double bits(const std::vector<Column>& columns) {
    double total = 0;
    for (const Column& column : columns) {
        total += 2;
        for (double p : column)
            if (p > 0) total += p * std::log2(p);
    }
    return total;
}

std::vector<Column> mixedWithUniform(const std::vector<Column>& columns, double share) {
    std::vector<Column> mixed = columns;
    for (Column& column : mixed)
        for (double& p : column)
            p = share * p + (1 - share) * 0.25;
    return mixed;
}

// The motif moved towards the uniform column until it holds `fraction` of its bits
// (the information grows with the share mixed in, so halving finds it).
Motif diluted(const Motif& motif, double fraction) {
    const double goal = fraction * bits(motif.columns);
    double low = 0;
    double high = 1;
    for (int step = 0; step < 60; ++step) {
        const double middle = (low + high) / 2;
        (bits(mixedWithUniform(motif.columns, middle)) < goal ? low : high) = middle;
    }
    Motif query = motif;
    query.columns = mixedWithUniform(motif.columns, high);
    return query;
}

// Every column of the collection, one matrix after another.
std::vector<Column> allColumns(const std::vector<Motif>& motifs) {
    std::vector<Column> columns;
    for (const Motif& motif : motifs)
        columns.insert(columns.end(), motif.columns.begin(), motif.columns.end());
    return columns;
}

void firstTable(const std::string& folder, int queryCount, unsigned long seed) {
    std::printf("| collection | targets | random queries, alpha 1: E <= 0.05 | alpha 0.5 | "
                "A/T-rich | columns shuffled from the collection | all-0.25 queries: rows at "
                "E <= 0.05 | planted queries: source first | source at E <= 0.05 |\n"
                "|---|---|---|---|---|---|---|---|---|\n");
    for (const KnownCollection& collection : knownCollections()) {
        const std::vector<Motif> targets = readMotifFile(folder + "/" + collection.file).motifs;
        const std::vector<Column> columns = allColumns(targets);
        std::mt19937_64 generator(seed);
        std::string cells;
        std::uniform_int_distribution<int> width(6, 20);
        for (const Column& alpha :
             {Column{1, 1, 1, 1}, Column{0.5, 0.5, 0.5, 0.5}, Column{1, 0.4, 0.4, 1}}) {
            std::vector<Motif> queries(static_cast<std::size_t>(queryCount));
            for (Motif& query : queries) {
                query.id = "random";
                const int w = width(generator);
                for (int j = 0; j < w; ++j)
                    query.columns.push_back(dirichletColumn(generator, alpha));
            }
            cells += calledCell(queries, targets);
        }
        std::uniform_int_distribution<std::size_t> pick(0, columns.size() - 1);
        std::vector<Motif> shuffled(static_cast<std::size_t>(queryCount));
        for (Motif& query : shuffled) {
            query.id = "shuffled";
            const int w = width(generator);
            for (int j = 0; j < w; ++j)
                query.columns.push_back(columns[pick(generator)]);
        }
        cells += calledCell(shuffled, targets);
        int flatCalled = 0;
        for (int w : {5, 10, 30}) {
            Motif flat;
            flat.id = "flat";
            flat.columns.assign(std::size_t(w), Column{0.25, 0.25, 0.25, 0.25});
            for (const Match& match : compareAll({flat}, targets, allRows()))
                if (match.evalue <= 0.05) ++flatCalled;
        }
        std::vector<Motif> planted;
        for (const Motif& source : targets)
            planted.push_back(plantedQuery(source, generator));
        int first = 0;
        int significant = 0;
        const std::vector<Match> all = compareAll(planted, targets, allRows());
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
}

void dilutionTable(const std::string& folder) {
    const double fractions[] = {1, 0.5, 0.2, 0.1, 0.01};
    std::printf("\n| collection | share of the information | source at E <= 0.05 | "
                "any target at E <= 0.05 |\n|---|---|---|---|\n");
    for (const KnownCollection& collection : knownCollections()) {
        const std::vector<Motif> targets = readMotifFile(folder + "/" + collection.file).motifs;
        for (double fraction : fractions) {
            std::vector<Motif> queries;
            for (const Motif& target : targets)
                queries.push_back(diluted(target, fraction));
            const std::vector<Match> all = compareAll(queries, targets, allRows());
            int own = 0;
            int any = 0;
            for (std::size_t q = 0; q < queries.size(); ++q) {
                if (all[q * targets.size() + q].evalue <= 0.05) ++own;
                bool called = false;
                for (std::size_t t = 0; t < targets.size(); ++t)
                    if (all[q * targets.size() + t].evalue <= 0.05) called = true;
                if (called) ++any;
            }
            std::printf("| %s | %g | %d of %zu (%.1f %%) | %d of %zu (%.1f %%) |\n",
                        collection.name, fraction, own, queries.size(),
                        100.0 * own / double(queries.size()), any, queries.size(),
                        100.0 * any / double(queries.size()));
        }
        std::fflush(stdout);
    }
    const std::vector<Motif> yeast = readMotifFile(folder + "/yeast.meme").motifs;
    for (const Motif& target : yeast)
        if (target.id == "MBP1") {
            Motif query = target;
            query.columns = diluted(target, 0.001 / bits(target.columns)).columns;
            CompareOptions options = allRows();
            options.best = 1;
            const std::vector<Match> best =
                selectMatches(compareAll({query}, yeast, options), options);
            std::printf("\nMBP1 diluted to %.4f bits (of %.2f): best match %s at E = %.3g\n",
                        bits(query.columns), bits(target.columns), yeast[best[0].target].id.c_str(),
                        best[0].evalue);
        }
}

void triesTable(const std::string& folder, int queryCount, unsigned long seed) {
    const double alphas[] = {0.1, 0.01, 0.001};
    std::printf("| collection | queries | widths | pairs | p <= 0.1: share / 0.1 | p <= 0.01: "
                "share / 0.01 | p <= 0.001: share / 0.001 |\n|---|---|---|---|---|---|---|\n");
    for (const KnownCollection& collection : knownCollections()) {
        const std::vector<Motif> targets = readMotifFile(folder + "/" + collection.file).motifs;
        const std::vector<Column> columns = allColumns(targets);
        std::mt19937_64 generator(seed);
        std::uniform_int_distribution<std::size_t> pick(0, columns.size() - 1);
        const char* kinds[] = {"alpha 1", "A/T-rich", "shuffled"};
        for (int kind = 0; kind < 3; ++kind)
            for (int narrowest : {5, 9, 13}) {
                std::uniform_int_distribution<int> width(narrowest, narrowest + 3);
                std::vector<Motif> queries(static_cast<std::size_t>(queryCount));
                for (Motif& query : queries) {
                    query.id = "random";
                    const int w = width(generator);
                    for (int j = 0; j < w; ++j)
                        query.columns.push_back(
                            kind == 0   ? dirichletColumn(generator, Column{1, 1, 1, 1})
                            : kind == 1 ? dirichletColumn(generator, Column{1, 0.4, 0.4, 1})
                                        : columns[pick(generator)]);
                }
                const std::vector<Match> all = compareAll(queries, targets, allRows());
                std::printf("| %s | %s | %d-%d | %zu |", collection.name, kinds[kind], narrowest,
                            narrowest + 3, all.size());
                for (double alpha : alphas) {
                    std::size_t below = 0;
                    for (const Match& match : all)
                        if (match.pvalue <= alpha) ++below;
                    std::printf(" %.2f |", double(below) / double(all.size()) / alpha);
                }
                std::printf("\n");
                std::fflush(stdout);
            }
    }
}

// Fungal TRANSFAC 1995 matrices and the yeast matrix of the same factor (AbaA of
// Aspergillus is a TEA-domain factor, as TEC1 is; STRE is the site of MSN2 and MSN4).
void transfacTable(const std::string& folder, const std::string& transfac) {
    const std::pair<const char*, const char*> pairs[] = {
        {"F$ABF1_01", "ABF1"}, {"F$ABAA_01", "TEC1"}, {"F$HSF_01", "HSF1"},  {"F$HSF_02", "HSF1"},
        {"F$HSF_03", "HSF1"},  {"F$HSF_04", "HSF1"},  {"F$HSF_05", "HSF1"},  {"F$GCN4", "GCN4"},
        {"F$GCR1_01", "GCR1"}, {"F$ADR1_01", "ADR1"}, {"F$GAL4_01", "GAL4"}, {"F$MIG1_01", "MIG1"},
        {"F$PHO4_01", "PHO4"}, {"F$MCM1_01", "MCM1"}, {"F$STRE_01", "MSN2"}};
    const std::vector<Motif> yeast = readMotifFile(folder + "/yeast.meme").motifs;
    const std::vector<Motif> all = readMotifFile(transfac).motifs;
    std::printf("\n| TRANSFAC 1995 matrix | width | yeast counterpart | its rank | its E-value | "
                "best other target (E-value) |\n|---|---|---|---|---|---|\n");
    for (const auto& [id, counterpart] : pairs) {
        // clang 14 cannot capture a structured binding in a lambda.
        const auto* wanted = id;
        const auto query = std::find_if(all.begin(), all.end(),
                                        [&](const Motif& motif) { return motif.id == wanted; });
        if (query == all.end()) continue;
        const std::vector<Match> rows =
            selectMatches(compareAll({*query}, yeast, allRows()), allRows());
        std::size_t rank = 0;
        while (rank < rows.size() && yeast[rows[rank].target].id != counterpart)
            ++rank;
        const Match& other = rows[rank == 0 ? 1 : 0];
        std::printf("| %s | %zu | %s | %zu | %.3g | %s (%.3g) |\n", id, query->columns.size(),
                    counterpart, rank + 1, rows[rank].evalue, yeast[other.target].id.c_str(),
                    other.evalue);
    }
}

} // namespace

int main(int argc, char** argv) {
    int queryCount = 500;
    unsigned long seed = 12;
    std::string folder = GESTREL_KNOWN_SOURCE;
    std::string transfac = GESTREL_TRANSFAC_1995;
    bool onlyReal = false;
    bool onlyTries = false;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--queries" && i + 1 < argc)
            queryCount = std::atoi(argv[++i]);
        else if (word == "--seed" && i + 1 < argc)
            seed = std::strtoul(argv[++i], nullptr, 10);
        else if (word == "--transfac" && i + 1 < argc)
            transfac = argv[++i];
        else if (word == "--no-random")
            onlyReal = true;
        else if (word == "--tries")
            onlyTries = true;
        else
            folder = word;
    }
    if (onlyTries) {
        triesTable(folder, queryCount, seed);
        return 0;
    }
    if (!onlyReal) firstTable(folder, queryCount, seed);
    dilutionTable(folder);
    transfacTable(folder, transfac);
    return 0;
}
