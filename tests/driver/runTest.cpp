// The real program on small inputs written by each test: messages, exit statuses and
// which files a run leaves behind.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "childProcess.h"
#include "driver/driver.h"
#include "model/model.h"

namespace fs = std::filesystem;

namespace {

// Filled by ProgramRun::run from one finished process. The two streams are kept apart because
// tests check on which of them a message appears.
struct RunResult {
    std::string output; // standard output
    std::string errors; // standard error
    int status;
};

// GoogleTest builds a new fixture object for each test, so each test has its own folder. Cases
// looped over inside one test share that folder, and files left by one case are still there for
// the next unless they are rewritten or removed.
class ProgramRun : public ::testing::Test {
  protected:
    fs::path dir;

    void SetUp() override {
        // mkdtemp overwrites the six X characters in place, so this has to be a writable array and
        // not a pointer to a string literal.
        char pattern[] = "/tmp/gestrelRunXXXXXX";
        dir = mkdtemp(pattern);
    }
    // Runs after a failed ASSERT too, and takes subfolders made by a test along with the files.
    void TearDown() override { fs::remove_all(dir); }

    void write(const std::string& name, const std::string& text) {
        // Does nothing when the folder is already there, so a plain name and a name with a folder
        // in front both work.
        fs::create_directories((dir / name).parent_path());
        // The temporary stream is closed at the end of this statement, so the text is on disk
        // before the program starts. Binary mode keeps the bytes exactly as given, which the byte
        // order mark test needs. An existing file is replaced, not extended.
        std::ofstream(dir / name, std::ios::binary) << text;
    }

    // The arguments go into a shell command unquoted, so they may hold several words or none:
    // run("") starts the program without any argument, while run() names control.txt.
    RunResult run(const std::string& arguments = "control.txt") {
        // The cd comes first so that "./" in a control file means the test's folder.
        // GESTREL_BINARY must be a string literal, since it is joined to its neighbours by literal
        // concatenation.
        const std::string command =
            "cd " + quoted(dir.string()) + " && '" GESTREL_BINARY "' " + arguments;
        // Passes the folder above dir, not dir itself. Tests that count the entries of dir expect
        // only their inputs and what the program made.
        const ProgramResult result = runCommand(command, dir.parent_path());
        return {result.out, result.err, result.status};
    }

