// gestrel-export as a user runs it: on the bundled example's locked results, on
// damaged files, and over folders that exist already.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "exportResults.h"
#include "exportRun.h"

namespace fs = std::filesystem;

namespace {

std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

std::map<std::string, std::string> fastaOf(const std::string& text) {
    std::map<std::string, std::string> sequences;
    std::string name;
    for (const std::string& line : linesOfText(text))
        if (!line.empty() && line[0] == '>')
            name = line.substr(1);
        else
            sequences[name] += line;
    return sequences;
}

TEST(ExportRun, WritesEveryFileOfTheExample) {
    const fs::path scratch = scratchFolder("everyFile");
    const fs::path out = scratch / "out";
    const ProgramResult result =
        runExport(quoted(exampleResults().string()) + " " + quoted(out.string()) + " --params " +
                      quoted((exampleFolder() / "params.txt").string()) + " --sequences " +
                      quoted((exampleFolder() / "seqs.txt").string()),
                  scratch);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, "5 records, 20 motifs written to " + out.string() + "\n");

    std::set<std::string> expected = {"motifs.meme",  "sites.tsv",   "sites.bed",
                                      "sequences.fa", "report.html", ".gestrel-export"};
    for (int r = 0; r < 5; ++r)
        for (int s = 0; s < 4; ++s)
            for (const char* extension : {".jaspar", ".svg"})
                expected.insert("motif" + std::to_string(r) + "_s" + std::to_string(s) + extension);
    EXPECT_EQ(namesIn(out), expected);
    // Nothing is left beside the output.
    EXPECT_EQ(namesIn(scratch), (std::set<std::string>{"out"}));

    // The MEME background is the parameter file's root row.
    EXPECT_NE(fileText(out / "motifs.meme").find("A 0.304000 C 0.196000 G 0.196000 T 0.304000"),
              std::string::npos);
}

TEST(ExportRun, EveryBedSiteReadsItsWordInTheSequences) {
    const fs::path scratch = scratchFolder("bedSites");
    const fs::path out = scratch / "out";
    ASSERT_EQ(runExport(quoted(exampleResults().string()) + " " + quoted(out.string()) +
                            " --sequences " + quoted((exampleFolder() / "seqs.txt").string()),
                        scratch)
                  .status,
              0);
    const std::map<std::string, std::string> sequences = fastaOf(fileText(out / "sequences.fa"));
    EXPECT_EQ(sequences.size(), 44u);
    const std::vector<std::string> bed = linesOfText(fileText(out / "sites.bed"));
    const std::vector<std::string> sites = linesOfText(fileText(out / "sites.tsv"));
    ASSERT_EQ(sites.size(), bed.size() + 1);
    int reverse = 0;
    for (std::size_t i = 0; i < bed.size(); ++i) {
        SCOPED_TRACE(bed[i]);
        const std::vector<std::string> b = fieldsOf(bed[i]);
        const std::vector<std::string> t = fieldsOf(sites[i + 1]);
        ASSERT_EQ(b.size(), 6u);
        ASSERT_EQ(t.size(), 8u);
        EXPECT_EQ(b[0], t[2] + "|" + t[3]);
        EXPECT_EQ(std::stoi(b[1]) + 1, std::stoi(t[4]));
        EXPECT_EQ(b[2], t[5]);
        EXPECT_EQ(b[5], t[6]);
        const std::string window =
            sequences.at(b[0]).substr(std::stoul(b[1]), std::stoul(b[2]) - std::stoul(b[1]));
        EXPECT_EQ(b[5] == "-" ? reverseComplementOf(window) : window, t[7]);
        reverse += b[5] == "-";
    }
    EXPECT_GT(reverse, 50);
}

TEST(ExportRun, WithoutSequencesReverseSitesHaveNoStart) {
    const fs::path scratch = scratchFolder("noSequences");
    ASSERT_EQ(runExport(quoted(exampleResults().string()) + " " + quoted((scratch / "a").string()) +
                            " --sequences " + quoted((exampleFolder() / "seqs.txt").string()),
                        scratch)
                  .status,
              0);
    ASSERT_EQ(runExport(quoted(exampleResults().string()) + " " + quoted((scratch / "b").string()),
                        scratch)
                  .status,
              0);
    const std::vector<std::string> placed = linesOfText(fileText(scratch / "a" / "sites.tsv"));
    const std::vector<std::string> unplaced = linesOfText(fileText(scratch / "b" / "sites.tsv"));
    ASSERT_EQ(placed.size(), unplaced.size());
    std::string forwardBed;
    for (std::size_t i = 1; i < placed.size(); ++i) {
        const std::vector<std::string> fields = fieldsOf(placed[i]);
        if (fields[6] == "+") {
            EXPECT_EQ(unplaced[i], placed[i]);
        } else {
            std::vector<std::string> expected = fields;
            expected[4] = expected[5] = "na";
            EXPECT_EQ(fieldsOf(unplaced[i]), expected);
        }
    }
    for (const std::string& line : linesOfText(fileText(scratch / "a" / "sites.bed")))
        if (line.back() == '+') forwardBed += line + "\n";
    EXPECT_EQ(fileText(scratch / "b" / "sites.bed"), forwardBed);
    EXPECT_FALSE(fs::exists(scratch / "b" / "sequences.fa"));
}

TEST(ExportRun, OutputGoesBesideTheResultsByDefault) {
    const fs::path scratch = scratchFolder("defaultFolder");
    fs::copy_file(exampleResults(), scratch / "run_MotifFound.txt");
    const ProgramResult result =
        runExport(quoted((scratch / "run_MotifFound.txt").string()), scratch);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(fs::exists(scratch / "run_MotifFound_export" / "report.html"));
}

