// gestrel-compare run as users run it: against a bundled collection by name, on files
// of two formats, and on bad input.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "childProcess.h"

namespace {

const std::filesystem::path scratch = GESTREL_COMPARE_SCRATCH;

ProgramResult runCompare(const std::string& arguments) {
    return runCommand(quoted(GESTREL_COMPARE_BINARY) + " " + arguments, scratch);
}

std::string writeFile(const std::string& name, const std::string& text) {
    std::filesystem::create_directories(scratch);
    const std::filesystem::path path = scratch / name;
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
    ASSERT_EQ(lines.size(), 3u) << result.out;
    const std::vector<std::string> best = fieldsOf(lines[1]);
    ASSERT_EQ(best.size(), 12u);
    EXPECT_EQ(best[0], "q");
    EXPECT_EQ(best[1], "GCN4");
    EXPECT_EQ(best[2], "MacIsaac2006");
    EXPECT_EQ(best[3], "0");
    EXPECT_EQ(best[4], "-");
    EXPECT_EQ(best[5], "8");
    EXPECT_EQ(best[10], "TGAGTCAT");
    EXPECT_LT(std::stod(best[8]), 0.05); // E-value
}

TEST(CompareRun, GestrelsMotifOnTheBundledExampleIsMbp1) {
    // The locked result of the example, whose families carry a planted MBP1 site.
    const std::filesystem::path exported = scratch / "mbp1_export";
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
    EXPECT_EQ(fieldsOf(lines[1])[1], "GCN4_T");
    EXPECT_EQ(fieldsOf(lines[1])[2], "Gcn4");
    EXPECT_EQ(fieldsOf(lines[2])[1], "OTHER");
    const ProgramResult strict = runCompare(query + " " + targets + " --max-evalue 0");
    EXPECT_EQ(strict.status, 0);
    EXPECT_EQ(linesOfText(strict.out).size(), 1u); // the header alone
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
    const Case cases[] = {
        {query + " " + zeroWidth, "gestrel-compare: " + (scratch / "zero.meme").string() +
                                      ":4: the matrix has no columns (w= 0)\n"},
        {badSum + " " + query, "gestrel-compare: " + (scratch / "sum.meme").string() +
                                   ":4: probabilities sum to 1.1, not 1\n"},
        {query + " " + empty,
         "gestrel-compare: " + (scratch / "empty.txt").string() + ":1: the file is empty\n"},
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
        const ProgramResult run =
            runCommand(quoted(test.binary) + " " + test.arguments + " >/dev/full", scratch);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(": cannot write standard output: No space left on device"),
                  std::string::npos)
            << run.err;
    }
}

} // namespace