    // A valid two-species setup whose control rows can be replaced one by one.
    void writeTwoSpecies(const std::string& controlRows) {
        // The tests pass the ten control values separated by spaces on one line; "row 7" in a
        // message therefore means the seventh value, not the seventh line.
        write("control.txt", controlRows);
        std::string params;
        // Three rows of four are values 1 to 12; the second row, values 5 to 8, is the background
        // of node 1.
        for (int k = 0; k < 3; ++k)
            params += "0.25 0.25 0.25 0.25\n";
        // Four matrices of sixteen are values 13 to 76, which makes the 76 numbers the program
        // asks for. Each row sums to 1 (0.7 + 3 * 0.1), so the untouched file causes no warning
        // about distributions.
        for (int block = 0; block < 4; ++block)
            params += "0.7 0.1 0.1 0.1 0.1 0.7 0.1 0.1 0.1 0.1 0.7 0.1 0.1 0.1 0.1 0.7\n";
        write("params.txt", params);
        // Each gene has a header and two sequences of twelve letters, one for each species, and
        // the "$$$" line closes the list.
        write("genes.fa", ">g1 first gene\nACGTACGTAAAC\nACGTACGTAAAC\n>g2\nTTTACGTACGAA\n"
                          "TTTACGTACGTA\n$$$\n");
    }
};

// The argument is an empty string rather than left out, because leaving it out would select
// control.txt.
TEST_F(ProgramRun, NoArgumentPrintsTheThirteenUsageLinesAndFails) {
    const RunResult result = run("");
    EXPECT_EQ(result.status, 1);
    int lines = 0;
    for (char ch : result.output)
        lines += ch == '\n';
    EXPECT_EQ(lines, 14); // thirteen lines and the empty one after the second
    // rfind with position 0 can match only at the very start, so this is a prefix test. The output
    // holds one real backslash, written here as two.
    EXPECT_EQ(result.output.rfind("Input format:\n./gestrel directory\\input_file_name\n\n", 0),
              0u);
}

TEST_F(ProgramRun, ControlFileProblemsEachGetTheirLine) {
    struct Case {
        const char* control;
        const char* message;
        // Cases that leave this out expect standard error to be empty.
        const char* errors = ""; // the second line, on standard error
    } cases[] = {
        {"./ genes.fa params.txt 20 2 5 +x 2 2 0",
         "The control file must hold ten values; row 7 is missing or not a number\n"},
        {"./ genes.fa params.txt 20 2 5 12 2 2",
         "The control file must hold ten values; row 10 is missing or not a number\n"},
        {"./ genes.fa",
         "The control file must hold ten values; row 3 is missing or not a number\n"},
        {"./ genes.fa params.txt 20 1 5 12 2 2 0", "The species number must be 2, 3 or 4\n"},
        {"./ genes.fa params.txt -2 2 5 12 2 2 0",
         "There must be something wrong with the parameter input\n"},
        {"./ missing.fa missing.txt 20 2 5 12 2 2 0",
         "Please make sure the path and the sequence file name are correct\n",
         "gestrel: ./missing.fa: No such file or directory\n"},
        {"./ genes.fa missing.txt 20 2 5 12 2 2 0",
         "Please make sure the path and the substitution matrix file name are correct\n",
         "gestrel: ./missing.txt: No such file or directory\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        // Writes all three inputs anew, so that each case differs from a valid setup only in its
        // control values.
        writeTwoSpecies(c.control);
        const RunResult result = run();
        EXPECT_EQ(result.output, c.message);
        EXPECT_EQ(result.errors, c.errors);
        EXPECT_EQ(result.status, 1);
        // The name follows from rows 8 and 9, both 2 in the complete cases; a refused run must
        // stop before this file is created.
        EXPECT_FALSE(fs::exists(dir / "genes_2_2_params_4096_1_Temp.txt"));
    }
}

// The limits tested are those of a 32-bit int, -2147483648 to 2147483647. 4294967297 is 2^32 + 1,
// so cutting it to 32 bits would silently give 1, a value that is accepted.
TEST_F(ProgramRun, NumericRowsThatIntCannotHoldAreRefusedWhenRead) {
    struct Case {
        const char* control;
        const char* message; // nullptr: the run goes through
    } cases[] = {
        // Would wrap round to 1 refinement.
        {"./ genes.fa params.txt 20 2 5 12 4294967297 2 0",
         "The control file's row 8 is out of range\n"},
        {"./ genes.fa params.txt -2147483650 2 5 12 1 2 0",
         "The control file's row 4 is out of range\n"},
        {"./ genes.fa params.txt 20 2 5 12 1 2 99999999999999999999999999",
         "The control file's row 10 is out of range\n"},
        // Read in order: the species check comes before row 6 is looked at.
        {"./ genes.fa params.txt 20 9 2147483648 12 1 2 0",
         "The species number must be 2, 3 or 4\n"},
        {"./ genes.fa params.txt 20 2 5 12 1 +2147483648 0",
         "The control file's row 9 is out of range\n"},
        // (row 8 at int's lowest is read, then refused as below 1)
        {"./ genes.fa params.txt 20 2 5 12 -2147483648 2 0",
         "The control file's row 8, the number of seeds to refine and report, must be at least "
         "1\n"},
        // Leading zeros do not count, and the extremes of int are read.
        {"./ genes.fa params.txt 2147483647 2 5 12 1 2 0000000000000000000001", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        writeTwoSpecies(c.control);
        const RunResult result = run();
        // A successful run leaves result files, so the count of three below cannot apply to it.
        // They also stay in the shared folder, which is why the case that goes through has to be
        // the last in the table.
        if (c.message == nullptr) {
            EXPECT_EQ(result.output, "");
            EXPECT_EQ(result.status, 0);
            continue;
        }
        EXPECT_EQ(result.output, c.message);
        EXPECT_EQ(result.status, 1);
        // Counts the directory entries by walking the iterator to its end.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 3)
            << "no file beyond the three inputs";
    }
}

TEST_F(ProgramRun, ByteOrderMarksAtTheStartOfEachFileAreSkipped) {
    writeTwoSpecies("./ genes.fa params.txt 20 2 5 12 1 2 0");
    // This run without marks gives the reference text for all later comparisons.
    ASSERT_EQ(run().status, 0);
    const std::string name = "genes_1_2_params_4096_1_MotifFound.txt";
    const std::string plain = fileText(dir / name);
    // With an empty reference, the equality checks below would prove nothing.
    ASSERT_NE(plain, "");
    const std::string mark = "\xEF\xBB\xBF";
    for (const char* file : {"control.txt", "params.txt", "genes.fa"}) {
        SCOPED_TRACE(file);
        // Restores all three files, so only the one named by this pass carries the mark.
        writeTwoSpecies("./ genes.fa params.txt 20 2 5 12 1 2 0");
        write(file, mark + fileText(dir / file));
        // Without this, a run that wrote nothing could still pass by way of the previous pass's
        // results.
        fs::remove(dir / name);
        const RunResult result = run();
        EXPECT_EQ(result.output, "");
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(fileText(dir / name), plain);
    }
    // Only at the very start: a mark after it is the first character of the header.
    writeTwoSpecies("./ genes.fa params.txt 20 2 5 12 1 2 0");
    write("genes.fa", " " + mark + fileText(dir / "genes.fa"));
    EXPECT_EQ(run().status, 0);
    // The first byte of a header is dropped whatever it is. Here that is 0xEF, so the other two
    // bytes of the mark and the '>' remain in the gene name.
    EXPECT_NE(fileText(dir / name).find("\xBB\xBF>g1\t"), std::string::npos);
}

// A row that does not sum to 1 brings a warning on standard error only; the run goes on and ends
// with status 0. The last case sums to 0.9995, which is 0.0005 off and inside the tolerance.
TEST_F(ProgramRun, RowsThatAreNoDistributionAreReadAsTheyStandWithAWarning) {
    struct Case {
        int value;           // 1-based, the first of a row of four
        const char* row;     // what it becomes
        const char* warning; // "": none
    } cases[] = {
        {5, "0.25 0.25 0.25 0.2",
         "gestrel: warning: ./params.txt: values 5 to 8, the background of node 1, sum to "
         "0.95, not 1\n"},
        {13, "0.7 0.1 0.1 0.05",
         "gestrel: warning: ./params.txt: values 13 to 16, row A of the motif matrix of the "
         "branch into node 1, sum to 0.95, not 1\n"},
        {73, "0.1 0.1 0.1 0.8",
         "gestrel: warning: ./params.txt: values 73 to 76, row T of the background matrix of "
         "the branch into node 2, sum to 1.1, not 1\n"},
        {1, "0.25 0.25 0.25 0.2495", ""}, // within 1e-3
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        writeTwoSpecies("./ genes.fa params.txt 20 2 5 12 1 2 0");
        std::istringstream in(fileText(dir / "params.txt"));
        // Kept as text, not as numbers, so the values that are not replaced go back into the file
        // exactly as they were.
        std::vector<std::string> values;
        for (std::string value; in >> value;)
            values.push_back(value);
        std::istringstream row(c.row);
        // The value number is 1-based and the vector 0-based: 13 replaces elements 12 to 15.
        for (int i = 0; i < 4; ++i)
            row >> values[std::size_t(c.value - 1 + i)];
        std::string params;
        for (const std::string& value : values)
            params += value + "\n";
        write("params.txt", params);
        const RunResult result = run();
        EXPECT_EQ(result.output, "");
        EXPECT_EQ(result.errors, c.warning);
        EXPECT_EQ(result.status, 0);
    }
    // With the background taken from the sequences, the file's rows do not matter.
    writeTwoSpecies("./ genes.fa params.txt 20 2 5 12 1 2 1");
    // Swaps the first four characters, "0.25", for "0.50", so the first row sums to 1.25. No
    // warning may follow, because row 10 of the control file is 1 here.
    write("params.txt", "0.50" + fileText(dir / "params.txt").substr(4));
    const RunResult fromSequences = run();
    EXPECT_EQ(fromSequences.errors, "");
    EXPECT_EQ(fromSequences.status, 0);
}

// Two headers lack the '>', yet only the first is reported. Both lose their first character:
// "geneA" becomes "eneA" and "#geneB" becomes "geneB".
TEST_F(ProgramRun, AHeaderWithoutItsMarkIsNamedOnceOnStandardError) {
    writeTwoSpecies("./ genes.fa params.txt 20 2 5 12 1 2 0");
    write("genes.fa",
          "geneA\nACGTACGTAAAC\nACGTACGTAAAC\n#geneB\nTTTACGTACGAA\nTTTACGTACGTA\n$$$\n");
    const RunResult result = run();
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.errors, "gestrel: warning: the header of gene 0, geneA, does not start with "
                             "'>'; its first character is dropped all the same (later ones are "
                             "not reported)\n");
    EXPECT_EQ(result.status, 0);
    const std::string results = fileText(dir / "genes_1_2_params_4096_1_MotifFound.txt");
    // The newline before and the tab after tie the match to a whole first field; a name written in
    // full as "geneA" would not match.
    EXPECT_NE(results.find("\neneA\t"), std::string::npos);
    EXPECT_NE(results.find("\ngeneB\t"), std::string::npos);
}

TEST_F(ProgramRun, OnATerminalTheRunEndsWithASummaryLine) {
    if (std::system("command -v script > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "no script(1) to give the program a terminal";
    writeTwoSpecies("./ genes.fa params.txt 20 2 5 12 1 2 0");
    // Standard error on a pseudo-terminal, standard output into a file.
    const RunResult result = run();
    ASSERT_EQ(result.status, 0);
    const std::string finalName = "genes_1_2_params_4096_1_MotifFound.txt";
    const std::string results = fileText(dir / finalName);
    // The file starts with ">motif0" and a tab, eight characters, so the score begins at index 8
    // and ends before the next tab.
    const std::string best = results.substr(8, results.find('\t', 8) - 8); // the first score
    // script runs the command on a pseudo-terminal and copies what appears there to its own
    // standard output, so the program's standard error arrives in onTerminal.out. With -e it
    // passes on the command's exit status, and /dev/null takes the typescript. The redirection is
    // inside the quoted command, so it applies to the program and not to script.
    const ProgramResult onTerminal = runCommand(
        "cd " + quoted(dir.string()) + " && script -qec " +
            quoted(std::string("'" GESTREL_BINARY "' control.txt > out.txt")) + " /dev/null",
        dir.parent_path());
    EXPECT_EQ(onTerminal.status, 0);
    EXPECT_EQ(fileText(dir / "out.txt"), "");
    const std::string line = "gestrel: 1 record written, best score " + best;
    const std::size_t at = onTerminal.out.rfind(line);
    ASSERT_NE(at, std::string::npos) << onTerminal.out;
    // The terminal turns "\n" into "\r\n". The 4 stands for the two characters of "./" and these
    // two, so the comparison covers the very end of the output.
    EXPECT_EQ(onTerminal.out.substr(onTerminal.out.size() - finalName.size() - 4),
              "./" + finalName + "\r\n");
}

TEST_F(ProgramRun, ADotInTheSequenceFilesFolderIsNoExtension) {
    writeTwoSpecies("./ set.v2/genes params.txt 20 2 5 12 1 2 0");
    fs::create_directory(dir / "set.v2");
    // The setup helper writes genes.fa in the test's folder, so the file is moved to where the
    // control file points and loses its extension on the way.
    fs::rename(dir / "genes.fa", dir / "set.v2/genes");
    const RunResult result = run();
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(fs::exists(dir / "set.v2/genes_1_2_params_4096_1_Temp.txt"));
    EXPECT_TRUE(fs::exists(dir / "set.v2/genes_1_2_params_4096_1_MotifFound.txt"));
    // This is the name that would result if the dot in "set.v2" were taken for the start of an
    // extension.
    EXPECT_FALSE(fs::exists(dir / "set_1_2_params_4096_1_MotifFound.txt"));
}

TEST_F(ProgramRun, ControlFileThatIsAFolderCountsAsMissing) {
    fs::create_directory(dir / "folder");
    const RunResult result = run("folder");
    EXPECT_EQ(result.output, "Please make sure the control file name is correct\n");
    EXPECT_EQ(result.errors, "gestrel: folder: Is a directory\n");
    EXPECT_EQ(result.status, 1);
}

TEST_F(ProgramRun, ParameterValuesFollowTheTextToDoubleRule) {
    writeTwoSpecies("./ genes.fa params.txt 20 2 5 12 1 2 0");
    std::ifstream in(dir / "params.txt");
    std::stringstream text;
    text << in.rdbuf();
    std::string params = text.str();
    // The number at the front is used and the "x" behind it is ignored, so the run succeeds.
    params.replace(0, 4, "0.25x"); // still 0.25
    write("params.txt", params);
    RunResult result = run();
    EXPECT_EQ(result.status, 0) << result.output;

    // Works on the text already changed above: five characters, "0.25x", give way to a lone "x".
    // With no number at its front, value 1 is refused.
    params.replace(0, 5, "x");
    write("params.txt", params);
    result = run();
    EXPECT_EQ(result.output,
              "The parameter file must hold 76 numbers; value 1 is missing or not a number\n");
    EXPECT_EQ(result.status, 1);
}

TEST_F(ProgramRun, NumericRowsTakeTheirLeadingNumber) {
    // 12abc is 12 and 010 is 10, written into the names as converted; widths 6 and 5
    // are accepted although the lower bound is above the upper
    writeTwoSpecies("./ genes.fa params.txt 20 2 6 5abc 010 +1 0");
    const RunResult result = run();
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_TRUE(fs::exists(dir / "genes_10_1_params_4096_1_Temp.txt"));
    EXPECT_TRUE(fs::exists(dir / "genes_10_1_params_4096_1_MotifFound.txt"));
    EXPECT_FALSE(fs::exists(dir / "genes_10_1_params_4096_1_MotifFound.txt.partial"));
}

// The declared gene limit is a limit, not storage: a tiny input with room declared for
// a hundred million genes must stay small.
TEST_F(ProgramRun, MemoryFollowsTheInputNotTheDeclaredLimit) {
    writeTwoSpecies("./ genes.fa params.txt 100000000 2 5 12 1 2 0");
    // Starts the program from an argument list instead of through run(), to get its peak memory as
    // well.
    const MeasuredRun run = runMeasured({GESTREL_BINARY, "control.txt"}, dir);
    ASSERT_NE(run.status, -1) << "not started, not reaped or ended by a signal";
    EXPECT_EQ(run.status, 0);
    // The bound is 65536 kilobytes. Filling even one byte for each of the 100000000 declared genes
    // would take about 97656 and fail.
    EXPECT_LT(run.peakKilobytes, 64L * 1024) << "peak resident kilobytes";
}

TEST_F(ProgramRun, MoreRunsThanKeptSeedsRefinesEveryKeptSeed) {
    writeTwoSpecies("./ genes.fa params.txt 20 2 5 12 500 2 0");
    const RunResult result = run();
    ASSERT_EQ(result.status, 0) << result.output;
    std::ifstream in(dir / "genes_500_2_params_4096_1_MotifFound.txt");
    std::string line;
    int records = 0;
    while (std::getline(in, line))
        if (line.rfind(">motif", 0) == 0) {
            // Records must be numbered from 0 without gaps, in file order. The tab after the
            // number keeps motif1 from matching motif10.
            EXPECT_EQ(line.rfind(">motif" + std::to_string(records) + "\t", 0), 0u) << line;
            ++records;
        }
    // Fewer seeds pass screening than the 500 asked for, and every one is reported.
    EXPECT_GT(records, 0);
    EXPECT_LT(records, 500);
}

TEST_F(ProgramRun, FinalFileThatCannotBeWrittenFailsTheRun) {
    writeTwoSpecies("./ genes.fa params.txt 20 2 5 12 1 2 0");
    // A folder under the final name makes writing the results fail, while the per-seed file, which
    // has another name, can still be written.
    fs::create_directory(dir / "genes_1_2_params_4096_1_MotifFound.txt");
    const RunResult result = run();
    EXPECT_EQ(result.output, "Please make sure the path for the ouput file is correct \n");
    EXPECT_EQ(result.errors, "gestrel: ./genes_1_2_params_4096_1_MotifFound.txt: Is a directory\n");
    EXPECT_EQ(result.status, 1);
    // Nothing but the inputs, the per-seed file and the folder in the way.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 5);
}

// The sequence name is cut at its last dot, but the parameter name always loses its last four
// characters, whatever they are: "tree.txt" gives "tree", "p.txt2" gives "p.", and "abc" and
// "abcd" give nothing, which leaves two underscores in a row. The directory is put in front as it
// is, without a separator, and the two numbers are written unchecked, -1 and 0 included.
TEST(OutputNames, FollowTheStemAndParameterRules) {
    struct Case {
        const char* directory;
        const char* sequenceFile;
        int runs;
        int iterations;
        const char* parameterFile;
        const char* expected;
    } cases[] = {
        {"/data/", "genes.fa", 10, 500, "tree.txt", "/data/genes_10_500_tree_4096_1_Temp.txt"},
        {"/d/", "s.fa", 3, 7, "abc", "/d/s_3_7__4096_1_Temp.txt"},
        {"", "run.1.fa", 1, 2, "abcd", "run.1_1_2__4096_1_Temp.txt"},
        {"", ".fa", 1, 2, "p.txt2", "_1_2_p._4096_1_Temp.txt"},
        {"x/", "genes", -1, 0, "pars/tree.txt", "x/genes_-1_0_pars/tree_4096_1_Temp.txt"},
        // A dot counts only after the last '/'.
        {"", "set.v2/genes", 1, 2, "p.txt", "set.v2/genes_1_2_p_4096_1_Temp.txt"},
        {"", "set.v2/genes.fa", 1, 2, "p.txt", "set.v2/genes_1_2_p_4096_1_Temp.txt"},
        {"a.b/", "c.d/.fa", 1, 2, "p.txt", "a.b/c.d/_1_2_p_4096_1_Temp.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(outputFileName(c.directory, c.sequenceFile, c.runs, c.iterations, c.parameterFile,
                                 "Temp.txt"),
                  c.expected);
    }
}

} // namespace

namespace {

// The table shows where the line falls. Four equal letters in a row (GGGGTA) are skipped and three
// (AAACGT) are kept. An AC or GT repeat through all six letters is skipped, but ACACAG, broken at
// the last letter, and the three-letter repeat CAGCAG are kept.
TEST(Screening, SkipsLowComplexityAndRepeats) {
    struct Case {
        const char* word;
        bool skipped;
    } cases[] = {{"ACACAC", true},  {"CACACA", true}, {"GTGTGT", true},  {"TGTGTG", true},
                 {"GGGGTA", true},  {"AAAAAA", true}, {"AAACGT", false}, {"ACGTAC", false},
                 {"ACACAG", false}, {"CAGCAG", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(isLowComplexitySeed(c.word), c.skipped);
    }
}

// A code is the word read as a base-4 number with A 0, C 1, G 2 and T 3, first letter highest:
// ACGTAC is 256 + 2 * 64 + 3 * 16 + 1 = 433.
TEST(Screening, ReverseComplementCodes) {
    // ACGTAC is 433 and its reverse complement GTACGT is 2843; CGTACG is its own.
    EXPECT_EQ(reverseComplementCode(433), 2843);
    EXPECT_EQ(reverseComplementCode(2843), 433);
    // AAAAAA, all zeros, turns into TTTTTT, the highest six-letter code.
    EXPECT_EQ(reverseComplementCode(0), 4095);
    // Checks the arithmetic on codes against the reversal of the letters themselves, for each code
    // below seedCount.
    for (int code = 0; code < seedCount; ++code) {
        // Six letters and the terminating zero that the string comparison needs.
        char word[7];
        char reverse[7];
        decode(code, word, 6);
        decode(reverseComplementCode(code), reverse, 6);
        reverseComplement(word);
        // ASSERT rather than EXPECT, so a wrong rule stops at its first code instead of reporting
        // thousands.
        ASSERT_STREQ(word, reverse);
    }
}

// Exactly sixty percent is already too much: AAACG has three A in five and is refused, as is the
// ten-letter word with six A, while five A in ten pass.
TEST(Screening, ConsensusBelowSixtyPercent) {
    EXPECT_TRUE(consensusIsAcceptable("AAACGT", 6));
    EXPECT_FALSE(consensusIsAcceptable("AAAACG", 6));
    EXPECT_TRUE(consensusIsAcceptable("AACGT", 5));
    EXPECT_FALSE(consensusIsAcceptable("AAACG", 5));
    EXPECT_FALSE(consensusIsAcceptable("AAAAAACGTC", 10));
    EXPECT_TRUE(consensusIsAcceptable("AAAAACCGTC", 10));
}

TEST(Screening, ConsensusOfTheBestSpeciesZeroWords) {
    // Two species, three genes: node 1 is species 0's leaf. Ties go to the earlier base,
    // and a gene without an instance adds nothing.
    std::vector<char> words(3 * 3 * wordSlot, '\0');
    // Words and flags share one layout, gene * 3 + node, where 3 is the number of nodes for two
    // species; the word index is then multiplied by wordSlot.
    std::vector<int> flags(9, 0);
    // strcpy writes the terminating zero too, so a slot must be at least one character longer than
    // the word.
    std::strcpy(&words[(0 * 3 + 1) * wordSlot], "ACGTT");
    std::strcpy(&words[(1 * 3 + 1) * wordSlot], "CCGTA");
    // The flag of this gene stays 0, so it counts as having no instance although its slot holds
    // letters.
    std::strcpy(&words[(2 * 3 + 1) * wordSlot], "GGGGG");
    flags[0 * 3 + 1] = 1;
    flags[1 * 3 + 1] = 1;
    char consensus[6];
    findConsensusMotif(3, 5, words.data(), flags.data(), 2, consensus);
    // From ACGTT and CCGTA, the first column ties A with C and the last T with A; both go to A.
    // The middle columns agree on CGT.
    EXPECT_STREQ(consensus, "ACGTA");
}

} // namespace