TEST(ExportRun, ADamagedFileGetsOneLineAndLeavesNothing) {
    const fs::path scratch = scratchFolder("damaged");
    const std::vector<std::string> lines = linesOfText(fileText(exampleResults()));
    // Record 1 starts on line 21 (record 0 has 2 + 7 + 11 lines).
    const struct {
        const char* what;
        int line; // 1-based line to change
        std::string text;
        const char* message;
    } cases[] = {
        {"cut inside a profile line", 24, "0.038 0.038", ":24: record 1: profile line 2 holds 2"},
        {"gene line without its last position", 40,
         "g010\tAGACGCG\t-290\tAGACGCG\t-290\tAGACGCG\t-290\tAGACGCG",
         ":40: record 1: a gene line must hold a name"},
        {"header without its width", 21, ">motif1\t4.935907e+01",
         ":21: record 1: expected a header line"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text;
        for (std::size_t i = 0; i < lines.size(); ++i)
            text += (int(i) + 1 == c.line ? c.text : lines[i]) + "\n";
        writeText(scratch / "damaged.txt", text);
        const ProgramResult result = runExport(quoted((scratch / "damaged.txt").string()) + " " +
                                                   quoted((scratch / "out").string()),
                                               scratch);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_EQ(result.err.rfind("gestrel-export: " + (scratch / "damaged.txt").string(), 0), 0u)
            << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_EQ(namesIn(scratch), (std::set<std::string>{"damaged.txt"}));
    }
}

TEST(ExportRun, SequencesOfAnotherRunAreRefused) {
    const fs::path scratch = scratchFolder("otherSequences");
    // The same genes, but species 0 of g000 reversed: the reported words are not there.
    std::string sequences = fileText(exampleFolder() / "seqs.txt");
    const std::size_t first = sequences.find('\n') + 1;
    const std::size_t end = sequences.find('\n', first);
    std::string g000 = sequences.substr(first, end - first);
    std::reverse(g000.begin(), g000.end());
    sequences.replace(first, end - first, g000);
    writeText(scratch / "seqs.txt", sequences);
    const ProgramResult result =
        runExport(quoted(exampleResults().string()) + " " + quoted((scratch / "out").string()) +
                      " --sequences " + quoted((scratch / "seqs.txt").string()),
                  scratch);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find(":10: record 0: gene g000, species 0: position -163 reads"),
              std::string::npos)
        << result.err;
    EXPECT_FALSE(fs::exists(scratch / "out"));
}

TEST(ExportRun, ReplacesAnEarlierExportButNoOtherFolder) {
    const fs::path scratch = scratchFolder("replace");
    const std::string results = quoted(exampleResults().string());
    fs::create_directories(scratch / "mine");
    writeText(scratch / "mine" / "notes.txt", "keep me\n");
    const ProgramResult refused =
        runExport(results + " " + quoted((scratch / "mine").string()), scratch);
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("exists and is not an earlier export"), std::string::npos);
    EXPECT_EQ(namesIn(scratch / "mine"), (std::set<std::string>{"notes.txt"}));
    EXPECT_EQ(namesIn(scratch), (std::set<std::string>{"mine"}));

    const fs::path out = scratch / "out";
    ASSERT_EQ(runExport(results + " " + quoted(out.string()), scratch).status, 0);
    writeText(out / "stale.txt", "from before\n");
    ASSERT_EQ(runExport(results + " " + quoted(out.string()), scratch).status, 0);
    EXPECT_FALSE(fs::exists(out / "stale.txt"));
    EXPECT_TRUE(fs::exists(out / "report.html"));
    EXPECT_EQ(namesIn(scratch), (std::set<std::string>{"mine", "out"}));
}

TEST(ExportRun, AFileWithoutRecordsGivesEmptyFiles) {
    const fs::path scratch = scratchFolder("noRecords");
    writeText(scratch / "empty_MotifFound.txt", "");
    const ProgramResult result = runExport(quoted((scratch / "empty_MotifFound.txt").string()) +
                                               " " + quoted((scratch / "out").string()),
                                           scratch);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(namesIn(scratch / "out"),
              (std::set<std::string>{"motifs.meme", "sites.tsv", "sites.bed", "report.html",
                                     ".gestrel-export"}));
    EXPECT_EQ(fileText(scratch / "out" / "sites.bed"), "");
}

TEST(ExportRun, CommandLineMistakesAreOneLine) {
    const fs::path scratch = scratchFolder("commandLine");
    const std::string results = quoted(exampleResults().string());
    const struct {
        std::string arguments;
        const char* message;
    } cases[] = {
        {"", "Usage: gestrel-export RESULTS"},
        {results + " a b", "Usage: gestrel-export RESULTS"},
        {results + " --colour red", "gestrel-export: unknown option --colour"},
        {results + " --params", "gestrel-export: --params needs a file name"},
        {quoted((scratch / "missing.txt").string()), "gestrel-export: cannot read "},
        {results + " --params " + quoted((scratch / "missing.txt").string()),
         "gestrel-export: cannot read "},
        {results + " " + quoted((scratch / "no" / "such" / "out").string()), "does not exist"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const ProgramResult result = runExport(c.arguments, scratch);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    }
    EXPECT_TRUE(fs::is_empty(scratch));
}

TEST(ExportRun, HelpAndVersion) {
    const fs::path scratch = scratchFolder("help");
    const ProgramResult help = runExport("--help", scratch);
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: gestrel-export RESULTS [OUTDIR]", 0), 0u);
    EXPECT_NE(help.out.find("reverse-strand sites have start and\n"), std::string::npos);
    const ProgramResult version = runExport("--version", scratch);
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("gestrel-export ", 0), 0u);
    EXPECT_EQ(std::count(version.out.begin(), version.out.end(), '\n'), 1);
}

} // namespace
