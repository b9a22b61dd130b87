/*
 * Runs the parameter program and checks the table it prints: one row of four probabilities for
 * each tree node, then a 4 by 4 matrix for each branch under the motif, then one for each branch
 * under the background. rowsOf() turns the text into whole millionths, so sums are compared
 * exactly, while blockOf() picks one matrix as text. The expected values come from the limits and
 * closed forms of the substitution models, such as zero or very long branches. The last tests
 * cover the help text, rejected arguments and the rounding of the background.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "toolRun.h"

namespace {

ToolResult runParams(const std::string& arguments) {
    return runTool(GESTREL_PARAMS_BINARY, arguments);
}

// A printed value "d.dddddd" as whole millionths, or -1 when it has another shape.
long microsOf(const std::string& word) {
    // Accepts exactly one character, a dot and six more, so a minus sign, an exponent or a value
    // of 10 or more gives -1.
    if (word.size() != 8 || word[1] != '.') return -1;
    long micros = 0;
    for (char letter : word) {
        if (letter == '.') continue;
        if (!std::isdigit(static_cast<unsigned char>(letter))) return -1;
        // Skipping the dot reads 0.250000 as 0250000, which is 250000, and 1.000000 as 1000000. No
        // floating point is involved, so callers can add and compare without a tolerance.
        micros = micros * 10 + (letter - '0');
    }
    return micros;
}

// The output as rows of 4 micros; fails the test on any badly shaped line.
std::vector<std::vector<long>> rowsOf(const std::string& out) {
    std::vector<std::vector<long>> rows;
    for (const std::string& line : splitLines(out)) {
        const std::vector<std::string> words = splitWords(line);
        EXPECT_EQ(words.size(), 4u) << line;
        std::vector<long> row;
        for (const std::string& word : words) {
            row.push_back(microsOf(word));
            // A word of the wrong shape came back as -1 and is reported here with its text; the
            // row is still kept, so row numbers go on matching the output lines.
            EXPECT_GE(row.back(), 0) << "badly printed value " << word;
        }
        rows.push_back(row);
    }
    return rows;
}

// Matrix block `block` of the motif (first) or background (second) group.
std::vector<std::string> blockOf(const std::string& out, int nodeCount, bool background,
                                 int block) {
    const std::vector<std::string> lines = splitLines(out);
    // Skips one row per node, then for the background all motif matrices, then the earlier blocks
    // of the group. With 3 nodes there are 2 branches, so background block 1 starts at row 3 + 8 +
    // 4 = 15 and takes rows 15 to 18, the last of 19. `block` counts from 0 in branch order.
    const std::size_t first =
        std::size_t(nodeCount + (background ? 4 * (nodeCount - 1) : 0) + 4 * block);
    return std::vector<std::string>(lines.begin() + first, lines.begin() + first + 4);
}

TEST(ParamsTool, PrintsOneValueForEveryParameterOfTheTree) {
    const struct {
        const char* arguments;
        int nodeCount;
        std::size_t values;
    } cases[] = {
        {"--species 2 --branch-lengths 0.1,0.2", 3, 76},
        {"--species 3 --branch-lengths 0.1,0.1,0.2,0.3", 5, 148},
        {"--species 4 --branch-lengths 0.1,0.1,0.1,0.1,0.2,0.3 --model hky85", 7, 220},
    };
    // A tree of s species has 2s - 1 nodes and one branch fewer. Each branch has a four-row matrix
    // in both groups, hence the factor 8: 3 nodes give 3 + 16 = 19 rows and 76 values, 5 nodes
    // give 37 and 148, 7 nodes give 55 and 220.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const ToolResult result = runParams(c.arguments);
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, "");
        const auto rows = rowsOf(result.out);
        EXPECT_EQ(rows.size() * 4, c.values);
        EXPECT_EQ(rows.size(), std::size_t(c.nodeCount + 8 * (c.nodeCount - 1)));
    }
}

TEST(ParamsTool, EveryPrintedRowSumsToExactlyOne) {
    const std::string fourSpecies =
        "--species 4 --branch-lengths 0.05,0.13,0.7,1.9,0.333,4 --background 0.31,0.17,0.22,0.30";
    // Uneven lengths and frequencies make most entries round, which is where a row could end up at
    // 999999 or 1000001 millionths if nothing evened it out.
    const std::string cases[] = {
        fourSpecies,
        fourSpecies + " --model hky85 --kappa 4.5",
        "--species 3 --branch-lengths 0.01,0.2,3,7 --background 0.1,0.2,0.3,0.4 --motif-scale 0.37",
        "--species 2 --branch-lengths 0.1,0.1 --background 0.333333,0.166667,0.166667,0.333333",
    };
    for (const std::string& arguments : cases) {
        SCOPED_TRACE(arguments);
        const ToolResult result = runParams(arguments);
        ASSERT_EQ(result.status, 0) << result.err;
        for (const auto& row : rowsOf(result.out))
            EXPECT_EQ(row[0] + row[1] + row[2] + row[3], 1000000);
    }
}

TEST(ParamsTool, ZeroLengthBranchesGiveIdentityMatrices) {
    for (const char* model : {"f81", "hky85"}) {
        SCOPED_TRACE(model);
        const ToolResult result =
            runParams(std::string("--species 3 --branch-lengths 0,0,0,0 --background "
                                  "0.3,0.2,0.2,0.3 --model ") +
                      model);
        ASSERT_EQ(result.status, 0) << result.err;
        const auto rows = rowsOf(result.out);
        // Three species give 5 node rows, then 4 branches in 2 groups of four-row matrices, 32
        // rows. A wrong count would shift the diagonal expected below, so the test stops here.
        ASSERT_EQ(rows.size(), 5u + 32u);
        // (r - 5) % 4 is the row within its matrix. Row 10 is row 1 of the second matrix, so its
        // 1000000 belongs in column 1 and zeros elsewhere.
        for (std::size_t r = 5; r < rows.size(); ++r)
            for (int y = 0; y < 4; ++y)
                EXPECT_EQ(rows[r][y], (r - 5) % 4 == std::size_t(y) ? 1000000 : 0) << "row " << r;
    }
}

TEST(ParamsTool, LongF81BranchesForgetTheParentBase) {
    const ToolResult result =
        runParams("--species 2 --branch-lengths 200,500 --background 0.1,0.2,0.3,0.4");
    ASSERT_EQ(result.status, 0) << result.err;
    // On such long branches the exponential term vanishes at six decimals, even for the shorter
    // motif branches, so every matrix row equals the background. The node rows hold the background
    // too, which is why all lines can be compared with one text.
    for (const std::string& line : splitLines(result.out))
        EXPECT_EQ(line, "0.100000 0.200000 0.300000 0.400000");
}

TEST(ParamsTool, Hky85WithKappaOneIsF81) {
    const std::string tree =
        "--species 4 --branch-lengths 0.02,0.1,0.25,0.6,1.3,2.5 --background 0.35,0.1,0.25,0.3";
    // The model is left out here, so this run also relies on F81 being the default. With kappa 1,
    // transitions and transversions have the same rate and HKY85 reduces to F81; the two texts
    // must agree to the last digit.
    const ToolResult f81 = runParams(tree);
    const ToolResult hky85 = runParams(tree + " --model hky85 --kappa 1");
    ASSERT_EQ(f81.status, 0) << f81.err;
    ASSERT_EQ(hky85.status, 0) << hky85.err;
    EXPECT_EQ(hky85.out, f81.out);
}

TEST(ParamsTool, BlocksFollowTheBranchOrderAndMotifBranchesAreScaled) {
    // Uniform background, so P(x -> y) = 1/4 (1 - e^(-4t/3)) off the diagonal; the
    // diagonal takes the residue of the three rounded entries.
    const ToolResult result = runParams("--species 2 --branch-lengths 0.1,0.5");
    ASSERT_EQ(result.status, 0) << result.err;
    // For t = 0.1 the formula gives 1/4 (1 - 0.875173) = 0.031207 off the diagonal, and 1 - 3 *
    // 0.031207 = 0.906379 on it. The motif group uses a fifth of each length when --motif-scale is
    // left out, so 0.1 and 0.5 become 0.02 and 0.1. Motif block 1 therefore equals background
    // block 0.
    const struct {
        bool background;
        int block;
        const char* firstRow; // t = 0.02, 0.1, 0.1 and 0.5
    } cases[] = {
        {false, 0, "0.980263 0.006579 0.006579 0.006579"},
        {false, 1, "0.906379 0.031207 0.031207 0.031207"},
        {true, 0, "0.906379 0.031207 0.031207 0.031207"},
        {true, 1, "0.635062 0.121646 0.121646 0.121646"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.background ? "background" : "motif") + " block " +
                     std::to_string(c.block));
        const std::vector<std::string> block = blockOf(result.out, 3, c.background, c.block);
        // The two lengths differ, so swapped branches or swapped groups would show up as a wrong
        // row.
        EXPECT_EQ(block[0], c.firstRow);
        // Each value takes 8 characters and a space, so the fourth starts at 27. In the last row
        // that is the diagonal entry, equal to the first entry of the first row because the
        // background is uniform.
        EXPECT_EQ(block[3].substr(27), std::string(c.firstRow, 8)); // diagonal, last row
    }
    // No background was given, so this also pins the uniform default on which the expected rows
    // depend.
    EXPECT_EQ(splitLines(result.out)[0], "0.250000 0.250000 0.250000 0.250000");
}

TEST(ParamsTool, HelpPrintsUsageAndSucceeds) {
    const ToolResult result = runParams("--help");
    // Asking for help is no error: the text goes to standard output and standard error stays
    // empty. Only three fragments are looked for, so the rest of the wording may change.
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_NE(result.out.find("Usage: gestrel-params"), std::string::npos);
    EXPECT_NE(result.out.find("--motif-scale"), std::string::npos);
    EXPECT_NE(result.out.find("five times"), std::string::npos);
}

TEST(ParamsTool, BadArgumentsGiveOneLineAndStatusOne) {
    const struct {
        const char* arguments;
        // A piece of the message that shows which check fired, so the other values in a case must
        // be acceptable. For instance 0.6,0.5,0.2,-0.3 sums to 1 and can fail only for its sign,
        // while 0.300002,0.2,0.2,0.3 is positive throughout and misses 1 by 0.000002.
        const char* mentions;
    } cases[] = {
        {"", "--species"},
        {"--species 3", "--branch-lengths"},
        {"--species 2 --branch-lengths 0.1,0.1 --colour red", "--colour"},
        {"--species 2 --branch-lengths 0.1,0.1 stray", "stray"},
        {"--species 3 --branch-lengths 0.1,0.1,0.1", "needs 4 values"},
        {"--species 2 --branch-lengths 0.1,0.1,0.1", "needs 2 values"},
        {"--species 2 --branch-lengths 0.1,abc", "abc"},
        {"--species 2 --branch-lengths 0.1,,0.2", "empty item"},
        {"--species 2 --branch-lengths 0.1,-0.2", "negative"},
        {"--species 2 --branch-lengths 0.1,nan", "nan"},
        {"--species 1 --branch-lengths 1", "--species"},
        {"--species 5 --branch-lengths 1,1,1,1,1,1,1,1", "--species"},
        {"--species two --branch-lengths 1,1", "two"},
        {"--species 2 --branch-lengths 1,1 --model hky85 --kappa 0", "--kappa"},
        {"--species 2 --branch-lengths 1,1 --model hky85 --kappa -2", "--kappa"},
        {"--species 2 --branch-lengths 1,1 --model hky85 --kappa", "--kappa"},
        {"--species 2 --branch-lengths 1,1 --kappa 3", "hky85"},
        {"--species 2 --branch-lengths 1,1 --motif-scale 0", "--motif-scale"},
        {"--species 2 --branch-lengths 1,1 --motif-scale x", "--motif-scale"},
        {"--species 2 --branch-lengths 1,1 --model jc69", "jc69"},
        {"--species 2 --branch-lengths 1,1 --background 0.3,0.2,0.2", "4 frequencies"},
        {"--species 2 --branch-lengths 1,1 --background 0.3,0.2,0.2,0.2", "sum to 1"},
        {"--species 2 --branch-lengths 1,1 --background 0.300002,0.2,0.2,0.3", "sum to 1"},
        {"--species 2 --branch-lengths 1,1 --background 0.5,0.5,0,0", "greater than 0"},
        {"--species 2 --branch-lengths 1,1 --background 0.6,0.5,0.2,-0.3", "greater than 0"},
        // Values a double cannot hold, or that would print as zeros or overflow the
        // matrices, name the option and its range.
        {"--species 2 --branch-lengths 1e-320,0.1",
         "--branch-lengths: each length must be 0 or from 1e-06 to 1000 (got 1e-320)"},
        {"--species 2 --branch-lengths 0.0000001,0.1",
         "--branch-lengths: each length must be 0 or from 1e-06 to 1000 (got 1e-07)"},
        {"--species 2 --branch-lengths 1e400,0.1", "--branch-lengths: each length must be 0 or"},
        {"--species 2 --branch-lengths 1e300,0.1", "--branch-lengths: each length must be 0 or"},
        {"--species 2 --branch-lengths 1,1 --model hky85 --kappa 1e400",
         "--kappa must be from 0.001 to 1000 (got 1e400)"},
        {"--species 2 --branch-lengths 1,1 --model hky85 --kappa 1e-320",
         "--kappa must be from 0.001 to 1000 (got 1e-320)"},
        {"--species 2 --branch-lengths 1,1 --model hky85 --kappa 1e300", "--kappa must be from"},
        {"--species 2 --branch-lengths 1,1 --motif-scale 1e-320",
         "--motif-scale must be from 0.001 to 100 (got 1e-320)"},
        {"--species 2 --branch-lengths 1,1 --motif-scale 1e9", "--motif-scale must be from"},
        {"--species 2 --branch-lengths 1,1 --background 0.0000004,0.3333332,0.3333332,0.3333332",
         "--background: every frequency must be from 0.000001 to 1 (got 4e-07)"},
        {"--species 2 --branch-lengths 1,1 --background 1e-320,0.3333332,0.3333332,0.3333336",
         "--background: every frequency must be from 0.000001 to 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const ToolResult result = runParams(c.arguments);
        EXPECT_EQ(result.status, 1);
        // Output redirected to a file must not hold part of a table when the arguments are
        // refused.
        EXPECT_EQ(result.out, "");
        // The next check subtracts 1 from the size, which would wrap around for an empty text.
        ASSERT_FALSE(result.err.empty());
        EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
        // Searching backwards from position 0 can match only at the very start, so this means the
        // line begins with the program's name.
        EXPECT_EQ(result.err.rfind("gestrel-params: ", 0), 0u) << result.err;
        EXPECT_NE(result.err.find(c.mentions), std::string::npos) << result.err;
    }
}

TEST(ParamsTool, PrintedBackgroundSumsToOne) {
    // Rounded one by one these would sum to 0.999999; the largest entry takes the residue.
    const ToolResult result = runParams(
        "--species 2 --branch-lengths 0,0 --background 0.2500004,0.2500004,0.2500004,0.2499988");
    ASSERT_EQ(result.status, 0) << result.err;
    // The entries round to three times 0.250000 and one 0.249999, a millionth short. It goes to
    // the first of the three equal largest entries.
    EXPECT_EQ(splitLines(result.out)[0], "0.250001 0.250000 0.250000 0.249999");

    // A sum off by 4e-7 is within the tolerance.
    const ToolResult nearlyOne =
        runParams("--species 2 --branch-lengths 0,0 --background 0.3000004,0.2,0.2,0.3");
    ASSERT_EQ(nearlyOne.status, 0) << nearlyOne.err;
    // 0.3000004 rounds to 0.300000 and the four printed values already add up to 1, so no entry
    // has to be adjusted.
    EXPECT_EQ(splitLines(nearlyOne.out)[0], "0.300000 0.200000 0.200000 0.300000");
}

} // namespace
