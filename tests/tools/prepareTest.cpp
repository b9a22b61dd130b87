/*
 * Runs the gestrel-prepare program on small hand-made FASTA, map and parameter files and checks
 * its exit status, its two output streams and the folder it writes. A test makes a Case, whose
 * scratch folder holds the inputs, passes their quoted paths to prepare() or to a shell command of
 * its own, and then compares written() files or reportOf() lines with literal text. State passes
 * between these steps through the disk, so inputs must be written before the run and outputs read
 * after it. Expected texts pin wording, line order and layout, so a change to the program's
 * messages or files has to be matched here. Two tests go further and hand the written folder to
 * gestrel, one of them also to gestrel-export.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <zlib.h>

#include "toolRun.h"

namespace {

namespace fs = std::filesystem;

// Two 2-species parameter files' worth of numbers: 3 background rows, then 2 motif and 2
// background matrices; the values only have to be probabilities.
std::string twoSpeciesParameters() {
    std::string text;
    // Nineteen rows of four numbers give the 76 values that two species need. A row is 35
    // characters long without its line break, a length that WarnsOfParameterRowsThatDoNotSumToOne
    // relies on when it overwrites rows in place.
    for (int row = 0; row < 3 + 16; ++row)
        text += "0.250000 0.250000 0.250000 0.250000\n";
    return text;
}

// Replaces what was at the path. Binary mode keeps carriage returns, NUL bytes and UTF-8 as the
// test spelled them, and the stream closes when the function returns, so the text is complete
// before a tool starts.
void writeFile(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// Single quotes keep a path with spaces one argument on a shell command line, also within the
// double-quoted scripts given to sh -c. The path itself must hold no single quote, which would end
// the quoting early.
std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// A scratch folder holding the inputs of one case; the output folder is `out`.
struct Case {
    // Declared first because members are initialised in declaration order, and out and params are
    // built from it.
    fs::path folder;
    // Not created here: a successful run has to create it, and failure tests check that it is
    // still absent.
    fs::path out;
    // Holds valid two-species numbers from the constructor on. Tests that need others overwrite it
    // before the run or pass another path.
    fs::path params;

    // Tests with a table build a Case of the same name once per row, so they depend on freshFolder
    // giving back a folder without the previous row's files; a filled output folder would make the
    // next run fail.
    explicit Case(const std::string& name)
        : folder(freshFolder("prepare_" + name)), out(folder / "run"),
          params(folder / "params.txt") {
        writeFile(params, twoSpeciesParameters());
    }

    // Writes an input into the scratch folder and gives back its path, ready for quoted(). A
    // second call with the same name replaces the text.
    fs::path file(const std::string& name, const std::string& text) const {
        writeFile(folder / name, text);
        return folder / name;
    }

    // Runs gestrel-prepare with --out and --params set, then the arguments.
    ToolResult prepare(const std::string& arguments) const {
        // The arguments are appended as they are, so callers quote their own paths and may put
        // options before, between or after them.
        return runTool(GESTREL_PREPARE_BINARY,
                       "--out " + quoted(out) + " --params " + quoted(params) + " " + arguments);
    }

    // For use after a successful run, which is what creates the files in out.
    std::string written(const char* name) const { return readWholeFile(out / name); }
};

// The report lines of a run, without the program's prefix.
std::vector<std::string> reportOf(const ToolResult& result) {
    std::vector<std::string> lines;
    for (const std::string& line : splitLines(result.err)) {
        // rfind with position 0 can match nowhere but at the start, which makes it a starts-with
        // test. EXPECT is needed because the function returns a value, and GoogleTest's ASSERT
        // macros work in void functions only.
        EXPECT_EQ(line.rfind("gestrel-prepare: ", 0), 0u) << line;
        // Removes the 17 characters of the prefix whether or not they matched. A line shorter than
        // that makes substr throw, which ends the test as failed.
        lines.push_back(line.substr(std::string("gestrel-prepare: ").size()));
    }
    return lines;
}

// Species 0 sets the gene order and the names written. Species 1 is matched by name, so its
// different order does not matter and its extra gX disappears without a report line.
TEST(PrepareTool, MatchesOrthologsByTheFirstWordOfTheHeader) {
    const Case c("byName");
    // gA has a blank line after its sequence, and gC has CR LF line ends and a space inside: GG GG
    // and CC must come out as GGGGCC, and gA's two lines as ACGTacgt with their case kept.
    const fs::path first = c.file("sp0.fa", ">gA first gene\nACGT\nacgt\n\n>gB\nTTTT\n"
                                            ">gC\r\nGG GG\r\nCC\r\n");
    // Other order, an extra sequence and multi-line records.
    const fs::path second = c.file("sp1.fa", ">gC\nCCCC\n>gX unrelated\nAAAA\n"
                                             ">gA\nA\nC\nG\n>gB description\nGGGA\n");
    const ToolResult result = c.prepare(quoted(first) + " " + quoted(second));
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(reportOf(result), std::vector<std::string>{"kept 3 of 3 genes"});
    // A gene takes its header and then one line per species in the order of the files given, so gA
    // has ACGTacgt from sp0 and ACG from sp1. A line of $$$ closes the file.
    EXPECT_EQ(c.written("sequences.txt"),
              ">gA\nACGTacgt\nACG\n>gB\nTTTT\nGGGA\n>gC\nGGGGCC\nCCCC\n$$$\n");
    // The rows are folder, sequence file, parameter file, genes, species, least width, greatest
    // width, runs, sweeps and the background switch. The last five show the defaults: 5, 12, 10,
    // 100 and 1.
    EXPECT_EQ(c.written("control.txt"), "./\nsequences.txt\nparams.txt\n3\n2\n5\n12\n10\n100\n1\n");
    EXPECT_EQ(c.written("params.txt"), twoSpeciesParameters());
    // The species are labelled by their files' names.
    EXPECT_EQ(c.written("names.txt"), "# gene name in sequences.txt, then its sequence name in "
                                      "each species file\n#species\tsp0\tsp1\n"
                                      "gA\tgA\tgA\ngB\tgB\tgB\ngC\tgC\tgC\n");
    // Only what gestrel needs, plus the name table, and no temporary folder left beside it.
    std::vector<std::string> entries;
    for (const fs::directory_entry& entry : fs::directory_iterator(c.folder))
        entries.push_back(entry.path().filename().string());
    // directory_iterator gives entries in no set order, so they are sorted before the comparison.
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"params.txt", "run", "sp0.fa", "sp1.fa"}));
}

TEST(PrepareTool, ControlRowsComeFromTheOptions) {
    const Case c("rows");
    const fs::path first = c.file("sp0.fa", ">g\nACGT\n");
    const fs::path second = c.file("sp1.fa", ">g\nACGT\n");
    fs::create_directory(c.out); // an empty folder is replaced
    // The widths, runs and sweeps differ from the defaults 5, 12, 10 and 100, so a row that
    // ignored its option would show. --max-width=20 also covers the form with an equals sign.
    const ToolResult result = c.prepare("--min-width 6 --max-width=20 --runs 3 --sweeps 7 "
                                        "--background-from-sequences 1 " +
                                        quoted(first) + " " + quoted(second));
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(c.written("control.txt"), "./\nsequences.txt\nparams.txt\n1\n2\n6\n20\n3\n7\n1\n");
}

TEST(PrepareTool, MatchesThroughAMapInTheMapsOrder) {
    const Case c("map");
    // y1 occurs in both files, but the map pairs it with k_b, so sp1's own y1 with ACAC must not
    // be taken.
    const fs::path first = c.file("sp0.fa", ">y1\nAAAA\n>y2\nCCCC\n>y3\nGGGG\n");
    const fs::path second = c.file("sp1.fa", ">k_a\nTTTT\n>k_b\nTTGG\n>y1\nACAC\n");
    // The map has a heading after #, a blank line, and both tabs and spaces between names. Its
    // order y3, y1, y2 differs from that of sp0.fa and decides the order of the genes written; y2
    // names a partner that sp1.fa lacks.
    const fs::path map = c.file("map.txt", "# scer\tskud\n"
                                           "y3 k_a\n"
                                           "\n"
                                           "y1\tk_b\n"
                                           "y2 k_missing\n");
    const ToolResult result =
        c.prepare("--map " + quoted(map) + " " + quoted(first) + " " + quoted(second));
    ASSERT_EQ(result.status, 0) << result.err;
    // A dropped gene is reported under its species-0 name, with the name that was looked for and
    // the file that lacks it. Species are counted from 0, so the second file is species 1.
    EXPECT_EQ(reportOf(result),
              (std::vector<std::string>{"dropped y2: k_missing missing in species 1 (" +
                                            second.string() + ")",
                                        "kept 2 of 3 genes"}));
    EXPECT_EQ(c.written("sequences.txt"), ">y3\nGGGG\nTTTT\n>y1\nAAAA\nTTGG\n$$$\n");
    // Two heading lines come first, so index 2 is the first gene. Its last column holds the mapped
    // name k_a and not y3.
    EXPECT_EQ(splitLines(c.written("names.txt"))[2], "y3\ty3\tk_a");
}

// The map brings in two names of 150 bytes for one gene. The report shows 100 bytes of both,
// followed by three dots, so long names cannot flood the message. Gene g is complete and keeps the
// run successful.
TEST(PrepareTool, DroppedGenesAreNamedByTheirFirstHundredBytes) {
    const Case c("droppedLong");
    const std::string name0(150, 'y');
    const std::string name1(150, 'k');
    const fs::path first = c.file("sp0.fa", ">" + name0 + "\nAAAA\n>g\nCCCC\n");
    const fs::path second = c.file("sp1.fa", ">g\nTTTT\n");
    const fs::path map = c.file("map.txt", name0 + " " + name1 + "\ng g\n");
    const ToolResult result =
        c.prepare("--map " + quoted(map) + " " + quoted(first) + " " + quoted(second));
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(reportOf(result),
              (std::vector<std::string>{"dropped " + name0.substr(0, 100) +
                                            "...: " + name1.substr(0, 100) +
                                            "... missing in species 1 (" + second.string() + ")",
                                        "kept 1 of 2 genes"}));
}

// The limit has to be set in the shell that starts the program, which is why the command line is
// built here and not by c.prepare. Writing past it raises SIGXFSZ, whose default action kills a
// process, so status 1 with the text of EFBIG, File too large, shows that the program lived on to
// report the failed write.
TEST(PrepareTool, AFileSizeLimitIsAWriteErrorThatLeavesNothing) {
    const Case c("sizeLimit");
    const std::string record = ">g\n" + std::string(90000, 'A') + "\n";
    const fs::path first = c.file("sp0.fa", record);
    const fs::path second = c.file("sp1.fa", record);
    // 50 kB: sequences.txt would hold 180 kB.
    const ToolResult result =
        runCommand("ulimit -f 50; " + quoted(GESTREL_PREPARE_BINARY) + " --out " + quoted(c.out) +
                       " --params " + quoted(c.params) + " " + quoted(first) + " " + quoted(second),
                   GESTREL_TOOLS_SCRATCH);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("File too large"), std::string::npos) << result.err;
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(c.folder))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    // Neither run nor a half-filled temporary folder may stay beside the inputs.
    EXPECT_EQ(left, (std::vector<std::string>{"params.txt", "sp0.fa", "sp1.fa"}));
}

TEST(PrepareTool, GenesMissingOrEmptyInAnySpeciesAreDroppedAndReported) {
    Case c("missing");
    // Three species need the 148-value parameter file.
    std::string params;
    // 37 rows of four numbers make the 148 values; the 76 that Case wrote would be refused for
    // three species.
    for (int row = 0; row < 5 + 32; ++row)
        params += "0.25 0.25 0.25 0.25\n";
    writeFile(c.params, params);
    // Gene a is complete. b is absent from s1, c and e are absent from s2, and d has no bases in
    // s1, where the next header follows at once. Species 0 lists all five genes and so sets both
    // the total of 5 and the order of the report.
    const fs::path s0 = c.file("s0.fa", ">a\nAC\n>b\nAC\n>c\nAC\n>d\nAC\n>e\nAC\n");
    const fs::path s1 = c.file("s1.fa", ">a\nGG\n>c\nGG\n>d\n>e\nGG\n");
    const fs::path s2 = c.file("s2.fa", ">a\nTT\n>b\nTT\n>d\nTT\n");
    const ToolResult result = c.prepare(quoted(s0) + " " + quoted(s1) + " " + quoted(s2));
    ASSERT_EQ(result.status, 0) << result.err;
    const std::string in1 = "species 1 (" + s1.string() + ")";
    const std::string in2 = "species 2 (" + s2.string() + ")";
    EXPECT_EQ(reportOf(result), (std::vector<std::string>{
                                    "dropped b: missing in " + in1,
                                    "dropped c: missing in " + in2,
                                    "dropped d: empty sequence in " + in1,
                                    "dropped e: missing in " + in2,
                                    "kept 1 of 5 genes",
                                }));
    EXPECT_EQ(c.written("sequences.txt"), ">a\nAC\nGG\nTT\n$$$\n");
    EXPECT_EQ(splitLines(c.written("control.txt"))[3], "1"); // row 4: genes written
    EXPECT_EQ(splitLines(c.written("control.txt"))[4], "3");
}

// The two files share no name, so the report has a line for a, a line for b, the count, and a last
// line saying that the folder was not created.
TEST(PrepareTool, NoGeneLeftIsAFailureThatWritesNothing) {
    const Case c("noneKept");
    const fs::path first = c.file("sp0.fa", ">a\nACGT\n>b\nACGT\n");
    const fs::path second = c.file("sp1.fa", ">c\nACGT\n");
    const ToolResult result = c.prepare(quoted(first) + " " + quoted(second));
    EXPECT_EQ(result.status, 1);
    const std::vector<std::string> report = reportOf(result);
    // ASSERT ends the test here on a mismatch, since the checks below index up to report[3].
    ASSERT_EQ(report.size(), 4u);
    EXPECT_EQ(report[2], "kept 0 of 2 genes");
    EXPECT_NE(report[3].find("not created"), std::string::npos);
    EXPECT_FALSE(fs::exists(c.out));
}

TEST(PrepareTool, LongNamesAreShortenedOnlyWhileTheyStayDistinct) {
    // A name of 19 bytes is the longest that goes into sequences.txt uncut, so the table's names
    // lie at this length or beyond it.
    const std::string nineteen = "ABCDEFGHIJKLMNOPQRS";
    // x plus the nineteen letters is 20 bytes and loses its last one. A cut that would make two
    // names equal is refused, be it that both shrink to the same letters or that one shrinks to a
    // name another gene has already. In the UTF-8 rows, 18 letters plus a two-byte letter would be
    // cut through that letter at byte 19, so 18 bytes remain; after 17 letters it ends exactly at
    // byte 19 and stays.
    const struct {
        const char* label;
        // Written to both species files, so the genes are complete and their names alone decide
        // the outcome.
        std::vector<std::string> names;
        // With --rename the genes get g and a five-digit number in their order, b included,
        // although it would have fitted as it was.
        const char* options;
        int status;
        std::vector<std::string> written; // names in sequences.txt
    } cases[] = {
        {"nineteen stays", {nineteen}, "", 0, {nineteen}},
        {"distinct prefixes",
         {nineteen + "_1", "x" + nineteen},
         "",
         0,
         {nineteen, "x" + nineteen.substr(0, 18)}},
        // gestrel counts bytes: a two-byte letter that would be cut in half goes whole.
        {"UTF-8 letter kept whole",
         {nineteen.substr(0, 18) + "\xC3\xA9x"},
         "",
         0,
         {nineteen.substr(0, 18)}},
        {"UTF-8 letter that fits",
         {nineteen.substr(0, 17) + "\xC3\xA9x"},
         "",
         0,
         {nineteen.substr(0, 17) + "\xC3\xA9"}},
        {"shared prefix", {nineteen + "_1", nineteen + "_2"}, "", 1, {}},
        {"prefix is another name", {nineteen, nineteen + "_long"}, "", 1, {}},
        // The message shows 100 bytes of each name, however long they are.
        {"long names sharing a prefix",
         {nineteen + std::string(500, 'q') + "1", nineteen + std::string(500, 'q') + "2"},
         "",
         1,
         {}},
        {"renamed",
         {nineteen + "_1", nineteen + "_2", "b"},
         "--rename",
         0,
         {"g00001", "g00002", "g00003"}},
    };
    // A failing ASSERT in the body returns from the whole test and skips the remaining rows, while
    // a failing EXPECT lets them run.
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        const Case c("names");
        std::string fasta;
        for (const std::string& name : test.names)
            fasta += ">" + name + "\nACGT\n";
        const fs::path first = c.file("sp0.fa", fasta);
        const fs::path second = c.file("sp1.fa", fasta);
        const ToolResult result =
            c.prepare(std::string(test.options) + " " + quoted(first) + " " + quoted(second));
        ASSERT_EQ(result.status, test.status) << result.err;
        if (test.status != 0) {
            ASSERT_EQ(splitLines(result.err).size(), 1u) << result.err;
            EXPECT_NE(result.err.find("--rename"), std::string::npos) << result.err;
            // Leaves room for 100 bytes of both names and the advice to use --rename. The 520-byte
            // names of the long row would need more than 1000 bytes if shown in full.
            EXPECT_LT(result.err.size(), 400u) << result.err;
            EXPECT_FALSE(fs::exists(c.out));
            continue;
        }
        // Both files hold the same text, hence ACGT twice per gene, once for either species.
        std::string expected;
        for (const std::string& name : test.written)
            expected += ">" + name + "\nACGT\nACGT\n";
        EXPECT_EQ(c.written("sequences.txt"), expected + "$$$\n");
        // The name table leads back to the original names.
        const std::vector<std::string> table = splitLines(c.written("names.txt"));
        // Two heading lines come before the genes, so gene g is at index g + 2. The length is
        // asserted first because the loop below indexes the table.
        ASSERT_EQ(table.size(), test.names.size() + 2);
        EXPECT_EQ(table[1], "#species\tsp0\tsp1");
        for (std::size_t g = 0; g < test.names.size(); ++g)
            EXPECT_EQ(table[g + 2], test.written[g] + "\t" + test.names[g] + "\t" + test.names[g]);
    }
}

// The lines of a record are joined before writing: acgtNn and ACGT give acgtNnACGT, with the case
// kept unless --uppercase is given. N, R, y and k show that letters beyond the four bases are
// accepted.
TEST(PrepareTool, UpperCasesOnlyOnRequest) {
    const struct {
        const char* options;
        const char* sequences;
    } cases[] = {
        {"", ">g\nacgtNnACGT\nRyk\n$$$\n"},
        {"--uppercase", ">g\nACGTNNACGT\nRYK\n$$$\n"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.options);
        const Case c("uppercase");
        const fs::path first = c.file("sp0.fa", ">g\nacgtNn\nACGT\n");
        const fs::path second = c.file("sp1.fa", ">g\nRyk\n");
        const ToolResult result =
            c.prepare(std::string(test.options) + " " + quoted(first) + " " + quoted(second));
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(c.written("sequences.txt"), test.sequences);
    }
}

TEST(PrepareTool, TrimsOverLongSequencesOnlyOnRequest) {
    // 100001 bases: one more than gestrel takes. Its first and last bases differ from the
    // rest so that the kept end shows.
    const std::string tooLong = "C" + std::string(99999, 'A') + "G";
    // Exactly 100000 bases, the greatest length accepted. The T in front shows whether the start
    // was kept.
    const std::string fits = "T" + std::string(99999, 'A');
    // With --trim-to 100000 the long sequence loses its leading C and the other stays whole, so 1
    // sequence counts as trimmed. With 3, the long one keeps AAG, or CAA with --trim-from-start,
    // and the other AAA or TAA. Without the option the single gene is dropped, none is left and
    // the run fails.
    const struct {
        const char* options;
        int status;
        std::string first;  // species-0 sequence written, empty when dropped
        std::string second; // species-1 sequence written
        // Start of the first report line; what follows it on that line is not compared.
        const char* report;
    } cases[] = {
        {"", 1, "", "", "dropped long: 100001 bases in species 0"},
        {"--trim-to 100000", 0, tooLong.substr(1), fits,
         "trimmed 1 sequences to their last 100000"},
        {"--trim-to 3", 0, "AAG", "AAA", "trimmed 2 sequences to their last 3 bases"},
        {"--trim-to 3 --trim-from-start", 0, "CAA", "TAA",
         "trimmed 2 sequences to their first 3 bases"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.options);
        const Case c("trim");
        const fs::path first = c.file("sp0.fa", ">long\n" + tooLong + "\n");
        const fs::path second = c.file("sp1.fa", ">long\n" + fits + "\n");
        const ToolResult result =
            c.prepare(std::string(test.options) + " " + quoted(first) + " " + quoted(second));
        ASSERT_EQ(result.status, test.status) << result.err;
        EXPECT_EQ(reportOf(result)[0].rfind(test.report, 0), 0u) << result.err;
        if (test.status == 0) {
            EXPECT_EQ(c.written("sequences.txt"),
                      ">long\n" + test.first + "\n" + test.second + "\n$$$\n");
        } else {
            EXPECT_FALSE(fs::exists(c.out));
        }
    }
}

// Three genes of 60 bases in two species sharing the site ACGCGTCA.
const std::string sharedSiteGenes[3][2] = {
    {"CTGCTGTAAATGACGCGCCCACGCGTCATCACATCGCCACTTCACGGGGTTACGTTCTTG",
     "GTTCTGTAAATGACGCGCCCACGCGTCATCACATCCCTACTTCACGGGGTCAAGTGCTTC"},
    {"CGTACCGTCGTTGCCATCCTACGCGTCAGCAGGTTCTATTATCAGAGGAGCATCGACTCT",
     "CGGACCGTCGTAGCCATGCTACGCGTCAGCAGGATCTAGTATCAGAGAAGCATCGACTTC"},
    {"CGCCTGCACCTCCACCTCCTACGCGTCATTTCAGCACGTCTGGTTCTCCCGATATCTATG",
     "GGCCTGAACTTCCAACTCCTACGCGTCATTTCGGCACGTCCGGTTCTGCCGATAACGACG"},
};

// Takes the numbers from gestrel-params and the genes through gestrel-prepare, then starts gestrel
// on the written control file, so the format is judged by the program that has to read it.
TEST(PrepareTool, WrittenFolderRunsThroughGestrel) {
    // A short run (rows 8 and 9 of 1 and 2), so that gestrel finishes at once.
    const auto& genes = sharedSiteGenes;
    Case c("gestrel");
    const ToolResult params =
        runTool(GESTREL_PARAMS_BINARY, "--species 2 --branch-lengths 0.1,0.1");
    ASSERT_EQ(params.status, 0) << params.err;
    // Replaces the uniform numbers of the constructor with what gestrel-params printed on standard
    // output. This has to come before c.prepare, which reads the file.
    writeFile(c.params, params.out);
    std::string fasta[2];
    // The 60 bases of a sequence are wrapped after 30, so the program has to join two lines per
    // record.
    for (int g = 0; g < 3; ++g)
        for (int s = 0; s < 2; ++s)
            fasta[s] += ">gene" + std::to_string(g) + "\n" + genes[g][s].substr(0, 30) + "\n" +
                        genes[g][s].substr(30) + "\n";
    const fs::path first = c.file("sp0.fa", fasta[0]);
    const fs::path second = c.file("sp1.fa", fasta[1]);
    const ToolResult prepared =
        c.prepare("--runs 1 --sweeps 2 " + quoted(first) + " " + quoted(second));
    ASSERT_EQ(prepared.status, 0) << prepared.err;

    // gestrel has to start inside the folder, since the control file gives the folder as ./ and
    // the other files without a path. The double quotes carry the whole script to sh -c as one
    // argument, and the single quotes within guard the paths.
    const ToolResult run =
        runTool("/bin/sh", "-c \"cd " + quoted(c.out) + " && '" GESTREL_BINARY "' control.txt\"");
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.out, "");
    // Both result files land beside the inputs in c.out. A first record of motif0 shows that
    // gestrel got as far as writing a motif.
    for (const char* name :
         {"sequences_1_2_params_4096_1_Temp.txt", "sequences_1_2_params_4096_1_MotifFound.txt"}) {
        SCOPED_TRACE(name);
        const std::string results = c.written(name);
        EXPECT_EQ(results.rfind(">motif0\t", 0), 0u) << results;
    }
}

// The way the README tells it: prepare, run gestrel in the folder, export the results
// alone. The export finds the sequences and parameters through the control file, and the
// original names and the species through names.txt.
TEST(PrepareTool, ExportOfTheRunFindsEverythingInTheFolder) {
    Case c("toExport");
    const ToolResult params =
        runTool(GESTREL_PARAMS_BINARY, "--species 2 --branch-lengths 0.1,0.1");
    ASSERT_EQ(params.status, 0) << params.err;
    writeFile(c.params, params.out);
    std::string fasta[2], map;
    // Species 1 has names of its own, such as spar_gene0 for gene0, so the genes can be matched
    // through the map alone, and the export has to bring these names back.
    for (int g = 0; g < 3; ++g) {
        const std::string name = "gene" + std::to_string(g);
        fasta[0] += ">" + name + "\n" + sharedSiteGenes[g][0] + "\n";
        fasta[1] += ">spar_" + name + "\n" + sharedSiteGenes[g][1] + "\n";
        map += name + " spar_" + name + "\n";
    }
    // The file names matter: scer and spar become the species labels in names.txt and later in the
    // exported tables.
    const fs::path first = c.file("scer.fa", fasta[0]);
    const fs::path second = c.file("spar.fa", fasta[1]);
    const fs::path mapFile = c.file("map.txt", map);
    ASSERT_EQ(c.prepare("--runs 1 --sweeps 2 --map " + quoted(mapFile) + " " + quoted(first) + " " +
                        quoted(second))
                  .status,
              0);
    const ToolResult run =
        runTool("/bin/sh", "-c \"cd " + quoted(c.out) + " && '" GESTREL_BINARY "' control.txt\"");
    ASSERT_EQ(run.status, 0) << run.out << run.err;

    const fs::path results = c.out / "sequences_1_2_params_4096_1_MotifFound.txt";
    const ToolResult exported = runTool(GESTREL_EXPORT_BINARY, quoted(results));
    ASSERT_EQ(exported.status, 0) << exported.err;
    EXPECT_EQ(exported.err,
              "gestrel-export: using the sequences of " + (c.out / "sequences.txt").string() +
                  " and the parameters of " + (c.out / "params.txt").string() + ", named by " +
                  (c.out / "control.txt").string() + "\ngestrel-export: original names from " +
                  (c.out / "names.txt").string() + "\n");
    // The export folder lies beside the results file and has its name without .txt, followed by
    // _export.
    const fs::path out = c.out / "sequences_1_2_params_4096_1_MotifFound_export";
    const std::vector<std::string> tsv = splitLines(readWholeFile(out / "sites.tsv"));
    const std::vector<std::string> bed = splitLines(readWholeFile(out / "sites.bed"));
    // The first line is the heading, so more than one line means at least one site. Without this
    // check the loops below could pass on empty tables.
    ASSERT_GT(tsv.size(), 1u);
    // Every site placed, the reverse-strand ones too.
    EXPECT_EQ(bed.size(), tsv.size() - 1);
    // Counted from 0, field 2 is the gene name from sequences.txt, 3 the species number, 8 the
    // species label and 9 the original sequence name. For gene1 that means scer and gene1 in
    // species 0, and spar and spar_gene1 in species 1.
    for (std::size_t i = 1; i < tsv.size(); ++i) {
        const std::vector<std::string> fields = splitWords(tsv[i], '\t');
        ASSERT_EQ(fields.size(), 10u) << tsv[i];
        EXPECT_NE(fields[4], "na") << tsv[i];
        EXPECT_EQ(fields[8], fields[3] == "0" ? "scer" : "spar") << tsv[i];
        EXPECT_EQ(fields[9], (fields[3] == "0" ? "" : "spar_") + fields[2]) << tsv[i];
    }
    // The first column must either end in the label, with the five characters of |scer last, or
    // start with a species-1 name, as spar_gene0|spar does.
    for (const std::string& line : bed) {
        const std::string reference = splitWords(line, '\t')[0];
        EXPECT_TRUE(reference.rfind("|scer") == reference.size() - 5 ||
                    reference.rfind("spar_gene", 0) == 0)
            << line;
    }
    EXPECT_NE(readWholeFile(out / "sequences.fa").find(">spar_gene0|spar\n"), std::string::npos);
    EXPECT_NE(readWholeFile(out / "report.html").find("scer (species 0)"), std::string::npos);
}

// Covers errors in the command line and in the parameter, FASTA and map files. Whatever the error,
// the program must print one prefixed line on standard error and nothing on standard output, end
// with status 1 and create no output folder.
TEST(PrepareTool, BadInputsGiveOneLineAndStatusOne) {
    const struct {
        const char* label;
        const char* arguments; // after --out and --params; sp0.fa and sp1.fa are good files
        const char* params;    // parameter file text, nullptr: a good one
        // Text of sp0.fa, nullptr: one good gene g.
        const char* firstFasta;
        // Has to occur somewhere in the error line. Errors inside a file give its line, counted
        // from 1, and for a bad sequence character the column as well.
        const char* mentions;
    } cases[] = {
        {"one file", "sp0.fa", nullptr, nullptr, "2 to 4 FASTA files"},
        {"five files", "sp0.fa sp1.fa sp1.fa sp1.fa sp1.fa", nullptr, nullptr, "got 5"},
        {"file missing", "sp0.fa nothere.fa", nullptr, nullptr, "nothere.fa"},
        {"folder as file", "sp0.fa .", nullptr, nullptr, "is a folder"},
        {"standard input twice", "- -", nullptr, nullptr, "standard input (-) can be only one"},
        {"unknown option", "--colour red sp0.fa sp1.fa", nullptr, nullptr, "--colour"},
        {"flag with value", "--uppercase=1 sp0.fa sp1.fa", nullptr, nullptr, "--uppercase"},
        {"value missing", "sp0.fa sp1.fa --runs", nullptr, nullptr, "--runs"},
        {"min width 4", "--min-width 4 sp0.fa sp1.fa", nullptr, nullptr, "--min-width"},
        {"min width 7", "--min-width 7 sp0.fa sp1.fa", nullptr, nullptr, "--min-width"},
        {"max width 21", "--max-width 21 sp0.fa sp1.fa", nullptr, nullptr, "--max-width"},
        {"max width 5", "--max-width 5 sp0.fa sp1.fa", nullptr, nullptr,
         "widths start at 6 in practice, since its seeds are hexamers"},
        {"runs 0", "--runs 0 sp0.fa sp1.fa", nullptr, nullptr, "--runs"},
        {"sweeps text", "--sweeps many sp0.fa sp1.fa", nullptr, nullptr, "many"},
        {"background 2", "--background-from-sequences 2 sp0.fa sp1.fa", nullptr, nullptr,
         "--background-from-sequences"},
        {"trim 0", "--trim-to 0 sp0.fa sp1.fa", nullptr, nullptr, "--trim-to"},
        {"trim too long", "--trim-to 100001 sp0.fa sp1.fa", nullptr, nullptr, "--trim-to"},
        {"from start alone", "--trim-from-start sp0.fa sp1.fa", nullptr, nullptr, "--trim-to"},
        {"params for 3 species", "sp0.fa sp1.fa", "0.25\n", nullptr, "2 species need 76"},
        {"params for 2 given 3", "sp0.fa sp1.fa sp1.fa", nullptr, nullptr, "3 species need 148"},
        {"params not a number", "sp0.fa sp1.fa", "0.25 x0.25\n", nullptr, "params.txt:1: 'x0.25'"},
        {"params above one", "sp0.fa sp1.fa", "0.25\n1.5\n", nullptr, "params.txt:2: '1.5'"},
        {"digit in sequence", "sp0.fa sp1.fa", nullptr, ">g\nACGT\nAC1T\n",
         "sp0.fa:3: character '1' in column 3"},
        {"gap in sequence", "sp0.fa sp1.fa", nullptr, ">g\nAC-T\n",
         "sp0.fa:2: character '-' in column 3 is not a letter (sequences may hold letters "
         "only; --strip-gaps removes the gaps of aligned FASTA)"},
        {"sequence before header", "sp0.fa sp1.fa", nullptr, "ACGT\n>g\nACGT\n",
         "sp0.fa:1: sequence before the first header"},
        {"header without name", "sp0.fa sp1.fa", nullptr, ">g\nACGT\n> \nACGT\n",
         "sp0.fa:3: header without a sequence name"},
        {"name twice", "sp0.fa sp1.fa", nullptr, ">g\nACGT\n>h\nA\n>g x\nACGT\n",
         "sp0.fa:5: sequence name g appears twice (first at line 1)"},
        {"map columns", "--map map3.txt sp0.fa sp1.fa", nullptr, nullptr,
         "map3.txt:2: 3 names, but there are 2 species"},
        {"map gene twice", "--map map2.txt sp0.fa sp1.fa", nullptr, nullptr,
         "map2.txt:3: gene g appears twice (first at line 1)"},
        {"map missing", "--map nomap.txt sp0.fa sp1.fa", nullptr, nullptr, "nomap.txt"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        Case c("bad");
        if (test.params) writeFile(c.params, test.params);
        c.file("sp0.fa", test.firstFasta ? test.firstFasta : ">g\nACGT\n");
        c.file("sp1.fa", ">g\nACGT\n");
        c.file("map3.txt", "g g\ng g g\n");
        c.file("map2.txt", "g g\n# g g\ng g\n");
        // Built here and not by c.prepare, because the rows give bare file names that have to
        // become paths in this row's folder.
        std::string arguments = "--out " + quoted(c.out) + " --params " + quoted(c.params);
        // A word with a dot is taken for a file: sp0.fa becomes a path in the folder, and a single
        // dot the folder itself. Options, numbers and the - of standard input have no dot and pass
        // unchanged, so a new row cannot use an option value that contains one.
        for (const std::string& word : splitWords(test.arguments))
            arguments +=
                " " + (word.find(".") != std::string::npos ? quoted(c.folder / word) : word);
        const ToolResult result = runTool(GESTREL_PREPARE_BINARY, arguments);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        // Has to come before the next check, where size() - 1 would wrap round for an empty
        // string.
        ASSERT_FALSE(result.err.empty());
        // The first line break is also the last byte, so the text is exactly one complete line.
        EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
        EXPECT_EQ(result.err.rfind("gestrel-prepare: ", 0), 0u) << result.err;
        EXPECT_NE(result.err.find(test.mentions), std::string::npos) << result.err;
        EXPECT_FALSE(fs::exists(c.out));
    }
}

// Files that would take a reader's memory or time without bound, and bytes no sequence
// holds: each ends the program with one line, at once.
TEST(PrepareTool, HostileFilesGiveOneLine) {
    // Serves as species 1 throughout, and as species 0 in the rows where another file is the bad
    // one.
    const std::string good = ">g\nACGT\n";
    const std::string longName(150, 'n');
    // The NUL rows give std::string a length, because a plain literal would stop at the embedded
    // NUL. The sizes lie beyond the limits in the messages: 1001 for a name of at most 1000
    // characters, and 70000 for a line of at most 65536.
    const struct {
        const char* label;
        // The value gz-cut is a marker and not FASTA text: it makes the loop build a truncated
        // gzip file.
        std::string fasta;               // species-0 FASTA text
        bool sparse = false;             // species 0 is a 2 GB file of zeros instead
        const char* fastaPath = nullptr; // species 0 is this path instead
        std::string params;              // empty: a good parameter file
        // Path passed to --params in place of the case's own file, nullptr: the case's file.
        const char* paramsPath = nullptr;
        std::string map; // empty: no --map
        // Substring looked for in the error. The gzip row gives just its beginning here, and a
        // separate check after the run looks for the words cut short.
        std::string message;
    } cases[] = {
        {"NUL inside a sequence", std::string(">g\nAC\0GT\n", 10), false, nullptr, "", nullptr, "",
         "sp0.fa:2: character 0x00 in column 3 is not a letter"},
        {"NUL in a header", std::string(">g\0h\nACGT\n", 10), false, nullptr, "", nullptr, "",
         "sp0.fa:1: the header holds a NUL byte"},
        {"header without a line break", ">" + std::string(70000, 'h'), false, nullptr, "", nullptr,
         "", "sp0.fa:1: longer than 65536 characters"},
        {"name of 1001 characters", ">" + std::string(1001, 'n') + "\nACGT\n", false, nullptr, "",
         nullptr, "", "sp0.fa:1: the sequence name is longer than 1000 characters"},
        {"long name echoed to 100 bytes", ">" + longName + "\nA\n>" + longName + "\nA\n", false,
         nullptr, "", nullptr, "",
         "sp0.fa:3: sequence name " + longName.substr(0, 100) + "... appears twice"},
        {"a 2 GB sparse file", "", true, nullptr, "", nullptr, "",
         "sp0.fa:1: character 0x00 in column 1"},
        {"/dev/zero as FASTA", "", false, "/dev/zero", "", nullptr, "",
         "cannot read FASTA file /dev/zero: it is a device, not a file"},
        {"/dev/zero as parameter file", good, false, nullptr, "", "/dev/zero", "",
         "cannot read parameter file /dev/zero: it is a device, not a file"},
        {"parameter file without line breaks", good, false, nullptr, std::string(70000, '0'),
         nullptr, "", "params.txt:1: longer than 65536 characters"},
        {"map line without a line break", good, false, nullptr, "", nullptr,
         std::string(70000, 'm'), "map.txt:1: longer than 65536 characters"},
        {"gzip file cut short", "gz-cut", false, nullptr, "", nullptr, "",
         "cannot read " /* path */},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        Case c("hostile");
        if (!test.params.empty()) writeFile(c.params, test.params);
        fs::path first = c.folder / "sp0.fa";
        if (test.sparse) {
            writeFile(first, "");
            // Growing an empty file fills it with zeros, which a file system with sparse files
            // does without storing them. The conversion comes before the shift because 2 << 30
            // does not fit a 32-bit int.
            fs::resize_file(first, std::uintmax_t(2) << 30);
        } else if (test.fasta == "gz-cut") {
            // The first half of a compressed file.
            const std::string text = ">g\n" + std::string(100000, 'A') + "\n";
            // gzclose writes what is still buffered and the trailer, so the file must be closed
            // before it is read back. The first half of its bytes begins like a proper gzip file
            // but breaks off before the stream ends.
            gzFile out = gzopen((c.folder / "whole.gz").c_str(), "wb");
            gzwrite(out, text.data(), unsigned(text.size()));
            gzclose(out);
            const std::string whole = readWholeFile(c.folder / "whole.gz");
            first = c.file("sp0.fa.gz", whole.substr(0, whole.size() / 2));
        } else if (test.fastaPath) {
            first = test.fastaPath;
        } else {
            writeFile(first, test.fasta);
        }
        const fs::path second = c.file("sp1.fa", good);
        std::string arguments = "--out " + quoted(c.out) + " --params " +
                                quoted(test.paramsPath ? fs::path(test.paramsPath) : c.params);
        if (!test.map.empty()) arguments += " --map " + quoted(c.file("map.txt", test.map));
        const ToolResult result =
            runTool(GESTREL_PREPARE_BINARY, arguments + " " + quoted(first) + " " + quoted(second));
        EXPECT_EQ(result.status, 1);
        // A line of 70000 characters must not be echoed back, hence one line here and the limit on
        // its size below. The failure text is cut to 300 bytes so that a broken run does not fill
        // the log.
        EXPECT_EQ(splitLines(result.err).size(), 1u) << result.err.substr(0, 300);
        EXPECT_NE(result.err.find(test.message), std::string::npos) << result.err.substr(0, 300);
        EXPECT_LT(result.err.size(), 400u);
        EXPECT_FALSE(fs::exists(c.out));
        if (test.fasta == "gz-cut") {
            EXPECT_NE(result.err.find("cut short"), std::string::npos) << result.err;
        }
        // Removes the 2 GB file before the next row. The path is spelled out because first may be
        // /dev/zero, and remove returns false without an error where sp0.fa was not made, as in
        // the gzip row.
        fs::remove(c.folder / "sp0.fa");
    }
}

