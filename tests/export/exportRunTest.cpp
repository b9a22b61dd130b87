// gestrel-export as a user runs it: on the bundled example's locked results, on
// damaged files, and over folders that exist already.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "exportResults.h"
#include "exportRun.h"

namespace fs = std::filesystem;

namespace {

// Takes the entries of the folder itself, subfolders and dot files included, without descending. A
// missing folder makes directory_iterator throw, which gtest reports as a failure of the running
// test.
std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// Joins the lines under a header into one sequence, so the tests can index by position whatever
// the line width of the file. The key is the whole header after '>'. Two headers of the same name
// would run together under one key, which the count of sequences in the BED test would show.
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
    // The assertion stops the test here with the program's own message; the checks below would
    // otherwise read files that were not written.
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    // With 5 records and 4 species there is one motif per record and species: 5 * 4 = 20.
    EXPECT_EQ(result.out, "5 records, 20 motifs written to " + out.string() + "\n");

    // Six files of fixed name, then a .jaspar and a .svg for each of the 20 motifs, 46 names in
    // all. Comparing whole sets catches an unexpected extra file as well as a missing one.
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

// Checks three outputs against each other: a BED row must have its row in the table, and the bases
// it spans in sequences.fa must spell the word the table gives. An error of one base in either
// file's coordinates shows up as a wrong word.
TEST(ExportRun, EveryBedSiteReadsItsWordInTheSequences) {
    const fs::path scratch = scratchFolder("bedSites");
    const fs::path out = scratch / "out";
    ASSERT_EQ(runExport(quoted(exampleResults().string()) + " " + quoted(out.string()) +
                            " --sequences " + quoted((exampleFolder() / "seqs.txt").string()),
                        scratch)
                  .status,
              0);
    const std::map<std::string, std::string> sequences = fastaOf(fileText(out / "sequences.fa"));
    // 11 genes, g000 to g010, in 4 species give 44 sequences, keyed "gene|species" as in the first
    // BED column.
    EXPECT_EQ(sequences.size(), 44u);
    const std::vector<std::string> bed = linesOfText(fileText(out / "sites.bed"));
    const std::vector<std::string> sites = linesOfText(fileText(out / "sites.tsv"));
    // The table has a header row and the BED file has none. Equal counts after that also mean that
    // no site of the table was dropped from the BED file.
    ASSERT_EQ(sites.size(), bed.size() + 1);
    // The table's sites by BED reference, 0-based start and record.
    std::map<std::tuple<std::string, long, std::string>, std::vector<std::string>> byPlace;
    for (std::size_t i = 1; i < sites.size(); ++i) {
        const std::vector<std::string> t = fieldsOf(sites[i]);
        ASSERT_EQ(t.size(), 10u);
        // The table counts from 1 and BED from 0, so one is taken off the start. The record
        // belongs in the key because sites of different records may begin at the same place.
        // std::stol would throw on "na", so this relies on the run above having been given the
        // sequences.
        byPlace[{t[2] + "|" + t[3], std::stol(t[4]) - 1, t[0]}] = t;
    }
    int reverse = 0;
    // Starts as an empty name and 0, which sorts before any real reference, so the first row
    // passes the order check.
    std::pair<std::string, long> previous;
    for (std::size_t i = 0; i < bed.size(); ++i) {
        SCOPED_TRACE(bed[i]);
        const std::vector<std::string> b = fieldsOf(bed[i]);
        ASSERT_EQ(b.size(), 6u);
        // Sorted by reference, then start.
        const std::pair<std::string, long> place{b[0], std::stol(b[1])};
        // Pairs compare the name first and then the start as a number, so 90 comes before 100,
        // which a comparison of text would reverse. Equal places are allowed, since two records
        // can report the same one.
        EXPECT_LE(previous, place);
        previous = place;
        // One name per motif: the record and the reference species' consensus.
        const std::string label = b[3].substr(0, b[3].find('_'));
        // Asserting the count first turns a BED row without a table row into a readable failure
        // instead of an exception from at().
        ASSERT_EQ(byPlace.count({b[0], place.second, label}), 1u);
        const std::vector<std::string>& t = byPlace.at({b[0], place.second, label});
        // The ends agree without a shift: a 7-base site at 101 to 107 in the table, end included,
        // is 100 to 107 in BED, end excluded.
        EXPECT_EQ(b[2], t[5]);
        EXPECT_EQ(b[5], t[6]);
        // BED ranges leave out their end, so the length is end minus start: 107 - 100 = 7 bases.
        const std::string window =
            sequences.at(b[0]).substr(std::stoul(b[1]), std::stoul(b[2]) - std::stoul(b[1]));
        // The table gives the word as read on the site's own strand, while sequences.fa holds the
        // forward strand. For a '-' site the window ACGCTCT has to be turned into AGAGCGT before
        // the two can match.
        EXPECT_EQ(b[5] == "-" ? reverseComplementOf(window) : window, t[7]);
        reverse += b[5] == "-";
    }
    // Guards the test itself: with few or no reverse sites, the reverse-complement branch above
    // would pass almost unexercised.
    EXPECT_GT(reverse, 50);
}

// Exports the same results twice, to "a" with sequences and to "b" without, and derives what "b"
// should hold from "a". A reverse-strand site can be placed only when the sequences are known; a
// forward one does not need them.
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
    // The loop reads both tables by the same index, so unequal lengths have to end the test here.
    ASSERT_EQ(placed.size(), unplaced.size());
    std::string forwardBed;
    // Starts at 1 to pass over the header row.
    for (std::size_t i = 1; i < placed.size(); ++i) {
        const std::vector<std::string> fields = fieldsOf(placed[i]);
        if (fields[6] == "+") {
            // A forward site must be the same text in both tables, not merely the same fields.
            EXPECT_EQ(unplaced[i], placed[i]);
        } else {
            std::vector<std::string> expected = fields;
            // Only start and end become "na"; word, strand and the other columns must still agree,
            // so a reverse site keeps its row in the table.
            expected[4] = expected[5] = "na";
            EXPECT_EQ(fieldsOf(unplaced[i]), expected);
        }
    }
    for (const std::string& line : linesOfText(fileText(scratch / "a" / "sites.bed")))
        if (line.back() == '+') forwardBed += line + "\n";
    // BED has no way to write an unknown start, so the reverse sites are missing from this file
    // altogether. The remaining rows must keep the order they have in "a".
    EXPECT_EQ(fileText(scratch / "b" / "sites.bed"), forwardBed);
    EXPECT_FALSE(fs::exists(scratch / "b" / "sequences.fa"));
}

