/*
 * Puts small sequence texts through the two readers and checks the names, sequences, background
 * and hexamer ranking they store, or the message they print. readText is the common path: it turns
 * a text into a stream, calls the reader for the chosen variant and leaves the results in a
 * Reading. Texts that must be refused go through readInChild, because such a read ends the
 * process, so the test looks at a forked child's exit status and captured output. The other tests
 * read in the test process and inspect the Reading directly.
 */
#include "input/input.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// A stream over the given text, as the caller would pass an opened file.
std::FILE* streamOf(const std::string& text) {
    // The caller owns the stream and must close it; the temporary file disappears with the close.
    std::FILE* stream = std::tmpfile();
    // Written by length, not as a C string, so a NUL byte inside a case reaches the reader.
    std::fwrite(text.data(), 1, text.size(), stream);
    // The write leaves the position at the end, where a reader would see an empty file.
    std::rewind(stream);
    return stream;
}

struct Outcome {
    // A child killed by a signal keeps the -1, so a crash can't pass for the exit status 1 of a
    // refused text.
    int status = -1; // exit status, or -1 when the child did not exit normally
    std::string output;
};

// Runs `body` in a child process whose standard output goes to a scratch file; a
// body that returns counts as exit status 0.
Outcome runInChild(const std::function<void()>& body) {
    // Opened before the fork so that both processes hold the same open file: the child writes to
    // it and the parent reads it afterwards.
    std::FILE* capture = std::tmpfile();
    // Text still buffered here would be copied into the child by the fork and turn up in the
    // captured output as well.
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        dup2(fileno(capture), STDOUT_FILENO);
        body();
        // _exit doesn't flush stdio, so output of a body that returns would be lost without this.
        // A body that calls exit never gets here; exit flushes by itself.
        std::fflush(stdout);
        // Ends the child without running the exit handlers inherited from the test program, and
        // keeps it from going on with the remaining tests.
        _exit(0);
    }
    int raw = 0;
    // Waiting first means that all of the child's output is in the file before it is read.
    waitpid(child, &raw, 0);
    Outcome outcome;
    if (WIFEXITED(raw)) outcome.status = WEXITSTATUS(raw);
    // The file offset is shared with the child and stands after its last byte, so it must go back
    // to the start.
    std::rewind(capture);
    char chunk[256];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, capture)) > 0)
        outcome.output.append(chunk, got);
    std::fclose(capture);
    return outcome;
}

// Everything one reader call fills.
struct Reading {
    std::string tokenBuffer;
    SequenceStore sequences;
    std::vector<char> geneNames;
    // Starts at a value no count can have, so a reader that leaves it unset fails the comparison.
    int geneCount = -1;
    std::vector<double> background;
    std::vector<double> seedScores = std::vector<double>(seedCount);
    std::vector<int> seedOrder = std::vector<int>(seedCount);

    // Names lie in one array, nameSlot characters apart, each ended by a NUL. The pointer goes
    // stale when geneNames is resized.
    const char* nameOf(int g) const { return &geneNames[std::size_t(g) * nameSlot]; }
    // seedScores[i] belongs to hexamer seedOrder[i], not to hexamer i, so the position of x is
    // looked up first. x must occur in seedOrder, or the index runs past the end.
    double scoreOf(int x) const {
        const auto at = std::find(seedOrder.begin(), seedOrder.end(), x);
        return seedScores[at - seedOrder.begin()];
    }
};

// Reads `text` with readTheSeqFile1 (variant 1) or readTheSeqFile2 (variant 2, whose
// background starts at 9.0 in every row so that an untouched entry shows).
void readText(const std::string& text, int maxGenes, int speciesCount, int variant, Reading& r) {
    std::FILE* stream = streamOf(text);
    if (variant == 1) {
        readTheSeqFile1(stream, r.tokenBuffer, r.sequences, r.geneNames, r.geneCount, maxGenes,
                        speciesCount, r.seedScores.data(), r.seedOrder.data());
    } else {
        // Two species give 3 rows and 12 values, three species 5 rows and 20 values, the sizes the
        // background tests expect.
        const int nodeCount = 2 * speciesCount - 1;
        r.background.assign(std::size_t(nodeCount) * 4, 9.0);
        readTheSeqFile2(stream, r.tokenBuffer, r.sequences, r.geneNames, r.geneCount, maxGenes,
                        speciesCount, r.background.data(), nodeCount, r.seedScores.data(),
                        r.seedOrder.data());
    }
    std::fclose(stream);
}

