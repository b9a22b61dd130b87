// The MEME and JASPAR files as Biopython reads them, for the locked results of two,
// three and four species.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "exportRun.h"

namespace fs = std::filesystem;

namespace {

// Debian's Python, which has Debian's python3-biopython; the first python3 on PATH
// may be another one.
const char* const debianPython = "/usr/bin/python3";

bool biopythonPresent(const fs::path& scratch) {
    return fs::exists(debianPython) &&
           runCommand(std::string(debianPython) + " -c 'import Bio.motifs'", scratch).status == 0;
}

std::string checkCommand(const fs::path& out, const fs::path& results,
                         const std::string& background) {
    return std::string(debianPython) + " " +
           quoted((fs::path(GESTREL_EXPORT_SCRIPTS) / "checkMeme.py").string()) + " " +
           quoted(out.string()) + " " + quoted(results.string()) + " " + background;
}

TEST(MemeBiopython, ReadsTheMotifsOfEveryRecordAndSpecies) {
    const fs::path scratch = scratchFolder("biopython");
    REQUIRE_TOOL(biopythonPresent(scratch), "Biopython for /usr/bin/python3");
    const struct {
        const char* folder;
        const char* results;
        const char* background; // root row of the folder's parameter file
    } cases[] = {
        {"mbp1_example", "seqs_5_100_params_4096_1_MotifFound.txt", "0.304 0.196 0.196 0.304"},
        {"sp2_bgfile", "seqs_3_30_params_4096_1_MotifFound.txt", "0.304 0.196 0.196 0.304"},
        {"sp3_bgseq", "seqs_3_30_params_4096_1_Temp.txt", "0.304 0.196 0.196 0.304"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        const fs::path folder = fs::path(GESTREL_TESTS_DIR) / "locked" / c.folder;
        const fs::path results = folder / "expected" / "files" / c.results;
        const fs::path out = scratch / c.folder;
        const ProgramResult exported =
            runExport(quoted(results.string()) + " " + quoted(out.string()) + " --params " +
                          quoted((folder / "params.txt").string()),
                      scratch);
        ASSERT_EQ(exported.status, 0) << exported.err;
        const ProgramResult checked = runCommand(checkCommand(out, results, c.background), scratch);
        EXPECT_EQ(checked.status, 0) << checked.out << checked.err;
        EXPECT_NE(checked.out.find("checked "), std::string::npos) << checked.out << checked.err;
    }
}

// A record in which one species carries no instance: that motif has no matrix, and the
// file without it must still be read whole.
TEST(MemeBiopython, ReadsTheFileOfARecordWithASpeciesWithoutInstances) {
    const fs::path scratch = scratchFolder("biopythonNoSites");
    REQUIRE_TOOL(biopythonPresent(scratch), "Biopython for /usr/bin/python3");
    // Two species, width 3; species 1 has no instance, so its profile is 0.5 / 2, and
    // species 0 two: (0.5 + 2) / 4 for their bases.
    std::string record = ">motif0\t-1.0e+01\t3\nACG\tACG\t\n";
    for (const char* row :
         {"0.625 0.125 0.125 0.125 ", "0.125 0.625 0.125 0.125 ", "0.125 0.125 0.625 0.125 "})
        record += std::string(row) + "\t0.250 0.250 0.250 0.250 \t\n";
    record += "g1\tACG\t1\tna\tna\t\ng2\tACG\t-2\tna\tna\t\n";
    auto replaceOnce = [](std::string& text, const std::string& from, const std::string& to) {
        text.replace(text.find(from), from.size(), to);
    };
    std::string second = record;
    replaceOnce(second, "motif0", "motif1");
    replaceOnce(second, "ACG\tACG", "ACG\tACT");
    replaceOnce(second, "g1\tACG\t1\tna\tna", "g1\tACG\t1\tACT\t3");
    // Species 1 of motif1 now has one instance: (0.5 + 1) / 3 for its bases.
    std::string profile1;
    for (const char* row :
         {"0.500 0.167 0.167 0.167 ", "0.167 0.500 0.167 0.167 ", "0.167 0.167 0.167 0.500 "})
        profile1 += row;
    std::size_t at = second.find("\t0.250 0.250 0.250 0.250 \t");
    for (int j = 0; j < 3; ++j) {
        second.replace(at + 1, 24, profile1.substr(std::size_t(j) * 24, 24));
        at = second.find("\t0.250 0.250 0.250 0.250 \t", at + 1);
    }
    const fs::path results = scratch / "set_MotifFound.txt";
    writeText(results, record + second);
    const fs::path out = scratch / "out";
    const ProgramResult exported =
        runExport(quoted(results.string()) + " " + quoted(out.string()), scratch);
    ASSERT_EQ(exported.status, 0) << exported.err;
    EXPECT_NE(exported.err.find("1 motif without an instance left out of motifs.meme, with no "
                                "JASPAR or logo file: motif0_s1"),
              std::string::npos)
        << exported.err;
    EXPECT_EQ(exported.out, "2 records, 3 motifs written to " + out.string() + "\n");
    EXPECT_FALSE(fs::exists(out / "motif0_s1.jaspar"));
    const ProgramResult checked =
        runCommand(checkCommand(out, results, "0.25 0.25 0.25 0.25"), scratch);
    EXPECT_EQ(checked.status, 0) << checked.out << checked.err;
    EXPECT_NE(checked.out.find("checked 3 motifs"), std::string::npos) << checked.out;
}

TEST(MemeBiopython, TheCheckNoticesMotifsOfAnotherRecord) {
    const fs::path scratch = scratchFolder("biopythonControl");
    REQUIRE_TOOL(biopythonPresent(scratch), "Biopython for /usr/bin/python3");
    // The MEME file of the example checked against a copy whose first gene line
    // carries another word: the counts no longer agree.
    const fs::path out = scratch / "out";
    ASSERT_EQ(
        runExport(quoted(exampleResults().string()) + " " + quoted(out.string()), scratch).status,
        0);
    std::string text = fileText(exampleResults());
    const std::size_t at = text.find("g000\tAGAGCGT");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 12, "g000\tTTTTTTT");
    writeText(scratch / "other.txt", text);
    const ProgramResult checked =
        runCommand(checkCommand(out, scratch / "other.txt", "0.25 0.25 0.25 0.25"), scratch);
    EXPECT_EQ(checked.status, 1) << checked.out;
    EXPECT_NE(checked.out.find("motif0_s0: counts of A"), std::string::npos) << checked.out;
}

} // namespace