TEST(ExportRun, OutputGoesBesideTheResultsByDefault) {
    const fs::path scratch = scratchFolder("defaultFolder");
    // The results are copied to the scratch folder first because the default output goes next to
    // them, and the locked example must not gain a folder.
    fs::copy_file(exampleResults(), scratch / "run_MotifFound.txt");
    const ProgramResult result =
        runExport(quoted((scratch / "run_MotifFound.txt").string()), scratch);
    ASSERT_EQ(result.status, 0) << result.err;
    // The default name is the results file's name without its extension, plus "_export":
    // run_MotifFound.txt gives run_MotifFound_export.
    EXPECT_TRUE(fs::exists(scratch / "run_MotifFound_export" / "report.html"));
}

// Changes one line of good results per case, so the reported place can come only from that line.
// The message must name the file, the line and the record.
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
        // linesOfText yields the lines without their breaks, so a break is put back after each
        // one. The index counts from 0 and the case's line from 1.
        for (std::size_t i = 0; i < lines.size(); ++i)
            text += (int(i) + 1 == c.line ? c.text : lines[i]) + "\n";
        writeText(scratch / "damaged.txt", text);
        const ProgramResult result = runExport(quoted((scratch / "damaged.txt").string()) + " " +
                                                   quoted((scratch / "out").string()),
                                               scratch);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        // rfind with position 0 can match only at the very start, which makes this a "starts with"
        // check.
        EXPECT_EQ(result.err.rfind("gestrel-export: " + (scratch / "damaged.txt").string(), 0), 0u)
            << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        // Neither the output folder nor a temporary one may remain after the failure. This also
        // leaves the next case with a clean start.
        EXPECT_EQ(namesIn(scratch), (std::set<std::string>{"damaged.txt"}));
    }
}