Outcome readInChild(const std::string& text, int maxGenes, int speciesCount, int variant) {
    // The Reading lives and dies in the child; just the exit status and the printed text come back
    // to the test.
    return runInChild([&] {
        Reading r;
        readText(text, maxGenes, speciesCount, variant, r);
    });
}

} // namespace

TEST(SeqReader, FailuresPrintTheirMessageAndExitOne) {
    // One character more than the 100000 that LimitsThatAreJustMet reads successfully.
    const std::string longSecond = std::string(99999, 'A') + "CG"; // 100001 characters
    // The header length includes the '>', so 20 letters already make 21 characters. Some cases
    // break two rules at once to pin the order of the checks: with room for one gene, a second
    // header that is too long or empty is reported as such, not as a gene too many.
    const struct {
        const char* name;
        std::string text;
        int maxGenes;
        std::string message;
    } cases[] = {
        {"header of 21",
         ">g0\nACGTACGTAC\nACGTACGTAC\n>ABCDEFGHIJKLMNOPQRST desc\nACGTAC\nAC\n$$$\n", 10,
         "We require the name of the genes contains less than 20 letters "
         ">ABCDEFGHIJKLMNOPQRST\n"},
        {"length before capacity", ">g0\nAC\nAC\n>ABCDEFGHIJKLMNOPQRSTU\nAC\nAC\n$$$\n", 1,
         "We require the name of the genes contains less than 20 letters "
         ">ABCDEFGHIJKLMNOPQRSTU\n"},
        {"fourth gene", ">a\nA\nA\n>b\nC\nC\n>c\nG\nG\n>d\nT\nT\n$$$\n", 3,
         "We can only calculate for less than 3 genes\n"},
        {"no room at all", ">a\nA\nA\n$$$\n", 0, "We can only calculate for less than 0 genes\n"},
        {"empty name", ">g0\nACGTACGTACGT\nACGTACGTACGT\n> a description\nACGTAC\nACGTAC\n$$$\n",
         10, "The name of gene 1 is empty\n"},
        {"empty name before capacity", ">g0\nAC\nAC\n>\nAC\nAC\n$$$\n", 1,
         "The name of gene 1 is empty\n"},
        {"empty first name", "x\nAC\nAC\n$$$\n", 10, "The name of gene 0 is empty\n"},
        {"sequence of 100001", ">g0\nACGT\n" + longSecond + "\n$$$\n", 10,
         "The 0-th gene in the 1-th species is longer than the maxSeqLength\n"},
        // Counted as read: a NUL byte does not make a runaway token short.
        {"sequence of 100001 after a NUL",
         ">g0\nACGT\nAC" + std::string(1, '\0') + std::string(99998, 'A') + "\n$$$\n", 10,
         "The 0-th gene in the 1-th species is longer than the maxSeqLength\n"},
        // Over-long names are shown whole up to 100 bytes, beyond that cut with "...".
        {"header of 100", ">" + std::string(99, 'n') + "\nAC\nAC\n$$$\n", 10,
         ("We require the name of the genes contains less than 20 letters >" +
          std::string(99, 'n') + "\n")},
        {"header of 101", ">" + std::string(100, 'n') + "\nAC\nAC\n$$$\n", 10,
         ("We require the name of the genes contains less than 20 letters >" +
          std::string(99, 'n') + "...\n")},
        {"header of a million", ">" + std::string(1000000, 'n') + " x\nAC\nAC\n$$$\n", 10,
         ("We require the name of the genes contains less than 20 letters >" +
          std::string(99, 'n') + "...\n")},
        {"empty file", "", 10, "The sequence file ends before its \"$$$\" terminator\n"},
        {"only white space", " \n\t\r\n", 10,
         "The sequence file ends before its \"$$$\" terminator\n"},
        {"no terminator", ">g0\nACGT\nACGT\n>g1\nAC\nAC", 10,
         "The sequence file ends before its \"$$$\" terminator\n"},
        {"one species short", ">g0\nACGT\nACGT\n>g1 last\nACGTAAAC\n", 10,
         "The sequence file ends before its \"$$$\" terminator\n"},
        {"header at the end", ">g0\nACGT\nACGT\n>g1\n", 10,
         "The sequence file ends before its \"$$$\" terminator\n"},
        {"sequence on the header line only", ">g0 ACGT ACGT\n", 10,
         "The sequence file ends before its \"$$$\" terminator\n"},
    };
    for (const auto& c : cases) {
        for (int variant : {1, 2}) {
            SCOPED_TRACE(testing::Message() << c.name << ", variant " << variant);
            const Outcome outcome = readInChild(c.text, c.maxGenes, 2, variant);
            // A reader that wrongly accepts the text returns, which runInChild reports as 0.
            EXPECT_EQ(outcome.status, 1);
            EXPECT_EQ(outcome.output, c.message);
        }
    }
}

