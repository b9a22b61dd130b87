// gestrel-compare run as users run it: against a bundled collection by name, on files
// of two formats, and on bad input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "childProcess.h"

namespace {

// Tests share this directory and may reuse a name: gcn4.jaspar is written by two of them with the
// same text, so the order they run in doesn't matter.
const std::filesystem::path scratch = GESTREL_COMPARE_SCRATCH;

// The arguments are joined to the command as they stand, so a path among them must already be
// quoted, as writeFile returns it.
ProgramResult runCompare(const std::string& arguments) {
    return runCommand(quoted(GESTREL_COMPARE_BINARY) + " " + arguments, scratch);
}

// Returns the path quoted for a command line, not for the filesystem. A test that needs the bare
// path, as the expected messages of the bad-input cases do, builds it again from scratch and the
// name.
std::string writeFile(const std::string& name, const std::string& text) {
    std::filesystem::create_directories(scratch);
    const std::filesystem::path path = scratch / name;
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before a command reads it. Binary mode keeps the line ends exactly as given.
    std::ofstream(path, std::ios::binary) << text;
    return quoted(path.string());
}

// Ten GCN4 sites as read on the other strand (ATGACTCA), one with a G in front.
const char* gcn4Reverse = ">q gcn4-like\nA [9 0 0 10 0 0 0 8]\nC [0 0 0 0 10 0 10 1]\n"
                          "G [1 0 10 0 0 0 0 0]\nT [0 10 0 0 0 10 0 1]\n";

TEST(CompareRun, KnownYeastCollectionFindsTheSourceOnTheOtherStrand) {
    const ProgramResult result =
        runCompare(writeFile("gcn4.jaspar", gcn4Reverse) + " --known yeast --best 2");
    ASSERT_EQ(result.status, 0) << result.err;
    const std::vector<std::string> lines = linesOfText(result.out);
    // The header and the two rows asked for by --best 2. The assertion ends the test here on a
    // shorter output, before lines[1] is indexed.
    ASSERT_EQ(lines.size(), 3u) << result.out;
    const std::vector<std::string> best = fieldsOf(lines[1]);
    ASSERT_EQ(best.size(), 12u);
    EXPECT_EQ(best[0], "q");
    EXPECT_EQ(best[1], "GCN4");
    EXPECT_EQ(best[2], "MacIsaac2006");
    EXPECT_EQ(best[3], "0");
    EXPECT_EQ(best[4], "-");
    EXPECT_EQ(best[5], "8");
    // The query's strongest letters read ATGACTCA. Backwards that is ACTCAGTA, and complementing
    // each base gives TGAGTCAT, the word expected here together with the "-" above.
    EXPECT_EQ(best[10], "TGAGTCAT");
    EXPECT_LT(std::stod(best[8]), 0.05); // E-value
}

TEST(CompareRun, GestrelsMotifOnTheBundledExampleIsMbp1) {
    // The locked result of the example, whose families carry a planted MBP1 site.
    const std::filesystem::path exported = scratch / "mbp1_export";
    // Clears what an earlier run exported, so that a stale motifs.meme can't stand in for one this
    // export failed to write.
    std::filesystem::remove_all(exported);
    const std::string results = std::string(GESTREL_TESTS_DIR) +
                                "/locked/mbp1_example/expected/files/"
                                "seqs_5_100_params_4096_1_MotifFound.txt";
    const ProgramResult exportRun = runCommand(
        quoted(GESTREL_EXPORT_BINARY) + " " + quoted(results) + " " + quoted(exported.string()),
        scratch);
    ASSERT_EQ(exportRun.status, 0) << exportRun.err;
    const ProgramResult result =
        runCompare(quoted((exported / "motifs.meme").string()) + " --known yeast --best 1");
    ASSERT_EQ(result.status, 0) << result.err;
    const std::vector<std::string> lines = linesOfText(result.out);
    // The header and at least four rows, since the loop below reads lines[1] to lines[4]. More
    // rows are accepted because the export may hold further motifs, each a query of its own.
    ASSERT_GE(lines.size(), 5u);
    // The best record, in each of the four species.
    for (int s = 0; s < 4; ++s) {
        const std::vector<std::string> row = fieldsOf(lines[std::size_t(s) + 1]);
        ASSERT_EQ(row.size(), 12u);
        EXPECT_EQ(row[0], "motif0_s" + std::to_string(s));
        EXPECT_EQ(row[1], "MBP1");
        EXPECT_LT(std::stod(row[8]), 0.05) << lines[std::size_t(s) + 1];
    }
}

TEST(CompareRun, TargetFilesOfTwoFormatsAndMaxEvalue) {
    // The first target's columns spell TGAGTCAT, the query's ATGACTCA on the other strand, and the
    // second is five columns of pure C. The right order of the rows is therefore known beforehand:
    // GCN4_T, then OTHER.
    const std::string targets = writeFile(
        "targets.dat", "ID  GCN4_T\nNA  Gcn4\nP0 A C G T\n01 0 0 0 9\n02 0 0 9 0\n03 9 0 0 0\n"
                       "04 0 0 9 0\n05 0 0 0 9\n06 0 9 0 0\n07 9 0 0 0\n08 0 0 0 9\n//\n"
                       "ID  OTHER\nP0 A C G T\n01 0 9 0 0\n02 0 9 0 0\n03 0 9 0 0\n"
                       "04 0 9 0 0\n05 0 9 0 0\n//\n");
    const std::string query = writeFile("gcn4.jaspar", gcn4Reverse);
    const ProgramResult all = runCompare(query + " " + targets);
    ASSERT_EQ(all.status, 0) << all.err;
    const std::vector<std::string> lines = linesOfText(all.out);
    ASSERT_EQ(lines.size(), 3u) << all.out;
    // Field 1 comes from the target's ID line and field 2 from its NA line. OTHER has no NA line,
    // so only its field 1 is checked.
    EXPECT_EQ(fieldsOf(lines[1])[1], "GCN4_T");
    EXPECT_EQ(fieldsOf(lines[1])[2], "Gcn4");
    EXPECT_EQ(fieldsOf(lines[2])[1], "OTHER");
    // A limit of 0 removes both rows, yet the status must stay 0: finding no match is a valid
    // result, not a failure.
    const ProgramResult strict = runCompare(query + " " + targets + " --max-evalue 0");
    EXPECT_EQ(strict.status, 0);
    EXPECT_EQ(linesOfText(strict.out).size(), 1u); // the header alone
}

// MBP1 of the yeast collection.
const std::vector<std::vector<double>> mbp1 = {
    {0.508696, 0.000000, 0.365217, 0.126087}, {0.986957, 0.000000, 0.000000, 0.013043},
    {0.000000, 1.000000, 0.000000, 0.000000}, {0.026087, 0.000000, 0.973913, 0.000000},
    {0.000000, 0.986957, 0.000000, 0.013043}, {0.000000, 0.000000, 1.000000, 0.000000},
    {0.278261, 0.121739, 0.056522, 0.543478}};

// Sums 2 + sum of p*log2(p) over the columns, each of which must add up to 1. A column with a
// single certain base gives 2 bits and a uniform one 2 - 4*0.5 = 0. Zero entries are skipped
// because log2(0) is minus infinity and 0 times that is NaN, which would spoil the whole sum.
double bitsOf(const std::vector<std::vector<double>>& columns) {
    double bits = 0;
    for (const std::vector<double>& column : columns) {
        bits += 2;
        for (double p : column)
            if (p > 0) bits += p * std::log2(p);
    }
    return bits;
}

// Works on its own copy, so the caller's matrix is unchanged. A share of 1 keeps the matrix and 0
// makes it flat; with 0.5 an entry of 1 becomes 0.625 and an entry of 0 becomes 0.125. Column sums
// stay 1, since the uniform part adds (1 - share) in total.
std::vector<std::vector<double>> mixedWithUniform(std::vector<std::vector<double>> columns,
                                                  double share) {
    for (std::vector<double>& column : columns)
        for (double& p : column)
            p = share * p + (1 - share) * 0.25;
    return columns;
}

// A matrix moved towards the uniform column until it holds `fraction` of its bits.
std::vector<std::vector<double>> diluted(const std::vector<std::vector<double>>& columns,
                                         double fraction) {
    // Bisection on the share kept of the original matrix. It works because the bits grow steadily
    // with the share, from 0 at share 0 to the full amount at share 1. The fraction must lie
    // between 0 and 1, or no share in this range reaches it.
    double low = 0;
    double high = 1;
    for (int step = 0; step < 60; ++step) {
        // The conditional below picks which bound to overwrite: low when the middle share holds
        // too few bits, high otherwise. High thus keeps at least the wanted bits throughout, and
        // sixty halvings bring the two bounds together to about the precision of a double.
        const double middle = (low + high) / 2;
        (bitsOf(mixedWithUniform(columns, middle)) < fraction * bitsOf(columns) ? low : high) =
            middle;
    }
    return mixedWithUniform(columns, high);
}

// Writes one motif without the file's header lines, so that several can follow a single header.
// The w= value is taken from the number of columns and so agrees with the rows below it.
std::string memeMotif(const std::string& id, const std::vector<std::vector<double>>& columns) {
    std::string text = "MOTIF " + id + "\nletter-probability matrix: alength= 4 w= " +
                       std::to_string(columns.size()) + "\n";
    for (const std::vector<double>& column : columns) {
        char row[128];
        // Nine decimals keep the slight departures from 0.25 that strongly diluted matrices
        // consist of: a share of 0.01 turns an entry of 1 into only 0.2575 and an entry of 0 into
        // 0.2475.
        std::snprintf(row, sizeof row, "%.9f %.9f %.9f %.9f\n", column[0], column[1], column[2],
                      column[3]);
        text += row;
    }
    return text + "\n";
}

TEST(CompareRun, AQueryThatSaysAlmostNothingMatchesNothing) {
    // MBP1 itself, with half its information, with 0.01 of it and with 0.001 bits in all,
    // and a flat query: only the first two may match anything at E <= 0.05.
    const std::vector<std::vector<double>> flat(10, std::vector<double>(4, 0.25));
    // diluted takes a fraction of the matrix's own bits, so 0.001 is divided by bitsOf(mbp1) to
    // leave 0.001 bits over all seven columns together.
    const std::string queries = writeFile(
        "diluted.meme",
        "MEME version 4\n\nALPHABET= ACGT\n\nstrands: + -\n\n" + memeMotif("whole", mbp1) +
            memeMotif("half", diluted(mbp1, 0.5)) + memeMotif("hundredth", diluted(mbp1, 0.01)) +
            memeMotif("millibit", diluted(mbp1, 0.001 / bitsOf(mbp1))) + memeMotif("flat", flat));
    const ProgramResult result = runCompare(queries + " --known yeast --max-evalue 0.05");
    ASSERT_EQ(result.status, 0) << result.err;
    std::vector<std::string> called;
    // Collects the query name of each row except the header, which is known by its first field. A
    // query appears once per target it matches, so names may repeat.
    for (const std::string& line : linesOfText(result.out))
        if (line.compare(0, 6, "query\t") != 0) called.push_back(fieldsOf(line)[0]);
    // Without this an output with no rows would pass the loop below unchecked.
    ASSERT_FALSE(called.empty()) << result.out;
    for (const std::string& query : called)
        EXPECT_TRUE(query == "whole" || query == "half") << result.out;
    const std::vector<std::string> first = fieldsOf(linesOfText(result.out)[1]);
    EXPECT_EQ(first[0], "whole");
    EXPECT_EQ(first[1], "MBP1");
    // The half-strength matrix must still match, so the test also fails if weak queries are
    // rejected too eagerly.
    EXPECT_NE(std::find(called.begin(), called.end(), "half"), called.end()) << result.out;
}

// Short real matrices of other sources (the TRANSFAC public table of 1995) find the
// yeast matrix of their factor first: PHO4's E-box, yeast HSF's AGAAN unit and
// Aspergillus AbaA, a TEA-domain factor like TEC1.
TEST(CompareRun, ShortMatricesOfAnotherSourceFindTheirFactorFirst) {
    const std::string transfac = writeFile(
        "transfac1995.dat",
        "ID  F$PHO4_01\nPO     A     C     G     T\n01 1 2 1 4\n02 3 2 2 1\n03 2 3 3 0\n"
        "04 0 8 0 0\n05 8 0 0 0\n06 0 8 0 0\n07 0 0 8 0\n08 0 0 0 8\n09 0 0 5 3\n"
        "10 0 2 4 2\n11 1 0 5 2\n12 2 2 2 2\n//\n"
        "ID  F$HSF_01\nPO     A     C     G     T\n01 28 6 12 4\n02 0 0 48 2\n03 46 0 2 2\n"
        "04 46 0 2 2\n05 12 19 8 11\n//\n"
        "ID  F$ABAA_01\nPO     A     C     G     T\n01 3 10 2 7\n02 5 9 6 2\n03 2 6 5 9\n"
        "04 0 6 6 10\n05 0 10 2 10\n06 1 8 1 12\n07 7 2 7 6\n08 0 22 0 0\n09 22 0 0 0\n"
        "10 0 0 0 22\n11 0 0 0 22\n12 0 22 0 0\n13 0 15 0 7\n14 7 5 2 8\n15 5 4 7 6\n"
        "16 4 7 3 8\n17 3 6 8 5\n18 6 9 4 3\n19 1 7 5 9\n//\n");
    const ProgramResult result = runCompare(transfac + " --known yeast --best 1");
    ASSERT_EQ(result.status, 0) << result.err;
    const std::vector<std::string> lines = linesOfText(result.out);
    // The header and one row for each of the three queries, in the order they stand in the file.
    ASSERT_EQ(lines.size(), 4u) << result.out;
    const char* counterparts[][2] = {
        {"F$PHO4_01", "PHO4"}, {"F$HSF_01", "HSF1"}, {"F$ABAA_01", "TEC1"}};
    for (std::size_t k = 0; k < 3; ++k) {
        const std::vector<std::string> row = fieldsOf(lines[k + 1]);
        EXPECT_EQ(row[0], counterparts[k][0]);
        EXPECT_EQ(row[1], counterparts[k][1]);
    }
    // PHO4 with both sides' tails in one mean, not the larger of the two (E = 0.19).
    EXPECT_LT(std::stod(fieldsOf(lines[1])[8]), 0.15) << result.out;
}

TEST(CompareRun, ListKnownNamesCollectionsThatExist) {
    const ProgramResult result = runCompare("--list-known");
    ASSERT_EQ(result.status, 0) << result.err;
    const std::vector<std::string> lines = linesOfText(result.out);
    ASSERT_EQ(lines.size(), 3u);
    const char* names[] = {"yeast", "jaspar-vertebrates", "jaspar-insects"};
    for (std::size_t k = 0; k < 3; ++k) {
        const std::vector<std::string> fields = fieldsOf(lines[k]);
        ASSERT_EQ(fields.size(), 3u);
        EXPECT_EQ(fields[0], names[k]);
        EXPECT_TRUE(std::filesystem::is_regular_file(fields[1])) << fields[1];
    }
}

TEST(CompareRun, BadInputGetsOneLineAndStatusOne) {
    struct Case {
        std::string arguments;
        std::string message;
    };
    const std::string query = writeFile("good.jaspar", gcn4Reverse);
    const std::string zeroWidth =
        writeFile("zero.meme", "MEME version 4\n\nMOTIF m\nletter-probability matrix: w= 0\n");
    const std::string badSum = writeFile(
        "sum.meme", "MEME version 4\nMOTIF m\nletter-probability matrix: w= 1\n0.5 0.6 0 0\n");
    const std::string empty = writeFile("empty.txt", "");
    std::string wideText = "MEME version 4\n\nMOTIF wide\nletter-probability matrix: w= 65536\n";
    for (int j = 0; j < 65536; ++j)
        wideText += "0.25 0.25 0.25 0.25\n";
    const std::string wide = writeFile("wide.meme", wideText);
    // The wide file is tried both as query and as target, and must be refused with the same
    // message in either place.
    const Case cases[] = {
        {query + " " + zeroWidth, "gestrel-compare: " + (scratch / "zero.meme").string() +
                                      ":4: the matrix has no columns (w= 0)\n"},
        {badSum + " " + query, "gestrel-compare: " + (scratch / "sum.meme").string() +
                                   ":4: probabilities sum to 1.1, not 1\n"},
        {query + " " + empty,
         "gestrel-compare: " + (scratch / "empty.txt").string() + ":1: the file is empty\n"},
        {wide + " --known yeast", "gestrel-compare: " + (scratch / "wide.meme").string() +
                                      ":3: motif wide is 65536 columns wide; at most 65535 are "
                                      "accepted, as by gestrel-scan\n"},
        {query + " " + wide, "gestrel-compare: " + (scratch / "wide.meme").string() +
                                 ":3: motif wide is 65536 columns wide; at most 65535 are "
                                 "accepted, as by gestrel-scan\n"},
        {query + " --known mouse",
         "gestrel-compare: no known-motif collection named 'mouse' (known: yeast, "
         "jaspar-vertebrates, jaspar-insects)\n"},
        {query + " --known yeast --min-overlap 0",
         "gestrel-compare: --min-overlap must be from 1 to 1000000 (got 0)\n"},
        {query + " --known yeast --strand",
         "gestrel-compare: unknown option --strand (see --help)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const ProgramResult result = runCompare(c.arguments);
        EXPECT_EQ(result.status, 1);
        // Nothing may reach standard output before the error, so a reader of the table never gets
        // a partial one.
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, c.message);
    }
    EXPECT_EQ(runCompare(query).status, 1); // no target
}

// A help text or list that could not be written is a failure, not an empty success.
TEST(CompareRun, TextsIntoAFullStandardOutputFail) {
    const struct {
        const char* binary;
        const char* arguments;
    } cases[] = {
        {GESTREL_COMPARE_BINARY, "--help"},
        {GESTREL_COMPARE_BINARY, "--list-known"},
        {GESTREL_COMPARE_BINARY, "--version"},
        {GESTREL_EXPORT_BINARY, "--help"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(std::string(test.binary) + " " + test.arguments);
        // On Linux, writes to /dev/full fail with "No space left on device". Output this short may
        // sit in a buffer, so the failure may show only when the program flushes it.
        const ProgramResult run =
            runCommand(quoted(test.binary) + " " + test.arguments + " >/dev/full", scratch);
        EXPECT_EQ(run.status, 1);
        // The search starts at the colon because the program name before it differs between the
        // two binaries.
        EXPECT_NE(run.err.find(": cannot write standard output: No space left on device"),
                  std::string::npos)
            << run.err;
    }
}

} // namespace
