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
