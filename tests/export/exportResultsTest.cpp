// The export's readers: result records, positions, parameter and sequence files.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "childProcess.h"
#include "exportResults.h"
#include "smallRecord.h"

namespace fs = std::filesystem;

namespace {

// Works on its own copy and changes just the first occurrence of from. When from is absent it
// records a test failure and returns the text unchanged, so a damage case whose pattern has
// drifted away from smallRecord is reported here and does not quietly run on the undamaged record.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

TEST(ExportResults, ReadsTheFieldsOfARecord) {
    ResultsFile results;
    InputError error;
    ASSERT_TRUE(parseResults(smallRecord, results, error)) << error.message;
    ASSERT_EQ(results.speciesCount, 2);
    // An ASSERT because the next line takes records[0], which would be undefined on an empty
    // vector.
    ASSERT_EQ(results.records.size(), 1u);
    const ResultRecord& record = results.records[0];
    EXPECT_EQ(record.label, "motif0");
    EXPECT_EQ(record.scoreText, "-1.234500e+01");
    // Compared exactly, without a tolerance: -1.234500e+01 and -12.345 are the same decimal value
    // and so convert to the same double. The file's own spelling is kept beside it in scoreText.
    EXPECT_EQ(record.score, -12.345);
    EXPECT_EQ(record.width, 3);
    EXPECT_EQ(record.consensus, (std::vector<std::string>{"ACG", "ACT"}));
    // Position 1 of species 1, base C: index (j * c + s) * 4 + b.
    EXPECT_EQ(record.profile[(1 * 2 + 1) * 4 + 1], 0.625);
    // Stops the test before genes[1] and genes[2] are read from a shorter vector.
    ASSERT_EQ(record.genes.size(), 3u);
    EXPECT_EQ(record.genes[1].name, "g2");
    EXPECT_EQ(record.genes[1].words, (std::vector<std::string>{"ACG", "na"}));
    // The na leaf of species 1 is stored as position 0. That value is free to mean "no site"
    // because a 0 written in the file is refused, as the "position zero" damage case below checks.
    EXPECT_EQ(record.genes[1].positions, (std::vector<int>{-3, 0}));
    EXPECT_EQ(record.genes[2].line, 8);
}

// The expected counts follow from the words of smallRecord: species 0 has ACG, ACG and AAG, while
// species 1 has ACT in g1 and g3 and na in g2.
TEST(ExportResults, CountsOnlyTheBasesOfTheWordsOfOneSpecies) {
    ResultsFile results;
    InputError error;
    ASSERT_TRUE(parseResults(smallRecord, results, error)) << error.message;
    const InstanceCounts zero = countInstances(results.records[0], 0);
    EXPECT_EQ(zero.sites, 3);
    // The middle letters of ACG, ACG and AAG are C, C and A, so the row in the order A, C, G, T is
    // 1, 2, 0, 0.
    EXPECT_EQ(zero.counts[1], (std::array<int, 4>{1, 2, 0, 0}));
    EXPECT_EQ(zero.freq[1][1], 2.0 / 3.0);
    const InstanceCounts one = countInstances(results.records[0], 1);
    // The na of g2 is not a site, which leaves two of the three genes.
    EXPECT_EQ(one.sites, 2);
    EXPECT_EQ(one.counts[2], (std::array<int, 4>{0, 0, 0, 2}));

    // A masked letter counts as a site but adds no base at its position.
    ResultRecord masked = results.records[0];
    // Masks the middle letter of g1's word, so the three middle letters become n, C and A.
    masked.genes[0].words[0] = "AnG";
    const InstanceCounts counted = countInstances(masked, 0);
    EXPECT_EQ(counted.sites, 3);
    EXPECT_EQ(counted.letters[1], 2);
    // The divisor is the number of readable letters at the position, not the number of sites: one
    // C among two letters gives 0.5, where dividing by the three sites would give 0.333.
    EXPECT_EQ(counted.freq[1][1], 0.5);
}

// A file with nothing but white space is a valid result with no motifs, not a damaged one. Its
// species count stays 0, so code that uses the results has to cope with that value.
TEST(ExportResults, AnEmptyFileHoldsNoRecord) {
    for (const std::string text : {"", "\n\n", " \t\n"}) {
        ResultsFile results;
        InputError error;
        EXPECT_TRUE(parseResults(text, results, error));
        EXPECT_EQ(results.records.size(), 0u);
        EXPECT_EQ(results.speciesCount, 0);
    }
}

TEST(ExportResults, ReadsEveryResultsFileTheProgramWroteInTheTests) {
    int files = 0;
    for (const char* folder : {"conformance", "locked"})
        for (const auto& entry :
             fs::recursive_directory_iterator(fs::path(GESTREL_TESTS_DIR) / folder)) {
            const std::string name = entry.path().filename().string();
            // Takes a file only if its immediate parent folder is called "files" and its name
            // contains one of the two results endings; everything else the recursive walk meets is
            // skipped.
            if (entry.path().parent_path().filename() != "files" ||
                (name.find("_MotifFound.txt") == std::string::npos &&
                 name.find("_Temp.txt") == std::string::npos))
                continue;
            SCOPED_TRACE(entry.path().string());
            const std::string text = fileText(entry.path());
            std::size_t headers = 0;
            // Counts the headers by plain text search, independently of the parser, so a record
            // that parseResults dropped or merged without an error still shows up as a difference.
            for (std::size_t at = text.find(">motif"); at != std::string::npos;
                 at = text.find(">motif", at + 1))
                ++headers;
            ResultsFile results;
            InputError error;
            EXPECT_TRUE(parseResults(text, results, error))
                << "line " << error.line << ": " << error.message;
            EXPECT_EQ(results.records.size(), headers);
            ++files;
        }
    // Keeps the test from passing on nothing: if the folder layout or the file names changed, the
    // loop would find no files and none of the checks above would run.
    EXPECT_GT(files, 10);
}

// Each case makes one change to a good file and expects parseResults to fail with the right line
// and the start of the right message. Records and species are numbered from 0 in the messages,
// profile and gene lines from 1.
TEST(ExportResults, NamesTheLineAndRecordOfEveryDamage) {
    const std::string twoRecords =
        smallRecord +
        replaced(replaced(smallRecord, ">motif0", ">motif1"), "-1.234500e+01", "-2.000000e+01");
    const struct {
        const char* what;
        std::string text;
        int line;
        const char* message; // the start of the message
    } cases[] = {
        {"not a header", "g1\tACG\t2\n", 1, "record 0: expected a header line"},
        {"header without width", replaced(smallRecord, "\t3\n", "\n"), 1,
         "record 0: expected a header line"},
        {"score not a number", replaced(smallRecord, "-1.234500e+01", "high"), 1,
         "record 0: the score \"high\" is not a number"},
        {"width zero", replaced(smallRecord, "\t3\n", "\t0\n"), 1, "record 0: the width \"0\""},
        {"width not whole", replaced(smallRecord, "\t3\n", "\t3.5\n"), 1,
         "record 0: the width \"3.5\""},
        {"one species", replaced(smallRecord, "ACG\tACT\t\n", "ACG\t\n"), 2,
         "record 0: the consensus line must hold one word for each of 2 to 4 species"},
        {"consensus of another width", replaced(smallRecord, "ACG\tACT\t\n", "ACG\tACTT\t\n"), 2,
         "record 0: the consensus of species 1 has 4 letters"},
        {"profile line short", replaced(smallRecord, "0.300 0.500 0.100 0.100 \t", "0.300 \t"), 4,
         "record 0: profile line 2 holds 5 numbers, expected 8"},
        {"profile value not a probability", replaced(smallRecord, "0.300", "1.300"), 4,
         "record 0: profile line 2: \"1.300\" is not a probability"},
        {"profile that the words do not give", replaced(smallRecord, "0.300", "0.301"), 4,
         "record 0: species 0, base A of profile line 2 is 0.301, the words give 0.300"},
        {"too few profile lines", smallRecord.substr(0, smallRecord.find("0.100 0.100 0.700")), 5,
         "record 0: expected 3 profile lines, found 2"},
        {"gene line short", replaced(smallRecord, "g2\tACG\t-3\tna\tna\t", "g2\tACG\t-3\tna\t"), 7,
         "record 0: a gene line must hold a name and a word and a position"},
        {"word of another width", replaced(smallRecord, "g2\tACG\t-3", "g2\tACGT\t-3"), 7,
         "record 0: gene g2, species 0: the word ACGT has 4 letters"},
        {"na word with a position", replaced(smallRecord, "na\tna", "na\t5"), 7,
         "record 0: gene g2, species 1: a leaf without a word (na) must have the position na"},
        {"position zero", replaced(smallRecord, "ACG\t-3", "ACG\t0"), 7,
         "record 0: gene g2, species 0: the position \"0\" is not a nonzero whole number"},
        {"position na with a word", replaced(smallRecord, "ACG\t-3", "ACG\tna"), 7,
         "record 0: gene g2, species 0: the position \"na\""},
        {"second record with a gene less", twoRecords.substr(0, twoRecords.rfind("g3")), 9,
         "record 1: the record has 2 gene lines"},
        {"second record with another gene",
         smallRecord + replaced(replaced(smallRecord, ">motif0", ">motif1"), "g2\t", "h2\t"), 15,
         "record 1: gene line 2 names h2, the first record names g2"},
        {"second record with a label in use", smallRecord + smallRecord, 9,
         "record 1: the label >motif0 is already used"},
        {"second record of three species",
         twoRecords.substr(0, twoRecords.rfind("ACG\tACT\t\n")) + "ACG\tACT\tACT\t\n", 10,
         "record 1: the consensus line holds 3 words, the first record has 2 species"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ResultsFile results;
        InputError error;
        EXPECT_FALSE(parseResults(c.text, results, error));
        EXPECT_EQ(error.line, c.line);
        // Compares only as many characters as the case gives, so the table can leave out the rest
        // of a long message. The full message is printed on a mismatch.
        EXPECT_EQ(error.message.compare(0, std::strlen(c.message), c.message), 0) << error.message;
    }
}

TEST(ExportResults, DecodesSignedWindowPositions) {
    // A sequence of 10 letters holds 5 windows of width 6: forward 1..5, reverse -5..-1,
    // and the reverse window of index i is i - 5.
    const struct {
        int position;
        // A length of -1 stands for a sequence whose length is not known. Position 7 is then
        // accepted, as there is no upper bound to hold it against.
        int length;
        bool valid;
        bool reverse;
        // False for a valid reverse position without a length: -4 is window 1 when there are 5
        // windows (-4 + 5), but cannot be placed when their number is unknown.
        bool known;
        // Counted from 0 along the given strand for both directions, so forward position 2 starts
        // at 1 and reverse position -5 of 5 windows starts at 0.
        int start;
    } cases[] = {
        {1, 10, true, false, true, 0},   {2, 10, true, false, true, 1},
        {5, 10, true, false, true, 4},   {6, 10, false, false, false, 0},
        {-4, 10, true, true, true, 1},   {-5, 10, true, true, true, 0},
        {-1, 10, true, true, true, 4},   {-6, 10, false, false, false, 0},
        {0, 10, false, false, false, 0}, {7, -1, true, false, true, 6},
        {-4, -1, true, true, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.position) + " in " + std::to_string(c.length));
        SiteCoordinates site;
        EXPECT_EQ(decodePosition(c.position, 6, c.length, site), c.valid);
        // For a refused position only the return value is checked; the contents of site are not
        // part of what this test promises.
        if (!c.valid) continue;
        EXPECT_EQ(site.reverse, c.reverse);
        EXPECT_EQ(site.known, c.known);
        if (c.known) {
            EXPECT_EQ(site.start, c.start);
        }
    }
}

TEST(ExportResults, ReadsSequenceFilesAsTheProgramDoes) {
    std::vector<SequenceGene> genes;
    InputError error;
    // The header's first character is dropped whatever it is and the rest of its line
    // is a description; a sequence may stand on any later line.
    ASSERT_TRUE(
        parseSequences(">g1 first gene ACGT\nAAAC\n\nCCCG\n#g2\nTT GG\n$$$\n", 2, genes, error))
        << error.message;
    ASSERT_EQ(genes.size(), 2u);
    EXPECT_EQ(genes[0].name, "g1");
    // The ACGT in the header line is not taken as a sequence, and the blank line between the two
    // sequences does not count as one.
    EXPECT_EQ(genes[0].sequences, (std::vector<std::string>{"AAAC", "CCCG"}));
    EXPECT_EQ(genes[1].name, "g2");
    // White space within a line also separates sequences, so the single line "TT GG" supplies both
    // species.
    EXPECT_EQ(genes[1].sequences, (std::vector<std::string>{"TT", "GG"}));

    // Both sequences of g1 are present here, so the missing terminator alone makes the file
    // incomplete. In the next call the gene itself is cut short, and that more precise message is
    // expected.
    EXPECT_FALSE(parseSequences(">g1\nAAAC\nCCCG\n", 2, genes, error));
    EXPECT_EQ(error.message, "the file ends before its \"$$$\" terminator");
    EXPECT_FALSE(parseSequences(">g1\nAAAC\n", 2, genes, error));
    EXPECT_EQ(error.message, "the file ends inside gene g1 (species 1 has no sequence)");
}

TEST(ExportResults, ChecksEveryWordAgainstItsSequence) {
    ResultsFile results;
    InputError error;
    ASSERT_TRUE(parseResults(smallRecord, results, error)) << error.message;
    // The unchanged pair must match first; otherwise the failures below could come from the
    // fixture and not from the sequence each case replaces.
    EXPECT_TRUE(matchSequences(results, smallSequences, error)) << error.message;

    // The first case reads TTACG from its second letter, TAC. In the second, -3 with 3 windows is
    // the first window, ACG, whose reverse complement is CGT. In the third, 4 letters hold only 2
    // windows of width 3, so position 4 is outside.
    const struct {
        const char* what;
        std::size_t gene;
        int s;
        std::string sequence;
        const char* message;
    } cases[] = {
        {"forward word elsewhere", 0, 0, "TTACG",
         "record 0: gene g1, species 0: position 2 reads TAC in the sequence file, not ACG; is "
         "it the sequence file of this run?"},
        {"reverse read forward", 1, 0, "ACGAA",
         "record 0: gene g2, species 0: position -3 reads CGT in the sequence file, not ACG; is "
         "it the sequence file of this run?"},
        {"sequence too short", 2, 1, "CACT",
         "record 0: gene g3, species 1: position 4 lies outside its sequence of 4 letters in the "
         "sequence file; is it the sequence file of this run?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh copy for each case, so that one replaced sequence does not carry over into the
        // next.
        std::vector<SequenceGene> sequences = smallSequences;
        sequences[c.gene].sequences[c.s] = c.sequence;
        EXPECT_FALSE(matchSequences(results, sequences, error));
        EXPECT_EQ(error.message, c.message);
        // The line belongs to the gene in the results file, although the text that differs was
        // read from the sequence file.
        EXPECT_EQ(error.line, results.records[0].genes[c.gene].line);
    }

    std::vector<SequenceGene> renamed = smallSequences;
    renamed[1].name = "g2b";
    EXPECT_FALSE(matchSequences(results, renamed, error));
    // Genes are paired by their order and then compared by name, so a sequence file read with the
    // wrong number of species per gene is noticed here. The gene number in the message counts from
    // 1.
    EXPECT_EQ(error.message, "record 0: gene 2 is g2 in the results, g2b in the sequence file "
                             "(does it hold 2 sequences per gene, in the same order?)");
    EXPECT_FALSE(matchSequences(
        results, std::vector<SequenceGene>(smallSequences.begin(), smallSequences.end() - 1),
        error));
    EXPECT_EQ(error.message, "record 0: the results have 3 genes, the sequence file 2; is it "
                             "the sequence file of this run?");
}

TEST(ExportResults, TakesTheRootBackgroundOfAParameterFile) {
    // Two species: 3 nodes, 4 * 3 + 32 * 2 = 76 numbers.
    std::string parameters = "0.3 0.2 0.2 0.3\n0.1 0.4 0.4 0.1\n";
    // Starts at 8 because the two rows above already hold eight numbers. Those rows differ, so
    // taking the background from any row but the first would fail the comparison below.
    for (int i = 8; i < 76; ++i)
        parameters += "0.25 ";
    std::array<double, 4> background{};
    InputError error;
    ASSERT_TRUE(parseRootBackground(parameters, 2, background, error)) << error.message;
    EXPECT_EQ(background, (std::array<double, 4>{0.3, 0.2, 0.2, 0.3}));

    // Rows that do not sum to 1 are scaled.
    ASSERT_TRUE(parseRootBackground("1 1 1 1", 0, background, error));
    // The species count of 0 in this call turns off the check on how many numbers the file holds,
    // so four are enough. Each is divided by their sum: 1 / 4 = 0.25.
    EXPECT_EQ(background, (std::array<double, 4>{0.25, 0.25, 0.25, 0.25}));

    // The file of another tree names both species counts.
    EXPECT_FALSE(parseRootBackground(parameters, 3, background, error));
    // Three species give 5 nodes and 4 branches: 4 * 5 + 32 * 4 = 148.
    EXPECT_EQ(error.message, "holds 76 numbers, the parameter file of 2 species; the results "
                             "have 3 species, whose tree needs 148");
    // One number too many fits no tree of 2 species, so the message can give only the count and
    // what was needed, without naming another species count.
    EXPECT_FALSE(parseRootBackground(parameters + " 0.25", 2, background, error));
    EXPECT_EQ(error.message, "holds 77 numbers; the results have 2 species, whose tree needs 76");
    EXPECT_FALSE(parseRootBackground("0.3 0.2 x 0.3", 0, background, error));
    EXPECT_EQ(error.message, "value 3 \"x\" is not a number");
    // A base with a background of zero is refused even though it is a number and the species count
    // is not checked.
    EXPECT_FALSE(parseRootBackground("0.3 0.2 0 0.3", 0, background, error));
}

} // namespace

namespace {

// The results file names a control file composes, as gestrel composes them.
TEST(ExportResults, ComposesTheResultsNamesOfAControlFile) {
    // The name joins the sequence file's stem, values 8 and 9, and the parameter file's stem. The
    // first value, the folder, is not part of it. Numbers are written as converted, so 010 and +7
    // become 10 and 7, and a parameter name as short as abc leaves an empty stem and two
    // underscores in a row.
    const struct {
        const char* what;
        std::string text;
        const char* final;
    } cases[] = {
        {"prepare's", "./\nsequences.txt\nparams.txt\n3\n2\n5\n12\n10\n100\n0\n",
         "sequences_10_100_params_4096_1_MotifFound.txt"},
        {"numbers as converted", "./ seqs.fa tree.txt 3 2 5 12 010 +7 0",
         "seqs_10_7_tree_4096_1_MotifFound.txt"},
        {"a byte-order mark", "\xEF\xBB\xBF./ genes.fa tree.txt 3 2 5 12 1 2 0",
         "genes_1_2_tree_4096_1_MotifFound.txt"},
        {"a dot only before the last slash", "./ set.v2/genes tree.txt 3 2 5 12 1 2 0",
         "set.v2/genes_1_2_tree_4096_1_MotifFound.txt"},
        {"a short parameter name", "/d/ s.fa abc 3 2 5 12 3 7 0", "s_3_7__4096_1_MotifFound.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ControlFile control;
        InputError error;
        ASSERT_TRUE(parseControl(c.text, control, error)) << error.message;
        EXPECT_EQ(resultsFileName(control, true), c.final);
        std::string temp = c.final;
        // 10 is the length of "MotifFound"; the two names differ in that word alone.
        temp.replace(temp.find("MotifFound"), 10, "Temp");
        EXPECT_EQ(resultsFileName(control, false), temp);
    }
    ControlFile control;
    InputError error;
    EXPECT_FALSE(parseControl("./ s.fa p.txt 3 2 5", control, error));
    EXPECT_EQ(error.message, "holds 6 values, a control file ten");
    EXPECT_FALSE(parseControl("./ s.fa p.txt 3 2 5 12 ten 2 0", control, error));
    EXPECT_EQ(error.message, "row 8 \"ten\" is not a whole number");
    // 4294967297 is 2^32 + 1, which does not fit a 32-bit int. Cut down to 32 bits it would pass
    // as 1 and lead to the name of another run's file.
    EXPECT_FALSE(parseControl("./ s.fa p.txt 3 2 5 12 4294967297 2 0", control, error));
}

TEST(ExportResults, ReadsTheNamesGestrelPrepareWrote) {
    NamesTable names;
    InputError error;
    ASSERT_TRUE(parseNames("# gene name in sequences.txt, then its sequence name in each "
                           "species file\n#species\tscer\tspar\ng1\tg1\tk1\ng2\tg2\tk2\n",
                           names, error))
        << error.message;
    // The labels come from the #species line; the ordinary comment line before it adds nothing to
    // the table.
    EXPECT_EQ(names.species, (std::vector<std::string>{"scer", "spar"}));
    EXPECT_EQ(names.byGene.at("g2"), (std::vector<std::string>{"g2", "k2"}));

    const struct {
        const char* what;
        const char* text;
        int line;
        const char* message;
    } cases[] = {
        {"a short line", "g1\tg1\tk1\ng2\tg2\n", 2, "holds 2 names, expected a gene name"},
        {"a gene twice", "g1\tg1\tk1\ng1\tg1\tk2\n", 2, "the gene g1 is listed twice"},
        {"labels of another count", "#species\ta\tb\tc\ng1\tg1\tk1\n", 0,
         "names 3 species but lists 2 names per gene"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(parseNames(c.text, names, error));
        EXPECT_EQ(error.line, c.line);
        EXPECT_EQ(error.message.rfind(c.message, 0), 0u) << error.message;
    }
}

} // namespace
