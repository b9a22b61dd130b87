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

Printed runProgram(const std::string& arguments) {
    const ProgramResult result =
        runCommand("'" GESTREL_BINARY "' " + arguments, std::filesystem::temp_directory_path());
    return {result.out, result.err, result.status};
}

std::string usageText() {
    std::ifstream in(GESTREL_TEST_CASES "/conformance/e01_usage/expected/stdout.txt",
                     std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(ProgramOptions, HelpPrintsTheUsageAndSucceeds) {
    const std::string usage = usageText();
    ASSERT_NE(usage.find("Row 10."), std::string::npos);
    const Printed help = runProgram("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.output, usage);
    // Without an argument the same text is a failure.
    const Printed bare = runProgram("");
    EXPECT_EQ(bare.status, 1);
    EXPECT_EQ(bare.output, usage);
}

TEST(ProgramOptions, VersionPrintsTheProjectVersion) {
    const Printed version = runProgram("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.output, std::string("gestrel ") + gestrelVersion + "\n");
    EXPECT_NE(std::string(gestrelVersion), "");
    EXPECT_EQ(std::string(gestrelVersion).find('@'), std::string::npos);
}

TEST(ProgramOptions, AnyOtherWordNamesAControlFile) {
    for (const char* word : {"-h", "--HELP", "--help=1", "--versions", "-v", "--"}) {
        SCOPED_TRACE(word);
        const Printed run = runProgram(std::string("'") + word + "'");
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.output, "Please make sure the control file name is correct\n");
        EXPECT_EQ(run.errors, std::string("gestrel: ") + word + ": No such file or directory\n");
    }
}

} // namespace