TEST(ExportRun, AFileSizeLimitIsAWriteErrorThatLeavesNothing) {
    const fs::path scratch = scratchFolder("sizeLimit");
    // 20 kB: the report of the example is larger.
    const ProgramResult result =
        runCommand("ulimit -f 20; " + quoted(GESTREL_EXPORT_BINARY) + " " +
                       quoted(exampleResults().string()) + " " + quoted((scratch / "out").string()),
                   scratch);
    // Crossing the limit raises SIGXFSZ, which by default ends a process. An exit status of 1 with
    // the system's message thus requires the program to outlive the signal and see the write fail.
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("File too large"), std::string::npos) << result.err;
    // The files that did fit under the limit must be gone too, along with the folder that held
    // them.
    EXPECT_EQ(namesIn(scratch), (std::set<std::string>{})) << result.err;
}

TEST(ExportRun, SequencesOfAnotherRunAreRefused) {
    const fs::path scratch = scratchFolder("otherSequences");
    // The same genes, but species 0 of g000 reversed: the reported words are not there.
    std::string sequences = fileText(exampleFolder() / "seqs.txt");
    // The sequence of g000 in species 0 is the second line of the file. The range ends before the
    // line break, so the reversal keeps the break in place.
    const std::size_t first = sequences.find('\n') + 1;
    const std::size_t end = sequences.find('\n', first);
    std::string g000 = sequences.substr(first, end - first);
    std::reverse(g000.begin(), g000.end());
    // Reversing keeps the length and the base counts, so only comparing the reported words with
    // the sequence can reveal the mismatch.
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

// The rule tested is that a folder may be replaced only if what it holds came from an earlier
// export. The steps share one scratch folder, so the lists of names below grow from step to step.
TEST(ExportRun, ReplacesAnEarlierExportButNoOtherFolder) {
    const fs::path scratch = scratchFolder("replace");
    const std::string results = quoted(exampleResults().string());
    fs::create_directories(scratch / "mine");
    writeText(scratch / "mine" / "notes.txt", "keep me\n");
    const ProgramResult refused =
        runExport(results + " " + quoted((scratch / "mine").string()), scratch);
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("holds notes.txt, which gestrel-export did not write"),
              std::string::npos)
        << refused.err;
    EXPECT_EQ(namesIn(scratch / "mine"), (std::set<std::string>{"notes.txt"}));
    // The refusal must not leave a half-made output beside the folder either.
    EXPECT_EQ(namesIn(scratch), (std::set<std::string>{"mine"}));

    // An earlier export is replaced, even with some of its files gone.
    const fs::path out = scratch / "out";
    ASSERT_EQ(runExport(results + " " + quoted(out.string()), scratch).status, 0);
    const std::set<std::string> written = namesIn(out);
    // A listed file that is gone must not make the folder look foreign. The next run has to accept
    // it and bring the file back.
    fs::remove(out / "motif0_s0.svg");
    ASSERT_EQ(runExport(results + " " + quoted(out.string()), scratch).status, 0);
    EXPECT_EQ(namesIn(out), written);
    EXPECT_EQ(namesIn(scratch), (std::set<std::string>{"mine", "out"}));

    // A file or folder added to it is never deleted: the export refuses.
    for (const char* added : {"stale.txt", "notes"}) {
        SCOPED_TRACE(added);
        if (std::string(added) == "notes")
            fs::create_directory(out / added);
        else
            writeText(out / added, "from before\n");
        const ProgramResult kept = runExport(results + " " + quoted(out.string()), scratch);
        EXPECT_EQ(kept.status, 1);
        // The refusal is a single line that names the added entry, so the user can see what to
        // move away.
        EXPECT_EQ(std::count(kept.err.begin(), kept.err.end(), '\n'), 1) << kept.err;
        EXPECT_NE(kept.err.find(std::string("holds ") + added), std::string::npos) << kept.err;
        EXPECT_TRUE(fs::exists(out / added));
        // The earlier export must still be there: the check for foreign entries has to come before
        // anything is removed.
        EXPECT_TRUE(fs::exists(out / "report.html"));
        EXPECT_EQ(namesIn(scratch), (std::set<std::string>{"mine", "out"}));
        // Removes the file or the empty folder, so that the next pass is refused for its own entry
        // and not for this one.
        fs::remove(out / added);
    }

    // A manifest that names a file outside its folder removes nothing there.
    fs::create_directories(scratch / "crafted");
    writeText(scratch / "victim.txt", "keep me\n");
    // The manifest alone makes this folder count as an earlier export, so the run succeeds. Its
    // entries lead out of the folder, one by a relative path and one by an absolute path, and must
    // not be followed when old files are cleared.
    writeText(scratch / "crafted" / ".gestrel-export",
              "Written by gestrel-export\nfiles:\n../victim.txt\n/etc/hostname\n");
    ASSERT_EQ(runExport(results + " " + quoted((scratch / "crafted").string()), scratch).status, 0);
    EXPECT_EQ(fileText(scratch / "victim.txt"), "keep me\n");
    EXPECT_TRUE(fs::exists(scratch / "crafted" / "report.html"));
}