// Puts four forms of input through one successful run, then repeats the run without --strip-gaps
// to show that the gaps are what gets refused.
TEST(PrepareTool, ReadsCompressedMarkedAlignedAndPipedInput) {
    Case c("inputForms");
    // A gzip-compressed file, named as such.
    const std::string text = ">g first\nACGT\nTTAA\n>h\nCCCC\n";
    // Both extensions have to go to give the label scer, just as spar.fasta has to lose its one.
    const fs::path first = c.folder / "scer.fa.gz";
    gzFile out = gzopen(first.c_str(), "wb");
    // gzwrite takes an unsigned length, hence the conversion. The file must be closed before the
    // run, since gzclose completes it.
    gzwrite(out, text.data(), unsigned(text.size()));
    gzclose(out);
    // A byte-order mark and alignment gaps.
    const fs::path second = c.file("spar.fasta", "\xEF\xBB\xBF>g\nA-CG.T\n>h\n--CC\n");
    // The parameter file through a pipe.
    const ToolResult result = runTool("/bin/sh", "-c \"cat " + quoted(c.params) +
                                                     " | '" GESTREL_PREPARE_BINARY "' --out " +
                                                     quoted(c.out) + " --params - --strip-gaps " +
                                                     quoted(first) + " " + quoted(second) + "\"");
    ASSERT_EQ(result.status, 0) << result.err;
    // A-CG.T becomes ACGT and --CC becomes CC, so both - and . count as gaps. That g was matched
    // at all shows that the byte-order mark before its header was skipped.
    EXPECT_EQ(c.written("sequences.txt"), ">g\nACGTTTAA\nACGT\n>h\nCCCC\nCC\n$$$\n");
    // Standard input has no file name to take over, so the copy is called params.txt.
    EXPECT_EQ(splitLines(c.written("control.txt"))[2], "params.txt");
    EXPECT_EQ(c.written("params.txt"), twoSpeciesParameters());
    // The species are labelled by their files' names less the extensions.
    EXPECT_EQ(splitLines(c.written("names.txt"))[1], "#species\tscer\tspar");

    // Without --strip-gaps the gap is refused, saying why.
    fs::remove_all(c.out);
    // The first run's folder was removed just before, because a filled output folder is an error
    // of its own and would hide this one. Column 2 is the first gap in A-CG.T.
    const ToolResult refused = c.prepare(quoted(first) + " " + quoted(second));
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("spar.fasta:2: character '-' in column 2"), std::string::npos)
        << refused.err;
}

