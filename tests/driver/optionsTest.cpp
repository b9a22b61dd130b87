// The program's two options, --help and --version, and that no other word is one.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "childProcess.h"
#include "driver/version.h"

namespace {

struct Printed {
    std::string output; // standard output
    std::string errors; // standard error
    int status;
};

// The arguments go into the shell command unquoted, after the quoted program path, so a caller can
// add shell text such as a redirection. A word that must reach the program as it stands has to
// bring its own quotes.
Printed runProgram(const std::string& arguments) {
    const ProgramResult result =
        runCommand("'" GESTREL_BINARY "' " + arguments, std::filesystem::temp_directory_path());
    return {result.out, result.err, result.status};
}

std::string usageText() {
    // The expected text is the conformance case's own file, read byte for byte. If it cannot be
    // opened the result is an empty string, not an error, so the caller has to check the content.
    std::ifstream in(GESTREL_TEST_CASES "/conformance/e01_usage/expected/stdout.txt",
                     std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(ProgramOptions, HelpDescribesTheProgramAndSucceeds) {
    const Printed help = runProgram("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.errors, "");
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(help.output.rfind("Usage: gestrel CONTROL_FILE\n", 0), 0u) << help.output;
    // Every row, the names of both result files, the environment, the exit statuses,
    // the note on widths below 6 and where the manual is.
    for (int row = 1; row <= 10; ++row) {
        SCOPED_TRACE(row);
        // Row numbers are right-aligned in two columns: row 9 is sought as three spaces and "9",
        // row 10 as two spaces and "10", each at a line start and followed by two spaces.
        EXPECT_NE(help.output.find((row < 10 ? "\n   " : "\n  ") + std::to_string(row) + "  "),
                  std::string::npos);
    }
    for (const char* part :
         {"_4096_1_Temp.txt", "_4096_1_MotifFound.txt", "GESTREL_THREADS", "Exit status: 0",
          "; 1 without", "below 6 still gives width-6 motifs", "man gestrel", "standard error"}) {
        SCOPED_TRACE(part);
        EXPECT_NE(help.output.find(part), std::string::npos);
    }
    for (const std::string& line : linesOfText(help.output))
        EXPECT_LE(line.size(), 80u) << line;
}

TEST(ProgramOptions, WithoutAnArgumentTheUsageLinesAreAFailure) {
    const std::string usage = usageText();
    // Stops here if the expected file was missing or cut short; otherwise an empty text would
    // match a program that prints nothing.
    ASSERT_NE(usage.find("Row 10."), std::string::npos);
    const Printed bare = runProgram("");
    EXPECT_EQ(bare.status, 1);
    EXPECT_EQ(bare.output, usage);
    EXPECT_EQ(bare.errors, "");
}

TEST(ProgramOptions, VersionPrintsTheProjectVersion) {
    const Printed version = runProgram("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.output, std::string("gestrel ") + gestrelVersion + "\n");
    // The comparison above uses the same constant on both sides, so an empty version or an
    // unreplaced '@' placeholder would pass it.
    EXPECT_NE(std::string(gestrelVersion), "");
    EXPECT_EQ(std::string(gestrelVersion).find('@'), std::string::npos);
}

TEST(ProgramOptions, HelpAndVersionIntoAFullOutputFail) {
    for (const char* option : {"--help", "--version"}) {
        SCOPED_TRACE(option);
        // /dev/full opens normally and fails each write with ENOSPC, so the program must check its
        // output before it reports success. Only standard output is redirected, which leaves the
        // message readable in errors.
        const Printed run = runProgram(std::string(option) + " >/dev/full");
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.errors, "gestrel: cannot write standard output: No space left on device\n");
    }
}

TEST(ProgramOptions, AnyOtherWordNamesAControlFile) {
    // Near misses of the two options: short forms, other case, an attached value, a longer word
    // and a bare "--". An option must match exactly.
    for (const char* word : {"-h", "--HELP", "--help=1", "--versions", "-v", "--"}) {
        SCOPED_TRACE(word);
        const Printed run = runProgram(std::string("'") + word + "'");
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.output, "Please make sure the control file name is correct\n");
        // The reason is that of a failed open, so the test needs no file of these names to exist
        // where the program runs.
        EXPECT_EQ(run.errors, std::string("gestrel: ") + word + ": No such file or directory\n");
    }
}

} // namespace