TEST(SeqReader, HeadersDescriptionsAndCrlf) {
    // The first character goes whatever it is; the rest of the header line, CR
    // included, is skipped; sequences may start on any later line.
    const std::string text = ">geneA first gene ACGT\r\nACGTACGT\r\nTTGCA\r\n"
                             "geneB\r\n\r\n  acgtN   \r\n\r\nNNNN\r\n$$$\r\n";
    for (int variant : {1, 2}) {
        SCOPED_TRACE(variant);
        Reading r;
        readText(text, 10, 2, variant, r);
        ASSERT_EQ(r.geneCount, 2);
        EXPECT_EQ(r.sequences.speciesCount, 2);
        EXPECT_STREQ(r.nameOf(0), "geneA");
        // This header has no '>', so its own first letter is the one dropped.
        EXPECT_STREQ(r.nameOf(1), "eneB");
        // The ACGT in the first header's description must not appear here, and lower case and N
        // are stored as read.
        const struct {
            int g, s;
            const char* sequence;
        } stored[] = {{0, 0, "ACGTACGT"}, {0, 1, "TTGCA"}, {1, 0, "acgtN"}, {1, 1, "NNNN"}};
        for (const auto& c : stored) {
            SCOPED_TRACE(c.sequence);
            EXPECT_STREQ(r.sequences.of(c.g, c.s), c.sequence);
            EXPECT_EQ(r.sequences.lengthOf(c.g, c.s), int(std::strlen(c.sequence)));
        }
    }
}

TEST(SeqReader, AByteOrderMarkAtTheVeryStartIsSkipped) {
    // Just the full three bytes at offset 0 count as a mark. Otherwise \xEF is an ordinary first
    // character of the header and is dropped like a '>', which leaves \xBB>g0 or \xBB\xBF>g0 as
    // the name.
    const struct {
        const char* name;
        std::string text;
        const char* firstName;
    } cases[] = {
        {"mark", "\xEF\xBB\xBF>g0\nACGT\nACGT\n$$$\n", "g0"},
        {"mark and a blank line", "\xEF\xBB\xBF\n>g0\nACGT\nACGT\n$$$\n", "g0"},
        {"half a mark", "\xEF\xBB>g0\nACGT\nACGT\n$$$\n", "\xBB>g0"},
        {"a mark later", " \xEF\xBB\xBF>g0\nACGT\nACGT\n$$$\n", "\xBB\xBF>g0"},
        {"no mark", ">g0\nACGT\nACGT\n$$$\n", "g0"},
    };
    for (const auto& c : cases) {
        for (int variant : {1, 2}) {
            SCOPED_TRACE(testing::Message() << c.name << ", variant " << variant);
            Reading r;
            readText(c.text, 10, 2, variant, r);
            ASSERT_EQ(r.geneCount, 1);
            EXPECT_STREQ(r.nameOf(0), c.firstName);
            EXPECT_STREQ(r.sequences.of(0, 1), "ACGT");
        }
    }
}

TEST(SeqReader, LimitsThatAreJustMet) {
    // A 20-character header token, three genes with room for three, a sequence of
    // 100000, and nothing read after "$$$".
    const std::string longest(100000, 'C');
    const std::string text = ">ABCDEFGHIJKLMNOPQRS\nACGT\n" + longest + "\n>b\nA\nA\n>c\nG\nG\n" +
                             "$$$ >ignored\nthis is not read";
    Reading r;
    readText(text, 3, 2, 1, r);
    // As many genes as maxGenes is still accepted; the failure cases show that a fourth is
    // refused.
    ASSERT_EQ(r.geneCount, 3);
    EXPECT_STREQ(r.nameOf(0), "ABCDEFGHIJKLMNOPQRS");
    EXPECT_STREQ(r.nameOf(2), "c");
    EXPECT_EQ(r.sequences.lengthOf(0, 1), 100000);
    EXPECT_EQ(std::string(r.sequences.of(0, 1)), longest);
    EXPECT_STREQ(r.sequences.of(2, 1), "G");
}

TEST(SeqReader, TerminatorFirstGivesNoGenes) {
    for (const char* text : {"$$$", "  \n$$$\n", "$$$\n>g0\nACGT\nACGT\n"}) {
        SCOPED_TRACE(text);
        Reading r;
        readText(text, 10, 3, 1, r);
        EXPECT_EQ(r.geneCount, 0);
        EXPECT_EQ(std::count(r.seedScores.begin(), r.seedScores.end(), 0.0), seedCount);
    }
}