// A named pipe (as from a shell's process substitution) is read as a file is.
TEST(PrepareTool, ReadsAFastaFileFromANamedPipe) {
    const Case c("fifo");
    const fs::path first = c.file("sp0.fa", ">g\nACGT\n");
    c.file("sp1.txt", ">g\nTTTT\n");
    // Opening a named pipe waits until both ends are there, so the writer runs in the background;
    // in the foreground cat would wait for a reader not yet started. The relative name run is the
    // same folder as c.out, which is why written() finds the result.
    const ToolResult result = runTool(
        "/bin/sh", "-c \"cd " + quoted(c.folder) +
                       " && mkfifo sp1.fa && (cat sp1.txt > sp1.fa &) && '" GESTREL_PREPARE_BINARY
                       "' --out run --params params.txt sp0.fa sp1.fa\"");
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(c.written("sequences.txt"), ">g\nACGT\nTTTT\n$$$\n");
}

// gestrel reads the rows as they are; one that does not sum to 1 is worth a warning.
TEST(PrepareTool, WarnsOfParameterRowsThatDoNotSumToOne) {
    Case c("rowSums");
    std::string params = twoSpeciesParameters();
    // Starts after the first line break, at row 2, and replaces the 35 characters of its four
    // numbers by as many, so the line break and the later rows stay in place.
    params.replace(params.find('\n') + 1, 35, "0.250000 0.250000 0.250000 0.150000");
    // rfind picks the last uniform row, which is also the last row of the file; it now sums to
    // 1.0004.
    params.replace(params.rfind("0.250000 0.250000 0.250000 0.250000"), 35,
                   "0.250000 0.250000 0.250000 0.250400");
    writeFile(c.params, params);
    const ToolResult result = c.prepare(quoted(c.file("sp0.fa", ">g\nACGT\n")) + " " +
                                        quoted(c.file("sp1.fa", ">g\nACGT\n")));
    ASSERT_EQ(result.status, 0) << result.err;
    // Row 2 is off by 0.1; the last row's 0.0004 is within the tolerance.
    EXPECT_EQ(reportOf(result),
              (std::vector<std::string>{c.params.string() +
                                            ": row 2 (numbers 5 to 8) sums to 0.900000, not 1; "
                                            "gestrel reads it as it is",
                                        "kept 1 of 1 genes"}));
    // The file is copied unchanged: the row is reported but not scaled.
    EXPECT_EQ(c.written("params.txt"), params);
}

