// The comparison's parts: column scores, exact p-values against enumeration, the
// alignment on the other strand, and the E- and q-value arithmetic.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "compare.h"

namespace {

// The tests work upwards from the score of two columns, through the p-value of a sum of such
// scores and the best alignment of two motifs, to the corrected, selected and printed matches.
// Expected values come from hand calculation or from brute-force counting over all draws from the
// pool, not from stored output. Scores are summed as whole steps, 100 to a correlation of 1, which
// lets the counts use exact comparisons. The last test is separate and looks for the bundled
// collections on disk.
const Column baseA = {1, 0, 0, 0};
const Column baseC = {0, 1, 0, 0};
const Column flat = {0.25, 0.25, 0.25, 0.25};

Motif motifOf(const std::string& id, const std::vector<Column>& columns) {
    Motif motif;
    motif.id = id;
    motif.columns = columns;
    return motif;
}

TEST(Compare, ColumnScoresArePearsonCorrelationsWeighedByInformation) {
    EXPECT_DOUBLE_EQ(columnSimilarity(baseA, baseA), 1);
    EXPECT_NEAR(columnSimilarity(baseA, baseC), -1.0 / 3, 1e-12);
    EXPECT_EQ(columnScoreSteps(baseA, baseC), -33);
    EXPECT_EQ(columnSimilarity(baseA, flat), 0);
    EXPECT_EQ(columnSimilarity(flat, flat), 0);
    // Rounding noise around 0.25 is no pattern to correlate with.
    EXPECT_EQ(columnSimilarity({0.2500004, 0.2499998, 0.2499999, 0.2499999}, baseA), 0);
    // 0.28 bits: a full weight.
    EXPECT_NEAR(columnSimilarity({0.4, 0.1, 0.4, 0.1}, {0.1, 0.4, 0.1, 0.4}), -1, 1e-12);
    // A column that says little scores little, though it correlates fully: the weight is
    // its share of fullWeightBits, and a pair scores the root of the product.
    struct Case {
        Column column;
        double bits;
    };
    const Case cases[] = {
        {baseA, 2}, {flat, 0}, {{0.5, 0.5, 0, 0}, 1}, {{0.3, 0.25, 0.25, 0.2}, 0.0145}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        EXPECT_NEAR(columnBits(c.column), c.bits, 1e-3);
        EXPECT_NEAR(columnWeight(c.column), std::min(1.0, c.bits / fullWeightBits), 4e-3);
    }
    const Column weakA = {0.3, 0.2333, 0.2333, 0.2334};
    EXPECT_NEAR(columnSimilarity(weakA, baseA), std::sqrt(columnWeight(weakA)), 1e-3);
    EXPECT_LT(columnScoreSteps(weakA, baseA), 30);
    // Mixing a column with the uniform one takes its score down with its information.
    Column previous = baseA;
    for (double share : {0.8, 0.4, 0.2, 0.1, 0.02}) {
        Column mixed;
        for (int b = 0; b < 4; ++b)
            mixed[b] = share * baseA[b] + (1 - share) * 0.25;
        EXPECT_LE(columnSimilarity(mixed, baseA), columnSimilarity(previous, baseA) + 1e-12);
        previous = mixed;
    }
    EXPECT_LT(columnSimilarity(previous, baseA), 0.1);
}

TEST(Compare, PvalueOfThreeColumnsWorkedByHand) {
    // Every query column is A; the pool holds A, C and a flat column, so each column
    // scores 100, -33 or 0 steps with probability 1/3 each.
    QueryNull null({baseA, baseA, baseA},
                   {standardised(baseA), standardised(baseC), standardised(flat)});
    // The arguments are the first query column, the number of columns and a threshold in steps;
    // the result is the chance of a sum at or above that threshold. Of the 27 equally likely
    // draws, only A, A, A reaches 300.
    EXPECT_NEAR(null.pvalue(0, 3, 300), 1.0 / 27, 1e-15); // three As
    // The draw of three As counts here too: 1 + 3 places for the flat column = 4.
    EXPECT_NEAR(null.pvalue(0, 3, 200), 4.0 / 27, 1e-15); // two As and a flat one
    // Two As and a C make exactly 167, so the three places for the C join the 4 draws above. This
    // also shows that a sum equal to the threshold counts.
    EXPECT_NEAR(null.pvalue(0, 3, 167), 7.0 / 27, 1e-15); // two As and anything
    EXPECT_NEAR(null.pvalue(0, 3, 301), 0, 1e-15);
    // -99 is the lowest possible sum, three times -33, so every draw reaches it.
    EXPECT_NEAR(null.pvalue(0, 3, -99), 1, 1e-15);
    EXPECT_NEAR(null.pvalue(1, 2, 100), 3.0 / 9, 1e-15); // an A and an A or a flat one
}

TEST(Compare, PvaluesMatchEnumerationOfEveryPoolDraw) {
    const std::vector<Column> query = {
        {0.7, 0.1, 0.1, 0.1}, {0.1, 0.2, 0.3, 0.4}, {0, 0, 0.5, 0.5}};
    const std::vector<Column> pool = {{0.6, 0.2, 0.1, 0.1},
                                      {0.1, 0.1, 0.1, 0.7},
                                      {0.25, 0.25, 0.25, 0.25},
                                      {0.3, 0.3, 0.2, 0.2},
                                      {0, 0, 1, 0}};
    std::vector<Column> standardisedPool;
    for (const Column& column : pool)
        standardisedPool.push_back(standardised(column));
    // The pool goes in standardised, while the enumeration below scores the raw columns, so the
    // test also checks that both routes give the same steps.
    QueryNull null(query, standardisedPool);
    const std::size_t n = pool.size();
    // Six windows in all: three of one column, two of two and one of three. Windows that start
    // after column 0 show that the right query columns are used.
    for (int first = 0; first < 3; ++first)
        for (int count = 1; first + count <= 3; ++count) {
            // Every way of drawing `count` pool columns, each equally likely.
            std::vector<long> sums;
            std::size_t ways = 1;
            for (int k = 0; k < count; ++k)
                ways *= n;
            // Each code is one draw, read as a number in base n whose digits pick the pool
            // columns. With n = 5 and two columns, code 7 has the digits 2 and 1, lowest first, so
            // it draws pool[2] and then pool[1].
            for (std::size_t code = 0; code < ways; ++code) {
                long sum = 0;
                std::size_t rest = code;
                for (int k = 0; k < count; ++k, rest /= n)
                    sum += columnScoreSteps(query[std::size_t(first + k)], pool[rest % n]);
                sums.push_back(sum);
            }
            // Three columns can sum to between -300 and 300, so the range covers every possible
            // tail; at 301 the tail is empty and the p-value must be 0.
            for (long threshold = -300; threshold <= 301; ++threshold) {
                std::size_t atLeast = 0;
                for (long sum : sums)
                    if (sum >= threshold) ++atLeast;
                SCOPED_TRACE(std::to_string(first) + " " + std::to_string(count) + " " +
                             std::to_string(threshold));
                EXPECT_NEAR(null.pvalue(first, count, threshold), double(atLeast) / double(ways),
                            1e-13);
            }
        }
}

TEST(Compare, ReverseComplementedPartOfATargetAlignsOnTheMinusStrand) {
    const std::vector<Column> columns = {
        {0.7, 0.1, 0.1, 0.1}, {0.1, 0.7, 0.1, 0.1},   {0.1, 0.1, 0.1, 0.7}, {0.5, 0.4, 0.05, 0.05},
        {0.1, 0.1, 0.7, 0.1}, {0.05, 0.05, 0.1, 0.8}, {0.6, 0.0, 0.4, 0.0}, {0.1, 0.1, 0.4, 0.4}};
    const Motif target = motifOf("target", columns);
    const Motif other = motifOf("other", {baseC, baseC, flat, baseA, baseC, baseA});
    // Target columns 2 to 6, as read on the other strand.
    const Motif query = reverseComplement(
        motifOf("query", std::vector<Column>(columns.begin() + 2, columns.begin() + 7)));
    CompareOptions options;
    const std::vector<Match> matches = compareAll({query}, {target, other}, options);
    ASSERT_EQ(matches.size(), 2u);
    const Match& match = matches[0];
    EXPECT_TRUE(match.reverse);
    EXPECT_EQ(match.offset, 2);
    EXPECT_EQ(match.overlap, 5);
    EXPECT_DOUBLE_EQ(match.score, 5);
    // Width 5 against width 8 with an overlap of at least 5: offsets 0 to 3 on each strand.
    EXPECT_EQ(match.alignments, 8);
    EXPECT_DOUBLE_EQ(match.pvalue, correctedForTries(match.bestPvalue, 8));
    EXPECT_DOUBLE_EQ(match.evalue, 2 * match.pvalue);
    EXPECT_LT(match.pvalue, matches[1].pvalue);
    // The target's side: its columns 2 to 6 facing every draw of five pool columns.
    std::vector<Column> pool = columns;
    pool.insert(pool.end(), other.columns.begin(), other.columns.end());
    std::size_t ways = 1;
    for (int k = 0; k < 5; ++k)
        ways *= pool.size();
    std::size_t atLeast = 0;
    for (std::size_t code = 0; code < ways; ++code) {
        long sum = 0;
        std::size_t rest = code;
        for (int k = 0; k < 5; ++k, rest /= pool.size())
            sum += columnScoreSteps(columns[std::size_t(2 + k)], pool[rest % pool.size()]);
        if (sum >= match.steps) ++atLeast;
    }
    EXPECT_NEAR(match.targetPvalue, double(atLeast) / double(ways), 1e-15);
    EXPECT_EQ(match.bestPvalue, (match.queryPvalue + match.targetPvalue) / 2);
    const std::string table = matchTable(selectMatches(matches, options), {query}, {target, other});
    EXPECT_EQ(table.substr(0, table.find('\n')),
              "query\ttarget\ttarget_name\toffset\tstrand\toverlap\tscore\tpvalue\tevalue\tqvalue"
              "\tquery_consensus\ttarget_consensus");
    // The query's consensus as aligned is the target's own over the overlap.
    EXPECT_NE(table.find("\tTMGTR\tACTMGTRK\n"), std::string::npos) << table;
    // A name a spreadsheet would take for a formula opens as text.
    Motif formula = query;
    formula.id = "=HYPERLINK(\"x\")";
    const std::string quoted =
        matchTable(selectMatches(matches, options), {formula}, {target, other});
    EXPECT_NE(quoted.find("\n\"'=HYPERLINK(\"\"x\"\")\"\ttarget\t"), std::string::npos) << quoted;
}

TEST(Compare, APoolOfALargeCollectionIsTakenAtAnEvenStride) {
    // Twice the most columns, plus one: column i of the pool is the first at or past
    // i x columns / maxPoolColumns, about every other one.
    std::vector<std::vector<Column>> targets(3);
    const std::size_t columns = 2 * maxPoolColumns + 1;
    for (std::size_t k = 0; k < columns; ++k)
        targets[k % 3].push_back(Column{double(k), 0, 0, 0});
    std::vector<std::size_t> order; // the collection's order: target by target
    for (const std::vector<Column>& target : targets)
        for (const Column& column : target)
            order.push_back(std::size_t(column[0]));
    const std::vector<Column> pool = nullPool(targets);
    ASSERT_EQ(pool.size(), maxPoolColumns);
    for (std::size_t i = 0; i < pool.size(); i += 997)
        EXPECT_EQ(std::size_t(pool[i][0]),
                  order[(i * columns + maxPoolColumns - 1) / maxPoolColumns])
            << i;
    // A small collection is taken whole.
    targets.assign(2, std::vector<Column>(5, baseA));
    EXPECT_EQ(nullPool(targets).size(), 10u);
}

TEST(Compare, ANullOverItsShareOfMemoryForgetsItsTailsAndGivesTheSameValues) {
    // 400 columns against a pool of five kinds, while the other nulls of the pass hold
    // the whole budget: each new row is made after the old ones are forgotten.
    const std::vector<Column> pool = {standardised(baseA), standardised(baseC),
                                      standardised({0.1, 0.2, 0.3, 0.4}),
                                      standardised({0.4, 0.4, 0.1, 0.1}), standardised(flat)};
    std::vector<Column> motif;
    for (int j = 0; j < 400; ++j)
        motif.push_back(j % 3 == 0 ? baseA : j % 3 == 1 ? Column{0.1, 0.2, 0.3, 0.4} : baseC);
    std::size_t used = keptNullValues;
    QueryNull kept(motif, pool, &used);
    std::size_t most = 0;
    std::vector<double> values;
    for (int first = 0; first + 40 <= 400; ++first) {
        values.push_back(kept.pvalue(first, 40, 1500));
        most = std::max(most, kept.keptValues());
        EXPECT_EQ(used, keptNullValues + kept.keptValues());
    }
    // One row: 40 tails of up to 40 x 201 values, and its mass.
    EXPECT_GT(most, 0u);
    EXPECT_LE(most, 40u * 41 / 2 * 201 + 40 * 201);
    kept.forget();
    EXPECT_EQ(used, keptNullValues);
    for (int first = 0; first + 40 <= 400; first += 37) {
        QueryNull fresh(motif, pool);
        EXPECT_EQ(fresh.pvalue(first, 40, 1500), values[std::size_t(first)]) << first;
    }
}

TEST(Compare, SelectingWhileComparingGivesTheRowsOfTheWholeTable) {
    // More queries than one pass holds, so the passes' seams are crossed.
    std::mt19937 generator(7);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    const auto randomMotif = [&](const std::string& id, int width) {
        Motif motif;
        motif.id = id;
        for (int j = 0; j < width; ++j) {
            Column column;
            double total = 0;
            for (double& p : column)
                total += p = std::pow(uniform(generator), 3);
            for (double& p : column)
                p /= total;
            motif.columns.push_back(column);
        }
        return motif;
    };
    std::vector<Motif> queries;
    std::vector<Motif> targets;
    for (std::size_t q = 0; q < queriesPerPass + 6; ++q)
        queries.push_back(randomMotif("q" + std::to_string(q), 5 + int(q % 4)));
    for (int t = 0; t < 6; ++t)
        targets.push_back(randomMotif("t" + std::to_string(t), 6 + t));
    for (const auto& [maxEvalue, best] : {std::pair{10.0, 0}, {1.0, 2}, {1e300, 1}}) {
        CompareOptions options;
        options.maxEvalue = maxEvalue;
        options.best = best;
        const std::vector<Match> whole =
            selectMatches(compareAll(queries, targets, options), options);
        const std::vector<Match> selected = compareAndSelect(queries, targets, options);
        SCOPED_TRACE(maxEvalue);
        ASSERT_EQ(selected.size(), whole.size());
        EXPECT_FALSE(whole.empty());
        for (std::size_t r = 0; r < whole.size(); ++r) {
            EXPECT_EQ(selected[r].query, whole[r].query);
            EXPECT_EQ(selected[r].target, whole[r].target);
            EXPECT_EQ(selected[r].offset, whole[r].offset);
            EXPECT_EQ(selected[r].reverse, whole[r].reverse);
            EXPECT_EQ(selected[r].pvalue, whole[r].pvalue);
            EXPECT_EQ(selected[r].qvalue, whole[r].qvalue);
        }
    }
}

TEST(Compare, CorrectionBenjaminiHochbergAndSelection) {
    EXPECT_NEAR(correctedForTries(0.01, 3), 1 - 0.99 * 0.99 * 0.99, 1e-15);
    // Computed directly, 1 - 1e-20 rounds to 1 in a double and the result would be 0. The correct
    // value is close to 50 times p.
    EXPECT_NEAR(correctedForTries(1e-20, 50), 5e-19, 1e-30); // no loss for small p
    EXPECT_EQ(correctedForTries(1, 4), 1);
    // Sorted, the values are 0.01, 0.03, 0.04 and 0.5, and p times 4 over rank gives 0.04, 0.06,
    // 0.0533 and 0.5. A q-value may not exceed that of a larger p, so 0.06 becomes 0.0533. Results
    // keep the input order.
    const std::vector<double> q = benjaminiHochberg({0.01, 0.04, 0.03, 0.5});
    ASSERT_EQ(q.size(), 4u);
    EXPECT_NEAR(q[0], 0.04, 1e-15);
    EXPECT_NEAR(q[1], 0.04 * 4 / 3, 1e-15); // lifted to the next rank's value
    EXPECT_NEAR(q[2], 0.04 * 4 / 3, 1e-15);
    EXPECT_NEAR(q[3], 0.5, 1e-15);
    EXPECT_EQ(benjaminiHochberg({0.9, 0.8})[0], 0.9);

    std::vector<Match> matches(5);
    const double pvalues[] = {0.3, 0.001, 0.02, 0.5, 0.0001};
    const std::size_t queries[] = {0, 0, 0, 1, 1};
    // The target number doubles as a label, so the kept list below shows which matches survived
    // and in what order.
    for (std::size_t k = 0; k < 5; ++k) {
        matches[k].query = queries[k];
        matches[k].target = k;
        matches[k].pvalue = pvalues[k];
        matches[k].evalue = pvalues[k] * 10;
    }
    CompareOptions options;
    options.maxEvalue = 4;
    std::vector<std::size_t> kept;
    for (const Match& match : selectMatches(matches, options))
        kept.push_back(match.target);
    // Target 3 has E-value 5 and is dropped by the limit of 4. The rest are grouped by query, and
    // by rising p-value within a query: 1, 2, 0 for query 0 and then 4 for query 1.
    EXPECT_EQ(kept, (std::vector<std::size_t>{1, 2, 0, 4}));
    options.best = 1;
    kept.clear();
    for (const Match& match : selectMatches(matches, options))
        kept.push_back(match.target);
    // The limit of one applies to each query separately, not to the whole list.
    EXPECT_EQ(kept, (std::vector<std::size_t>{1, 4}));
}

TEST(Compare, KnownFolderIsFoundBesideAnInstalledProgram) {
    const std::filesystem::path prefix = std::filesystem::path(GESTREL_COMPARE_SCRATCH) / "prefix";
    std::filesystem::remove_all(prefix);
    std::filesystem::create_directories(prefix / "bin");
    std::filesystem::create_directories(prefix / "share/gestrel/known");
    // Empty files are enough, since only their presence and paths matter here.
    for (const KnownCollection& collection : knownCollections())
        std::fclose(std::fopen((prefix / "share/gestrel/known" / collection.file).c_str(), "w"));
    ::unsetenv("GESTREL_KNOWN_DIR");
    // The program itself is not created; only its path is passed on. GESTREL_KNOWN_DIR is cleared
    // above so that a value from the caller's environment cannot decide the folder.
    const std::string program = (prefix / "bin/gestrel-compare").string();
    EXPECT_EQ(knownFolder(program), (prefix / "share/gestrel/known").string());
    EXPECT_EQ(knownCollectionPath("jaspar-insects", program),
              (prefix / "share/gestrel/known/jaspar-insects.meme").string());
    try {
        // "jaspar" begins two of the collection names, so this also shows that a partial name is
        // refused and not completed.
        knownCollectionPath("jaspar", program);
        ADD_FAILURE() << "no error";
    } catch (const MotifError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "no known-motif collection named 'jaspar' (known: yeast, jaspar-vertebrates, "
                  "jaspar-insects)");
    }
    // A name of any length is shown by its first 100 bytes.
    try {
        knownCollectionPath(std::string(150, 'j'), program);
        ADD_FAILURE() << "no error";
    } catch (const MotifError& error) {
        EXPECT_EQ(std::string(error.what()), "no known-motif collection named '" +
                                                 std::string(100, 'j') +
                                                 "...' (known: yeast, jaspar-vertebrates, "
                                                 "jaspar-insects)");
    }
    // With no collections near the program the folder comes back as an empty string, not as an
    // exception, so a caller must check for it.
    EXPECT_EQ(knownFolder((prefix.parent_path() / "other/a/b/gestrel-compare").string()), "");
}

} // namespace