// Results that parse but contain no site end in status 1 and one line, not in an export with empty
// files.
TEST(ExportRun, ResultsWithoutAnInstanceAreAnError) {
    const fs::path scratch = scratchFolder("noRecords");
    // A record whose every gene line is na in every species.
    std::string empty = ">motif0\t-1.0e+01\t3\nACG\tACT\t\n";
    // The record has width 3 and two species, so it needs 3 profile lines of 2 * 4 = 8 numbers.
    // Each gene line has a name and then a word and a position per species, here all "na".
    for (int j = 0; j < 3; ++j)
        empty += "0.250 0.250 0.250 0.250 \t0.250 0.250 0.250 0.250 \t\n";
    empty += "g1\tna\tna\tna\tna\t\ng2\tna\tna\tna\tna\t\n";
    std::string second = empty;
    // Both names have 6 characters, so the replacement changes nothing but the record's name, and
    // the two records are numbered 0 and 1.
    second.replace(second.find("motif0"), 6, "motif1");
    const struct {
        const char* what;
        std::string text;
        const char* message;
    } cases[] = {
        {"an empty file", "", "holds no motif record: the run found nothing to report"},
        {"blank lines only", "\n\n", "holds no motif record"},
        {"records without an instance", empty + second,
         "none of its 2 records has an instance in any gene"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeText(scratch / "empty_MotifFound.txt", c.text);
        const ProgramResult result = runExport(quoted((scratch / "empty_MotifFound.txt").string()) +
                                                   " " + quoted((scratch / "out").string()),
                                               scratch);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        // The results file itself stays, and no output folder appears beside it.
        EXPECT_EQ(namesIn(scratch), (std::set<std::string>{"empty_MotifFound.txt"}));
    }
}

// Files that would overflow a position, take memory or time without bound, or were cut
// short: one line each, naming the file, and nothing written.
TEST(ExportRun, HostileInputsGiveOneLine) {
    const fs::path scratch = scratchFolder("hostile");
    const std::string text = fileText(exampleResults());
    const std::string line10 = "g000\tAGAGCGT\t-163\tGGAGCGT\t-163\tAACGCGT\t-170\tAACGCTT\t-80\t";
    // The replacements below depend on this exact text. If it were not found, replace() would
    // throw on npos and hide the real reason.
    ASSERT_NE(text.find(line10), std::string::npos);
    // Works on a copy, so a case starts from the intact results and differs from them in this one
    // line.
    auto withLine10 = [&](const std::string& replacement) {
        std::string changed = text;
        changed.replace(changed.find(line10), line10.size(), replacement);
        return changed;
    };
    // Three species' parameter file for these four-species results.
    std::string threeSpecies;
    // One number per line, 148 in all, which is the count for 3 species; 4 species need 220. The
    // file is well formed, so only comparing it with the results can reject it.
    for (int i = 0; i < 148; ++i)
        threeSpecies += "0.25\n";
    writeText(scratch / "three.txt", threeSpecies);
    const struct {
        // The positions test two different checks. 2147483647 and -2147483648 fit a 32-bit int and
        // fall to the limit of 100000 bases, which has to come before any arithmetic: negating the
        // second one would overflow. -99999999999 does not fit and is refused while the number is
        // read.
        const char* what;
        std::string results; // text of the results file; empty: the example
        std::string options;
        // Where the text is cut between gene lines, only the file name is expected. That cut
        // leaves a final line break, so the loss has to be noticed from the missing genes and not
        // from a broken line.
        std::string message;
    } cases[] = {
        {"cut inside a line", text.substr(0, text.find(line10) + 20), "",
         "damaged.txt:10: the file ends inside line 10 (no line break after it): it is cut short"},
        {"cut between gene lines of the last record", text.substr(0, text.rfind("g00")), "",
         "damaged.txt:"},
        {"a position of 2^31 - 1",
         withLine10("g000\tAGAGCGT\t2147483647\tGGAGCGT\t-163\tAACGCGT\t-170\tAACGCTT\t-80\t"), "",
         "damaged.txt:10: record 0: gene g000, species 0: the position 2147483647 lies beyond "
         "gestrel's sequences of at most 100000 bases"},
        {"a position of -2^31",
         withLine10("g000\tAGAGCGT\t-2147483648\tGGAGCGT\t-163\tAACGCGT\t-170\tAACGCTT\t-80\t"), "",
         "damaged.txt:10: record 0: gene g000, species 0: the position -2147483648 lies"},
        {"a position beyond an int",
         withLine10("g000\tAGAGCGT\t-99999999999\tGGAGCGT\t-163\tAACGCGT\t-170\tAACGCTT\t-80\t"),
         "", "the position \"-99999999999\" is not a nonzero whole number"},
        {"a line of 2 MB", std::string(2 << 20, 'x') + "\n", "",
         "damaged.txt:1: the line is longer than 1048576 bytes"},
        {"/dev/zero as results", "", "/dev/zero", "cannot read /dev/zero: it is a device"},
        {"/dev/zero as sequences", text, "--sequences /dev/zero",
         "cannot read /dev/zero: it is a device"},
        {"a parameter file of another species count", text,
         "--params " + quoted((scratch / "three.txt").string()),
         "three.txt: holds 148 numbers, the parameter file of 3 species; the results have 4 "
         "species, whose tree needs 220"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the file of the previous case, so the device case runs without it. On the first
        // pass there is nothing to remove, which is not an error.
        fs::remove(scratch / "damaged.txt");
        std::string arguments;
        // Options of just "/dev/zero" mark the case where the device takes the place of the
        // results file. "--sequences /dev/zero" is not equal to it and goes through the other
        // branch with good results.
        if (c.options == "/dev/zero") {
            arguments = "/dev/zero";
        } else {
            writeText(scratch / "damaged.txt", c.results);
            arguments = quoted((scratch / "damaged.txt").string()) + " " + c.options;
        }
        const ProgramResult result =
            runExport(arguments + " " + quoted((scratch / "out").string()), scratch);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        // The message must not repeat the input: the 2 MB line has 2 << 20 = 2097152 characters,
        // twice the accepted length.
        EXPECT_LT(result.err.size(), 500u);
        EXPECT_FALSE(fs::exists(scratch / "out"));
    }
}

// A results file through a named pipe is read as a file is.
TEST(ExportRun, ReadsResultsFromANamedPipe) {
    // Opening a pipe for writing blocks until a reader opens it, so cat runs in the background
    // inside its own parentheses while the chain goes on to the program. A pipe cannot be rewound,
    // so the program has to manage with a single pass over it.
    const fs::path scratch = scratchFolder("fifo");
    const ProgramResult result =
        runCommand("cd " + quoted(scratch.string()) + " && mkfifo results.txt && (cat " +
                       quoted(exampleResults().string()) + " > results.txt &) && " +
                       quoted(GESTREL_EXPORT_BINARY) + " results.txt out",
                   scratch);
    ASSERT_EQ(result.status, 0) << result.err;
    // The message shows the output folder as it was typed, here relative to the folder the shell
    // changed to.
    EXPECT_EQ(result.out, "5 records, 20 motifs written to out\n");
    EXPECT_TRUE(fs::exists(scratch / "out" / "motifs.meme"));
}

// The run's folder as gestrel left it: the results find their sequence and parameter
// files through the control file, and the names through names.txt.
TEST(ExportRun, FindsTheRunsFilesBesideTheResults) {
    // One run folder is changed step by step: complete, without sequences, with wrong sequences,
    // then with names. The order matters, because each step starts from the files the one before
    // it left.
    const fs::path scratch = scratchFolder("runFolder");
    const fs::path run = scratch / "run";
    fs::create_directories(run);
    for (const char* name : {"control.txt", "seqs.txt", "params.txt"})
        fs::copy_file(exampleFolder() / name, run / name);
    fs::copy_file(exampleResults(), run / exampleResults().filename());
    const std::string results = quoted((run / exampleResults().filename()).string());

    const ProgramResult found =
        runExport(results + " " + quoted((scratch / "out").string()), scratch);
    ASSERT_EQ(found.status, 0) << found.err;
    // The whole text is compared, since files the user did not name are being used and the message
    // has to say which. It goes to the error stream although the run succeeds.
    EXPECT_EQ(found.err, "gestrel-export: using the sequences of " + (run / "seqs.txt").string() +
                             " and the parameters of " + (run / "params.txt").string() +
                             ", named by " + (run / "control.txt").string() + "\n");
    // Every site, the reverse-strand ones too, and the run's background.
    const fs::path given = scratch / "given";
    // The same files named on the command line give the reference output; what the program found
    // by itself must produce identical bytes.
    ASSERT_EQ(runExport(quoted(exampleResults().string()) + " " + quoted(given.string()) +
                            " --sequences " + quoted((exampleFolder() / "seqs.txt").string()) +
                            " --params " + quoted((exampleFolder() / "params.txt").string()),
                        scratch)
                  .status,
              0);
    for (const char* name : {"sites.bed", "sites.tsv", "motifs.meme", "sequences.fa"})
        EXPECT_EQ(fileText(scratch / "out" / name), fileText(given / name)) << name;

    // Without them it says what is left out, and why.
    fs::remove(run / "seqs.txt");
    const ProgramResult missing =
        runExport(results + " " + quoted((scratch / "out2").string()), scratch);
    // A missing sequence file is not an error: the export goes on and reports how many sites lose
    // their start.
    ASSERT_EQ(missing.status, 0) << missing.err;
    EXPECT_NE(missing.err.find("no sequence file (" + (run / "control.txt").string() + " names " +
                               (run / "seqs.txt").string() +
                               ", which is not there): 105 reverse-strand sites have no start"),
              std::string::npos)
        << missing.err;

    // Another run's sequences beside the results are an error, not a quiet export.
    std::string other = fileText(exampleFolder() / "seqs.txt");
    const std::size_t first = other.find('\n') + 1;
    // Reverses the first sequence in place, leaving its line break alone. Both ends are computed
    // before the reversal begins.
    std::reverse(other.begin() + long(first), other.begin() + long(other.find('\n', first)));
    writeText(run / "seqs.txt", other);
    const ProgramResult wrong =
        runExport(results + " " + quoted((scratch / "out3").string()), scratch);
    EXPECT_EQ(wrong.status, 1);
    // The user did not choose this file, so the error must also say that the control file led to
    // it.
    EXPECT_NE(wrong.err.find("named by " + (run / "control.txt").string()), std::string::npos)
        << wrong.err;
    EXPECT_FALSE(fs::exists(scratch / "out3"));

    // The original names of a names.txt, and the species labels.
    fs::copy_file(exampleFolder() / "seqs.txt", run / "seqs.txt",
                  fs::copy_options::overwrite_existing);
    std::string names = "# gene name in sequences.txt, then its sequence name in each species "
                        "file\n#species\tscer\tspar\tsmik\tsbay\n";
    for (int g = 0; g <= 10; ++g) {
        // "g%03d" gives 4 characters for 0 to 10, so 8 bytes hold the name and its terminator.
        char gene[8];
        std::snprintf(gene, sizeof gene, "g%03d", g);
        // Two of the four names are awkward on purpose: the third species' begins with '=' and the
        // fourth's contains '|'. The checks below look at how the table, the BED file and the
        // FASTA file write them.
        names += std::string(gene) + "\tY" + gene + "\tspar_" + gene + "\t=smik" + gene +
                 "\tsbay|" + gene + "\n";
    }
    writeText(run / "names.txt", names);
    const ProgramResult named =
        runExport(results + " " + quoted((scratch / "named").string()), scratch);
    ASSERT_EQ(named.status, 0) << named.err;
    EXPECT_NE(named.err.find("original names from " + (run / "names.txt").string()),
              std::string::npos);
    const std::string tsv = fileText(scratch / "named" / "sites.tsv");
    EXPECT_NE(tsv.find("\tscer\tYg000\n"), std::string::npos);
    // A cell that begins with '=' would be taken as a formula by a spreadsheet, so the table puts
    // an apostrophe before it and quotes the field.
    EXPECT_NE(tsv.find("\t\"'=smikg000\"\n"), std::string::npos);
    const std::string bed = fileText(scratch / "named" / "sites.bed");
    EXPECT_NE(bed.find("Yg000|scer\t"), std::string::npos);
    // '|' separates gene and species in a reference name, so one inside a gene's name is written
    // %7C. BED and FASTA have to use the same form, or a site could not be looked up in its
    // sequence.
    EXPECT_NE(bed.find("sbay%7Cg000|sbay\t"), std::string::npos);
    EXPECT_NE(fileText(scratch / "named" / "sequences.fa").find(">sbay%7Cg000|sbay\n"),
              std::string::npos);
    EXPECT_NE(fileText(scratch / "named" / "report.html").find("scer (species 0)"),
              std::string::npos);

    // A names.txt of other genes is not used, and says so.
    writeText(run / "names.txt", "gX\ta\tb\tc\td\n");
    const ProgramResult unfit =
        runExport(results + " " + quoted((scratch / "unfit").string()), scratch);
    ASSERT_EQ(unfit.status, 0) << unfit.err;
    // A names file that lacks a gene of the results is set aside whole, with the first missing
    // gene as the reason, and the export still succeeds.
    EXPECT_NE(unfit.err.find("does not fit the results (it does not list the gene g000"),
              std::string::npos)
        << unfit.err;
}

TEST(ExportRun, CommandLineMistakesAreOneLine) {
    const fs::path scratch = scratchFolder("commandLine");
    const std::string results = quoted(exampleResults().string());
    // The cases cover too few and too many file names, an unknown option, an option without its
    // value, unreadable inputs, and an output folder whose parent does not exist.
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
        // A mistake gives the first line of the usage at most, not the full help text, and shows
        // it on the error stream.
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    }
    // Checked once after all the cases: none may leave a file, and the missing parents of
    // no/such/out must not have been created.
    EXPECT_TRUE(fs::is_empty(scratch));
}

TEST(ExportRun, HelpAndVersion) {
    const fs::path scratch = scratchFolder("help");
    const ProgramResult help = runExport("--help", scratch);
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: gestrel-export RESULTS [OUTDIR]", 0), 0u);
    // The line break is part of the searched text, so rewrapping this paragraph of the help makes
    // the test fail.
    EXPECT_NE(help.out.find("reverse-strand sites have start and\n"), std::string::npos);
    const ProgramResult version = runExport("--version", scratch);
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("gestrel-export ", 0), 0u);
    EXPECT_EQ(std::count(version.out.begin(), version.out.end(), '\n'), 1);
}

} // namespace