TEST(PrepareTool, NeverReplacesTheCurrentFolderOrALink) {
    const Case c("outPlaces");
    const fs::path first = c.file("sp0.fa", ">g\nACGT\n");
    const fs::path second = c.file("sp1.fa", ">g\nACGT\n");
    // Serves first as the current folder, which has to survive the refused runs, and at the end as
    // an acceptable output folder.
    const fs::path empty = c.folder / "empty";
    fs::create_directory(empty);
    fs::create_directory_symlink(empty, c.folder / "link");
    // These paths have to hold from another folder too, since the commands below change folder
    // before the program starts.
    const std::string inputs =
        " --params " + quoted(c.params) + " " + quoted(first) + " " + quoted(second);
    // The rows reach the current folder by relative path, by name, from above and through a link;
    // a slash after the link must not hide that it is one.
    const struct {
        const char* label;
        std::string out; // --out, given in the folder `empty`
        const char* message;
    } cases[] = {
        {"dot", ".", "give a new folder, not the current one"},
        {"dot slash", "./", "give a new folder, not the current one"},
        {"the current folder by name", empty.string(), "is the current folder"},
        {"the folder above", "..", "give a new folder, not the current one"},
        {"a folder holding the current one", c.folder.string(), "holds it"},
        {"a link to an empty folder", (c.folder / "link").string(), "is a symbolic link"},
        {"a link with a slash", (c.folder / "link").string() + "/", "is a symbolic link"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        const ToolResult result = runTool(
            "/bin/sh", "-c \"cd " + quoted(empty) + " && '" GESTREL_PREPARE_BINARY "' --out " +
                           quoted(fs::path(test.out)) + inputs + "\"");
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(splitLines(result.err).size(), 1u) << result.err;
        EXPECT_NE(result.err.find(test.message), std::string::npos) << result.err;
        // This table shares one Case between its rows, so a refusal has to leave the folder, its
        // emptiness and the link as they were for the next row.
        EXPECT_TRUE(fs::is_directory(empty));
        EXPECT_TRUE(fs::is_empty(empty));
        EXPECT_TRUE(fs::is_symlink(c.folder / "link"));
    }
    // An empty folder elsewhere is still replaced, in one step.
    const ToolResult placed =
        runTool("/bin/sh", "-c \"cd " + quoted(c.folder) +
                               " && '" GESTREL_PREPARE_BINARY "' --out empty" + inputs + "\"");
    // Started from the folder above, where empty is no longer the current folder, so the place
    // refused before is now accepted.
    ASSERT_EQ(placed.status, 0) << placed.err;
    EXPECT_TRUE(fs::exists(empty / "control.txt"));
}

TEST(PrepareTool, RefusesAnOutputFolderInUseAndOddParameterNames) {
    const Case c("outInUse");
    const fs::path first = c.file("sp0.fa", ">g\nACGT\n");
    const fs::path second = c.file("sp1.fa", ">g\nACGT\n");
    fs::create_directory(c.out);
    // One file is enough to make the folder count as in use. Its text is compared after the run to
    // show that it was left alone.
    writeFile(c.out / "old.txt", "keep me");
    ToolResult result = c.prepare(quoted(first) + " " + quoted(second));
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("not empty"), std::string::npos) << result.err;
    EXPECT_EQ(readWholeFile(c.out / "old.txt"), "keep me");

    // control.txt is a name the program writes itself, and the other name holds a space. The
    // numbers inside are valid, so the name is the one reason left for refusal.
    for (const char* name : {"control.txt", "my params.txt"}) {
        SCOPED_TRACE(name);
        const fs::path params = c.file(name, twoSpeciesParameters());
        // Uses another output folder, because c.out still holds old.txt and would be refused for
        // that.
        result = runTool(GESTREL_PREPARE_BINARY, "--out " + quoted(c.folder / "other") +
                                                     " --params " + quoted(params) + " " +
                                                     quoted(first) + " " + quoted(second));
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(splitLines(result.err).size(), 1u) << result.err;
        EXPECT_FALSE(fs::exists(c.folder / "other"));
    }
}

// Help needs neither --out, --params nor input files. It goes to standard output, unlike reports
// and errors, which go to standard error.
TEST(PrepareTool, HelpPrintsUsageAndSucceeds) {
    const ToolResult result = runTool(GESTREL_PREPARE_BINARY, "--help");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out.rfind("Usage: gestrel-prepare", 0), 0u);
    for (const char* option :
         {"--map", "--trim-to", "--trim-from-start", "--uppercase", "--rename"})
        EXPECT_NE(result.out.find(option), std::string::npos) << option;
}

} // namespace