TEST(SeqReader, NucleotideCountIsStrandSymmetricAndUpperCaseOnly) {
    // Each base counts for itself and its complement. In AACG the two As add 2 to A and T, while C
    // and G each add 1 to both C and G, giving 2 everywhere.
    const struct {
        const char* sequence;
        double added[4];
    } cases[] = {{"A", {1, 0, 0, 1}},   {"T", {1, 0, 0, 1}},       {"C", {0, 1, 1, 0}},
                 {"G", {0, 1, 1, 0}},   {"acgtNn-", {0, 0, 0, 0}}, {"AACG", {2, 2, 2, 2}},
                 {"TTNN", {2, 0, 0, 2}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sequence);
        // A start other than zero shows that the function adds to the counts it is given instead
        // of resetting them.
        double counts[4] = {0.5, 0.5, 0.5, 0.5};
        nucleotideCount(c.sequence, counts);
        for (int b = 0; b < 4; ++b)
            EXPECT_EQ(counts[b], 0.5 + c.added[b]);
    }
}

TEST(SeqReader, BackgroundFromSequencesFillsEveryNodeRow) {
    // The rows are plain shares of the strand-symmetric counts, with nothing added beforehand.
    // AACG and TTNN give 4 for A and T and 2 for C and G, 12 in all, hence 4/12 and 2/12.
    const struct {
        const char* name;
        std::string text;
        double expected[4];
    } cases[] = {
        {"AACG / TTNN", ">g0\nAACG\nTTNN\n$$$\n", {1.0 / 3, 1.0 / 6, 1.0 / 6, 1.0 / 3}},
        {"lower case adds nothing", ">g0\nAAAc\ngggT\n$$$\n", {0.5, 0.0, 0.0, 0.5}},
        {"every gene and species",
         ">g0\nCCCC\nNNNN\n>g1\nnnnn\nAAAA\n$$$\n",
         {0.25, 0.25, 0.25, 0.25}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reading r;
        readText(c.text, 10, 2, 2, r);
        ASSERT_EQ(r.background.size(), 12u);
        for (int k = 0; k < 3; ++k)
            for (int b = 0; b < 4; ++b)
                EXPECT_EQ(r.background[k * 4 + b], c.expected[b]) << "node " << k << " base " << b;
    }
}

TEST(SeqReader, BackgroundWithoutBasesIsNotANumber) {
    for (const char* text : {">g0\nacgt\nacgtacgt\nNNNN\n>g1\nNNNNNNNN\nnnnn\n-\n$$$\n", "$$$\n"}) {
        SCOPED_TRACE(text);
        Reading r;
        readText(text, 10, 3, 2, r);
        ASSERT_EQ(r.background.size(), 20u);
        // Without a counted base each share is 0/0. NaN is unequal even to itself, so isnan is
        // needed in place of a comparison.
        for (double value : r.background)
            EXPECT_TRUE(std::isnan(value));
        EXPECT_EQ(std::count(r.seedScores.begin(), r.seedScores.end(), 0.0), seedCount);
    }
}

TEST(SeqReader, EachReaderRanksWithItsVariant) {
    // The hexamers of the second species do not count.
    const std::string text = ">g0\nACGTACN\nGGGGGGGGG\n>g1\nACGTAGNTCGTACN\nGGGGGGGGG\n$$$\n";
    // Base-4 code of ACGTAC with A, C, G, T as 0 to 3: 256 + 128 + 48 + 0 + 1.
    const int acgtac = 433;
    Reading first;
    readText(text, 10, 2, 1, first);
    // Same species 0 sequences as ScoresOfTwoGenes, so the same scores. 7.0 fits 6 for g0, which
    // holds the word, plus 0.5 each for its neighbours ACGTAG and TCGTAC in g1.
    EXPECT_EQ(first.scoreOf(acgtac), 7.0);
    // Scores ascend, so the best of the 4096 hexamers stands last.
    EXPECT_EQ(first.seedScores[4095], 7.0);
    // Species 1 is full of GGGGGG, so a score above zero would mean that it had been ranked too.
    EXPECT_EQ(first.scoreOf(2730), 0.0); // GGGGGG

    Reading second;
    readText(text, 10, 2, 2, second);
    // Here the two neighbours in g1 count once: 1 for g0 plus 0.5 for g1.
    EXPECT_EQ(second.scoreOf(acgtac), 1.5);
    EXPECT_EQ(second.scoreOf(2730), 0.0);
    for (int x = 1; x < seedCount; ++x)
        ASSERT_LE(second.seedScores[x - 1], second.seedScores[x]);
}
