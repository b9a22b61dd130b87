// Records as written and as ranked back: the exact text, the ordering by printed
// score, and a per-seed file that has been damaged.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "report/report.h"
#include "util/util.h"

namespace {

// Rewinding first lets a stream that has just been written be read back, since C requires a
// repositioning between output and input. The stream is left at its end and still belongs to the
// caller.
std::string contentsOf(std::FILE* file) {
    std::rewind(file);
    std::string text;
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        text.append(buffer, got);
    return text;
}

// Two species (three nodes a gene): names, leaf words, flags and positions.
struct BestState {
    int geneCount;
    std::vector<char> names;
    // Word and flag slots come three to a gene. Slot 0 is a node that leaf() leaves untouched, and
    // slots 1 and 2 are the two species. Positions have no entry for that node, so they are
    // indexed two to a gene.
    std::vector<char> instances;
    std::vector<int> present;
    std::vector<int> positions;

    // The vectors start zeroed, so a gene that never gets a leaf() call has empty words and
    // present flags of 0.
    explicit BestState(int genes)
        : geneCount(genes), names(genes * nameSlot), instances(genes * 3 * wordSlot),
          present(genes * 3), positions(genes * 2) {}

    void gene(int g, const char* name) { std::strcpy(&names[g * nameSlot], name); }
    // s is 0 or 1. For g = 1 and s = 0 the word and flag go to slot 4, but the position goes to
    // index 2. The word must fit in wordSlot with its terminator, as strcpy checks nothing.
    void leaf(int g, int s, const char* word, int position) {
        std::strcpy(&instances[(g * 3 + 1 + s) * wordSlot], word);
        present[g * 3 + 1 + s] = 1;
        positions[g * 2 + s] = position;
    }
    // width is passed separately from the words, so callers must give the length of the words they
    // stored.
    void write(std::FILE* file, int number, double score, int width) const {
        outputTheMotif(number, names.data(), geneCount, width, instances.data(), present.data(),
                       positions.data(), file, score, 2);
    }
};

TEST(OutputTheMotif, WritesTheRecordToTheCharacter) {
    BestState state(2);
    state.gene(0, "geneA");
    state.gene(1, "geneB");
    state.leaf(0, 0, "ACGTAC", 3);
    state.leaf(0, 1, "ACGTTC", -2);
    // gene B carries nothing: "na" for word and position in both species
    std::FILE* file = std::tmpfile();
    state.write(file, 0, -1000.0, 6);
    // Each matrix row is one motif position, with four frequencies per species. They fit (count +
    // 0.5) / (words + 2): with one word, 1.5/3 = 0.500 for the base seen and 0.5/3 = 0.167 for the
    // others.
    const std::string expected = ">motif0\t-1.000000e+03\t6\n"
                                 "ACGTAC\tACGTTC\t\n"
                                 "0.500 0.167 0.167 0.167 \t0.500 0.167 0.167 0.167 \t\n"
                                 "0.167 0.500 0.167 0.167 \t0.167 0.500 0.167 0.167 \t\n"
                                 "0.167 0.167 0.500 0.167 \t0.167 0.167 0.500 0.167 \t\n"
                                 "0.167 0.167 0.167 0.500 \t0.167 0.167 0.167 0.500 \t\n"
                                 "0.500 0.167 0.167 0.167 \t0.167 0.167 0.167 0.500 \t\n"
                                 "0.167 0.500 0.167 0.167 \t0.167 0.500 0.167 0.167 \t\n"
                                 "geneA\tACGTAC\t3\tACGTTC\t-2\t\n"
                                 "geneB\tna\tna\tna\tna\t\n";
    EXPECT_EQ(contentsOf(file), expected);
    std::fclose(file);
}

// Only 0.0625 tells the rounding rules apart: half-to-even prints 0.062, half-up would print
// 0.063. The other two ties end in 8 under both.
TEST(OutputTheMotif, ExactBinaryTiesRoundToEven) {
    // 5.5/8, 1.5/8 and 0.5/8 are exact ties: 0.688, 0.188 and 0.062
    BestState state(6);
    for (int g = 0; g < 6; ++g)
        state.gene(g, "g");
    state.leaf(0, 0, "AAAAA", 1);
    // Together with gene 0 this gives five A and one C in the first column, out of six words.
    // Species 1 has no words at all, hence 0.5/2 = 0.250 throughout its half of the row.
    for (int g = 1; g < 6; ++g)
        state.leaf(g, 0, g == 1 ? "CAAAA" : "AAAAA", 1);
    std::FILE* file = std::tmpfile();
    state.write(file, 0, 1.0, 5);
    const std::string text = contentsOf(file);
    // The newlines at both ends tie the match to one whole row. Later columns hold six A, so only
    // the first can match.
    EXPECT_NE(text.find("\n0.688 0.188 0.062 0.062 \t0.250 0.250 0.250 0.250 \t\n"),
              std::string::npos)
        << text;
    std::fclose(file);
}

TEST(SummarizeMotifFinding, RanksByPrintedScoreAndRenumbers) {
    BestState state(1);
    state.gene(0, "gene");
    state.leaf(0, 0, "AAAAA", 2);
    std::FILE* perSeed = std::tmpfile();
    // The scores are written out of order, so the record numbers 0, 1, 2 differ from the ranks
    // expected below.
    state.write(perSeed, 0, -10.5, 5);
    state.write(perSeed, 1, -3.2, 5);
    state.write(perSeed, 2, -7.0, 5);
    std::rewind(perSeed);
    std::FILE* final = std::tmpfile();
    // The duplicate descriptor keeps the temporary file reachable even if the stream `final` gets
    // closed. Both share one file offset, so the rewind in contentsOf is needed before reading.
    int finalFd = dup(fileno(final));
    ASSERT_TRUE(summarizeMotifFinding(1, state.names.data(), perSeed, final, 3, 2));
    std::FILE* reread = fdopen(finalFd, "r");
    const std::string text = contentsOf(reread);
    std::fclose(reread);
    const std::size_t first = text.find(">motif0\t-3.200000e+00\t5\n");
    const std::size_t second = text.find(">motif1\t-7.000000e+00\t5\n");
    const std::size_t third = text.find(">motif2\t-1.050000e+01\t5\n");
    ASSERT_NE(first, std::string::npos) << text;
    EXPECT_LT(first, second);
    EXPECT_LT(second, third);
    EXPECT_NE(text.find("gene\tAAAAA\t2\tna\tna\t\n"), std::string::npos);
}

TEST(SummarizeMotifFinding, NoRecordsGiveAnEmptyFile) {
    std::FILE* perSeed = std::tmpfile();
    std::FILE* final = std::tmpfile();
    int finalFd = dup(fileno(final));
    // With no genes and no records there is no name to look up, so a null name table is accepted
    // and the result counts as success.
    EXPECT_TRUE(summarizeMotifFinding(0, nullptr, perSeed, final, 0, 3));
    std::FILE* reread = fdopen(finalFd, "r");
    EXPECT_EQ(contentsOf(reread), "");
    std::fclose(reread);
}

TEST(SummarizeMotifFinding, AFullDeviceIsAFailure) {
    // Every write to /dev/full fails for want of space, whether at once or at the close.
    BestState state(1);
    state.gene(0, "gene");
    state.leaf(0, 0, "AAAAA", 2);
    std::FILE* perSeed = std::tmpfile();
    state.write(perSeed, 0, -3.2, 5);
    std::rewind(perSeed);
    std::FILE* full = std::fopen("/dev/full", "w");
    // Opening the device succeeds and only writing fails, so a null here means the system lacks it
    // and the test cannot go on.
    ASSERT_NE(full, nullptr);
    EXPECT_FALSE(summarizeMotifFinding(1, state.names.data(), perSeed, full, 1, 2));
}

TEST(SummarizeMotifFinding, RefusesADamagedPerSeedFile) {
    BestState state(2);
    state.gene(0, "a");
    state.gene(1, "b");
    state.leaf(0, 0, "AAAAA", 2);
    std::FILE* whole = std::tmpfile();
    state.write(whole, 0, 1.5, 5);
    // A valid record is the starting point, so the first two cases differ from good input in a
    // single respect.
    const std::string record = contentsOf(whole);
    std::fclose(whole);
    // Cutting 8 characters leaves gene b's line ending after its second "na", with species 1
    // missing.
    struct Case {
        const char* what;
        std::string text;
    } cases[] = {
        {"truncated inside the last gene line", record.substr(0, record.size() - 8)},
        {"one record short", record},
        {"width beyond a word slot", ">motif0\t1.0\t99\n"},
        {"not a record header", "motif0 1.0 5\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::FILE* perSeed = std::tmpfile();
        std::fputs(c.text.c_str(), perSeed);
        std::rewind(perSeed);
        // That case's text is intact. The damage lies in announcing two records where the file
        // holds one, so the reader runs out of input.
        const int records = std::string(c.what) == "one record short" ? 2 : 1;
        EXPECT_FALSE(
            summarizeMotifFinding(2, state.names.data(), perSeed, std::tmpfile(), records, 2));
    }
}

} // namespace
