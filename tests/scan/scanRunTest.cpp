// gestrel-scan run on small files: coordinates of planted sites on both strands, gzip
// input, lower case and N, the orthologs table, and the one-line errors.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>

#include <sys/stat.h>
#include <unistd.h>

#include "childProcess.h"

namespace {

namespace fs = std::filesystem;

// A site TTCGCG, each column 97 % one base (MBP1-like).
const std::string motifText = "MEME version 4\n\nALPHABET= ACGT\n\nstrands: + -\n\n"
                              "Background letter frequencies\nA 0.25 C 0.25 G 0.25 T 0.25\n\n"
                              "MOTIF site\nletter-probability matrix: alength= 4 w= 6 nsites= 20\n"
                              "0.01 0.01 0.01 0.97\n0.01 0.01 0.01 0.97\n0.01 0.97 0.01 0.01\n"
                              "0.01 0.01 0.97 0.01\n0.01 0.97 0.01 0.01\n0.01 0.01 0.97 0.01\n";

struct Scratch {
    fs::path folder;
    explicit Scratch(const std::string& name) : folder(emptyFolder(GESTREL_SCAN_SCRATCH, name)) {}
    std::string file(const std::string& name, const std::string& text) const {
        std::ofstream(folder / name, std::ios::binary) << text;
        return quoted((folder / name).string());
    }
};

ProgramResult scan(const std::string& arguments) {
    return runCommand(quoted(GESTREL_SCAN_BINARY) + " " + arguments, GESTREL_SCAN_SCRATCH);
}

// The rows of a table without its header, each split into fields.
std::vector<std::vector<std::string>> rowsOf(const std::string& out) {
    std::vector<std::vector<std::string>> rows;
    for (const std::string& line : linesOfText(out))
        rows.push_back(fieldsOf(line));
    if (!rows.empty()) rows.erase(rows.begin());
    return rows;
}

// Next to a site, C never completes another one.
const std::string filler(20, 'C');

TEST(ScanRun, PlantedSitesOnBothStrands) {
    const Scratch scratch("bothStrands");
    const std::string motif = scratch.file("site.meme", motifText);
    // TTCGCG at 21-26 on the forward strand; CGCGAA at 47-52 reads TTCGCG on the other.
    const std::string sequence = filler + "TTCGCG" + filler + "CGCGAA" + filler;
    const std::string fasta = scratch.file("s.fa", ">chrX some description\n" + sequence + "\n");
    const ProgramResult result = scan("--pvalue 0.001 " + motif + " " + fasta);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(linesOfText(result.out)[0],
              "motif\tsequence\tstart\tend\tstrand\tscore\tpvalue\tqvalue\tmatched");
    const auto rows = rowsOf(result.out);
    ASSERT_EQ(rows.size(), 2u) << result.out;
    // The best word of 4^6 under a uniform background: p = 1/4096. Both strands of all
    // 2 x 67 windows are tests, and both hits share the smallest p-value.
    const std::vector<std::vector<std::string>> expected = {
        {"site", "chrX", "21", "26", "+", rows[0][5], "0.000244", "0.0164", "TTCGCG"},
        {"site", "chrX", "47", "52", "-", rows[0][5], "0.000244", "0.0164", "TTCGCG"}};
    EXPECT_EQ(rows, expected);
    EXPECT_GT(std::stod(rows[0][5]), 10.0);

    const ProgramResult bed = scan("--bed --pvalue 0.001 " + motif + " " + fasta);
    EXPECT_EQ(bed.out, "chrX\t20\t26\tsite\t361\t+\nchrX\t46\t52\tsite\t361\t-\n");

    // The same file gzip-compressed gives the same bytes.
    const fs::path packed = scratch.folder / "s.fa.gz";
    gzFile file = gzopen(packed.c_str(), "wb");
    const std::string text = ">chrX\n" + sequence + "\n";
    gzwrite(file, text.data(), unsigned(text.size()));
    gzclose(file);
    EXPECT_EQ(scan("--pvalue 0.001 " + motif + " " + quoted(packed.string())).out, result.out);
    // And so does standard input, compressed or not.
    EXPECT_EQ(runCommand("cat " + quoted(packed.string()) + " | " + quoted(GESTREL_SCAN_BINARY) +
                             " --pvalue 0.001 " + motif + " -",
                         GESTREL_SCAN_SCRATCH)
                  .out,
              result.out);
}

TEST(ScanRun, QvaluesByHandAndBedInByteOrder) {
    const Scratch scratch("qvalues");
    const std::string motif = scratch.file("site.meme", motifText);
    // A site and a one-mismatch site in s, a site in chr10: 2 x 67 + 2 x 41 = 216 tests.
    // p = 1/4096 twice, then 19/4096 (the words within one mismatch of the site); the
    // q-values are 216 p / rank, the smaller ones taking the minimum from above.
    const std::string fasta =
        scratch.file("s.fa", ">s\n" + filler + "TTCGCG" + filler + "TACGCG" + filler +
                                 "\n>chr10\n" + filler + "TTCGCG" + filler + "\n");
    const ProgramResult result = scan("--pvalue 0.005 " + motif + " " + fasta);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "motif\tsequence\tstart\tend\tstrand\tscore\tpvalue\tqvalue\tmatched\n"
                          "site\ts\t21\t26\t+\t11.706\t0.000244\t0.0264\tTTCGCG\n"
                          "site\ts\t47\t52\t+\t5.274\t0.00464\t0.334\tTACGCG\n"
                          "site\tchr10\t21\t26\t+\t11.706\t0.000244\t0.0264\tTTCGCG\n");
    // BED goes by name in byte order, as sort -k1,1 -k2,2n puts it; -100 log10 p as score.
    EXPECT_EQ(scan("--bed --pvalue 0.005 " + motif + " " + fasta).out,
              "chr10\t20\t26\tsite\t361\t+\ns\t20\t26\tsite\t361\t+\ns\t46\t52\tsite\t233\t+\n");
}

TEST(ScanRun, LowerCaseAndN) {
    const Scratch scratch("lowerCase");
    const std::string motif = scratch.file("site.meme", motifText);
    // A lower-case site at 21, one with an N at 47, one split over two lines at 73.
    const std::string fasta = scratch.file("s.fa", ">s\n" + filler + "ttcgcg" + filler + "TTNGCG" +
                                                       filler + "TTC\nGCG" + filler + "\n");
    const struct {
        std::string options;
        std::vector<std::string> starts;
    } cases[] = {{"", {"21", "73"}}, {"--skip-lowercase", {"73"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        const ProgramResult result =
            scan("--pvalue 0.001 " + c.options + " " + motif + " " + fasta);
        ASSERT_EQ(result.status, 0) << result.err;
        std::vector<std::string> starts;
        for (const auto& row : rowsOf(result.out))
            starts.push_back(row[2]);
        EXPECT_EQ(starts, c.starts);
    }
    const ProgramResult lower = scan("--pvalue 0.001 " + motif + " " + fasta);
    EXPECT_EQ(rowsOf(lower.out)[0][8], "ttcgcg");
}

// Each column's best base is unique, so the best word's p-value is the product of the
// background frequencies of its letters, whatever background is chosen.
TEST(ScanRun, BackgroundChoicesAndMinimumScore) {
    const Scratch scratch("background");
    std::string skewedMotif = motifText;
    skewedMotif.replace(skewedMotif.find("A 0.25 C 0.25 G 0.25 T 0.25"), 27,
                        "A 0.3 C 0.2 G 0.2 T 0.3");
    const std::string uniformFile = scratch.file("site.meme", motifText);
    const std::string skewedFile = scratch.file("skewed.meme", skewedMotif);
    const std::string memeBackground = scratch.file(
        "bg.txt", "# order-0 and order-1 frequencies\nA 0.4\nC 0.1\nG 0.1\nT 0.4\nAA 0.16\n");
    const std::string plainBackground = scratch.file("four.txt", "0.4 0.1\n0.1 0.4\n");
    // 64 C, 4 G, 2 A, 2 T: plus one each and over both strands, A = T = 3/76, C = G = 35/76.
    const std::string fasta =
        scratch.file("s.fa", ">s\n" + filler + "TTCGCG" + filler + "CGCGAA" + filler + "\n");
    const double fromSequences = std::pow(3.0 / 76, 2) * std::pow(35.0 / 76, 4);
    const struct {
        std::string arguments;
        double pvalue;
    } cases[] = {
        {uniformFile, 1.0 / 4096},
        {skewedFile, 0.3 * 0.3 * std::pow(0.2, 4)},
        {"--background uniform " + skewedFile, 1.0 / 4096},
        {"--background 0.4,0.1,0.1,0.4 " + uniformFile, 0.4 * 0.4 * std::pow(0.1, 4)},
        {"--background " + memeBackground + " " + uniformFile, 0.4 * 0.4 * std::pow(0.1, 4)},
        {"--background " + plainBackground + " " + uniformFile, 0.4 * 0.4 * std::pow(0.1, 4)},
        {"--background-from-sequences " + uniformFile, fromSequences},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const ProgramResult result = scan("--pvalue 0.001 " + c.arguments + " " + fasta);
        ASSERT_EQ(result.status, 0) << result.err;
        const auto rows = rowsOf(result.out);
        ASSERT_FALSE(rows.empty());
        char expected[32];
        std::snprintf(expected, sizeof expected, "%.3g", c.pvalue);
        EXPECT_EQ(rows[0][2], "21");
        EXPECT_EQ(rows[0][6], expected);
    }
    // The planted sites score 11.70 bits (log2 of 0.9664 / 0.25 six times).
    EXPECT_EQ(
        rowsOf(scan("--pvalue 0.001 --min-score 11.6 " + uniformFile + " " + fasta).out).size(),
        2u);
    EXPECT_EQ(
        rowsOf(scan("--pvalue 0.001 --min-score 11.8 " + uniformFile + " " + fasta).out).size(),
        0u);
}

TEST(ScanRun, OrthologsFlagConservedHits) {
    const Scratch scratch("orthologs");
    const std::string motif = scratch.file("site.meme", motifText);
    const std::string site = filler + "TTCGCG" + filler, none = filler + filler;
    // g1: site in species 0 and 2 (conserved); g2: in species 1 and 2 only (not);
    // g3: in species 0 only (not); g4: nowhere, and missing from species 1 and 2.
    const std::string s0 = scratch.file("s0.fa", ">g1\n" + site + "\n>g2\n" + none + "\n>g3\n" +
                                                     site + "\n>g4\n" + none + "\n");
    const std::string s1 =
        scratch.file("s1.fa", ">g1\n" + none + "\n>g2\n" + none + "CGCGAA\n>g3\n" + none + "\n");
    const std::string s2 =
        scratch.file("s2.fa", ">g3\n" + none + "\n>g2\n" + site + "\n>g1\n" + site + "\n");
    const ProgramResult result =
        scan("--orthologs --pvalue 0.001 " + motif + " " + s0 + " " + s1 + " " + s2);
    ASSERT_EQ(result.status, 0) << result.err;
    const auto lines = linesOfText(result.out);
    ASSERT_EQ(lines.size(), 5u) << result.out;
    EXPECT_EQ(fieldsOf(lines[0]).size(), 4u + 3 * 7);
    const struct {
        std::string gene, withHit, conserved;
    } expected[] = {{"g1", "2", "1"}, {"g2", "2", "0"}, {"g3", "1", "0"}, {"g4", "0", "0"}};
    const auto rows = rowsOf(result.out);
    for (std::size_t g = 0; g < 4; ++g) {
        SCOPED_TRACE(expected[g].gene);
        EXPECT_EQ(rows[g][1], expected[g].gene);
        EXPECT_EQ(rows[g][2], expected[g].withHit);
        EXPECT_EQ(rows[g][3], expected[g].conserved);
    }
    // g2 in species 1: the reverse-strand site at 41-46; g4 has no species-1 sequence.
    const std::vector<std::string> g2s1(rows[1].begin() + 11, rows[1].begin() + 18);
    EXPECT_EQ(g2s1,
              (std::vector<std::string>{"g2", "41", "46", "-", g2s1[4], "0.000244", "TTCGCG"}));
    EXPECT_EQ(rows[3][11], "na");
    EXPECT_EQ(rows[3][4], "g4");
    EXPECT_EQ(result.err,
              "gestrel-scan: 2 ortholog sequences named by the genes are missing (na)\n"
              "gestrel-scan: site: a hit in species 0 in 2 of 4 genes, conserved in 1\n");

    // Through a map whose species-1 names differ: g3's species-1 sequence is now g1's.
    const std::string map = scratch.file("map.txt", "# gene s0 s1 s2\ng3 g1 g3\ng2 g2 g2\n");
    const ProgramResult mapped = scan("--orthologs --map " + map + " --pvalue 0.001 " + motif +
                                      " " + s0 + " " + s1 + " " + s2);
    ASSERT_EQ(mapped.status, 0) << mapped.err;
    const auto mappedRows = rowsOf(mapped.out);
    ASSERT_EQ(mappedRows.size(), 2u);
    EXPECT_EQ(mappedRows[0][1], "g3");
    EXPECT_EQ(mappedRows[0][3], "0");
    EXPECT_EQ(mappedRows[1][1], "g2");
}

TEST(ScanRun, NamesASpreadsheetWouldTakeForAFormulaAreQuoted) {
    const Scratch scratch("formulaNames");
    const std::string motif = scratch.file("site.meme", motifText);
    const std::string site = filler + "TTCGCG" + filler;
    const std::string s0 = scratch.file("s0.fa", ">=SUM(A1)\n" + site + "\n>@g\n" + site + "\n");
    const std::string s1 = scratch.file("s1.fa", ">=SUM(A1)\n" + site + "\n>@g\n" + site + "\n");
    const ProgramResult table = scan("--pvalue 0.001 " + motif + " " + s0);
    ASSERT_EQ(table.status, 0) << table.err;
    const auto rows = rowsOf(table.out);
    ASSERT_EQ(rows.size(), 2u) << table.out;
    EXPECT_EQ(rows[0][1], "\"'=SUM(A1)\"");
    EXPECT_EQ(rows[1][1], "\"'@g\"");
    const ProgramResult orthologs =
        scan("--orthologs --pvalue 0.001 " + motif + " " + s0 + " " + s1);
    ASSERT_EQ(orthologs.status, 0) << orthologs.err;
    const auto genes = rowsOf(orthologs.out);
    ASSERT_EQ(genes.size(), 2u) << orthologs.out;
    EXPECT_EQ(genes[0][1], "\"'=SUM(A1)\"");
    EXPECT_EQ(genes[0][4], "\"'=SUM(A1)\"");  // species 0's own name
    EXPECT_EQ(genes[0][11], "\"'=SUM(A1)\""); // and species 1's
    // BED keeps the names as they are: genome tools match them with their own files.
    const ProgramResult bed = scan("--bed --pvalue 0.001 " + motif + " " + s0);
    EXPECT_EQ(fieldsOf(linesOfText(bed.out)[0])[0], "=SUM(A1)");
}

TEST(ScanRun, BrokenInputIsOneLineAndNoOutput) {
    const Scratch scratch("broken");
    const std::string motif = scratch.file("site.meme", motifText);
    const std::string good = scratch.file("good.fa", ">s\nACGT\n");
    const std::string fifo = quoted((scratch.folder / "fifo").string());
    ASSERT_EQ(mkfifo((scratch.folder / "fifo").c_str(), 0600), 0);
    // Sparse: 17 MB that take no room.
    const std::string huge = scratch.file("huge.txt", "A 0.3\nC 0.2\nG 0.2\nT 0.3\n");
    fs::resize_file(scratch.folder / "huge.txt", std::uintmax_t(17) << 20);
    const struct {
        std::string arguments;
        std::string message;
    } cases[] = {
        {motif + " " + good + " " + scratch.file("empty.fa", ""),
         (scratch.folder / "empty.fa").string() + ":1: empty file: no FASTA record"},
        {motif + " " + scratch.file("headerless.fa", "ACGT\n>s\nACGT\n"),
         (scratch.folder / "headerless.fa").string() +
             ":1: text before the first header line (a FASTA record starts with '>')"},
        {"--pvalue 2 " + motif + " " + good, "--pvalue must be above 0 and at most 1 (got 2)"},
        {"--background 0.5,0.5,0.5 " + motif + " " + good,
         "--background 0.5,0.5,0.5: no such file, and not four numbers A,C,G,T either"},
        {"--orthologs " + motif + " " + scratch.file("twice.fa", ">a\nAC\n>a\nGT\n") + " " + good,
         (scratch.folder / "twice.fa").string() +
             ":3: sequence name a appears twice (first at line 1)"},
        // A header with no end in sight would be copied into every hit.
        {motif + " " + scratch.file("longHeader.fa", ">s\nACGT\n>" + std::string(70000, 'x')),
         (scratch.folder / "longHeader.fa").string() +
             ":3: header line longer than 65536 characters"},
        // Backgrounds that never end or would take long to read.
        {"--background /dev/zero " + motif + " " + good,
         "/dev/zero: cannot read: not a plain file (a device or a pipe); --background takes a "
         "file of base frequencies"},
        {"--background " + fifo + " " + motif + " " + good,
         (scratch.folder / "fifo").string() +
             ": cannot read: not a plain file (a device or a pipe); --background takes a file "
             "of base frequencies"},
        {"--background " + huge + " " + motif + " " + good,
         (scratch.folder / "huge.txt").string() + ": larger than 16 MB: not a background file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const ProgramResult result = scan(c.arguments);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "gestrel-scan: " + c.message + "\n");
    }
}

// A motif of 0/1 columns reaches 9 of the thousands of scores in its range: a window
// with k mismatches has p = P(at most k of 8 uniform bases miss), whichever way the
// p-values are kept.
TEST(ScanRun, ZeroOneMatrixPvaluesByHand) {
    const Scratch scratch("zeroOne");
    std::string text = "MEME version 4\n\nALPHABET= ACGT\n\nMOTIF exact\n"
                       "letter-probability matrix: alength= 4 w= 8 nsites= 20\n";
    for (int j = 0; j < 8; ++j)
        text += j % 2 == 0 ? "1 0 0 0\n" : "0 1 0 0\n";
    const std::string motif = scratch.file("exact.meme", text);
    // ACACACAC, then with 1, 2 and 3 mismatches, between N (no other window is a test).
    const std::string fasta =
        scratch.file("s.fa", ">s\nNNACACACACNNACACACAGNNTCACACAGNNTTACACAGNN\n");
    const ProgramResult result = scan("--pvalue 0.03 " + motif + " " + fasta);
    ASSERT_EQ(result.status, 0) << result.err;
    const auto rows = rowsOf(result.out);
    ASSERT_EQ(rows.size(), 4u) << result.out;
    double atMost = 0, binomial = 1;
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        atMost += binomial * std::pow(0.75, k) * std::pow(0.25, 8 - k);
        binomial = binomial * (8 - k) / (k + 1);
        char expected[32];
        std::snprintf(expected, sizeof expected, "%.3g", atMost);
        EXPECT_EQ(rows[std::size_t(k)][2], std::to_string(3 + 10 * k));
        EXPECT_EQ(rows[std::size_t(k)][6], expected);
        // 8 tests: four windows, two strands.
        std::snprintf(expected, sizeof expected, "%.3g", atMost * 8 / (k + 1));
        EXPECT_EQ(rows[std::size_t(k)][7], expected);
    }
}

// Random bases, the same every time.
std::string randomBases(std::size_t length, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bases(length, 'A');
    for (char& c : bases)
        c = "ACGT"[generator() % 4];
    return bases;
}

// At p = 1 every window is a hit: 60,000 of them, about 1.7 MB, go through temporary
// files with --memory 1 and must come out as they do from memory, in both orders.
TEST(ScanRun, HitsBeyondTheMemoryGoThroughTemporaryFiles) {
    const Scratch scratch("spill");
    const std::string motif = scratch.file("site.meme", motifText);
    const std::string fasta = scratch.file("s.fa", ">b\n" + randomBases(20000, 1) + "\n>a\n" +
                                                       randomBases(10000, 2) + "\n");
    const std::string missing = quoted((scratch.folder / "no-such-folder").string());
    for (const std::string format : {"", "--bed "}) {
        SCOPED_TRACE(format);
        const ProgramResult inMemory = scan(format + "--pvalue 1 " + motif + " " + fasta);
        ASSERT_EQ(inMemory.status, 0) << inMemory.err;
        EXPECT_GT(inMemory.out.size(), std::size_t(1) << 20);
        const ProgramResult spilled = scan(format + "--memory 1 --pvalue 1 " + motif + " " + fasta);
        ASSERT_EQ(spilled.status, 0) << spilled.err;
        EXPECT_TRUE(spilled.out == inMemory.out);
        // Where no temporary file can be made: one line, nothing printed.
        const ProgramResult nowhere =
            runCommand("TMPDIR=" + missing + " " + quoted(GESTREL_SCAN_BINARY) + " " + format +
                           "--memory 1 --pvalue 1 " + motif + " " + fasta,
                       GESTREL_SCAN_SCRATCH);
        EXPECT_EQ(nowhere.status, 1);
        EXPECT_EQ(nowhere.out, "");
        EXPECT_EQ(nowhere.err, "gestrel-scan: temporary file in " +
                                   (scratch.folder / "no-such-folder").string() +
                                   ": cannot create: No such file or directory\n");
    }
    // Every window of both strands, once.
    const auto rows = rowsOf(scan("--pvalue 1 " + motif + " " + fasta).out);
    ASSERT_EQ(rows.size(), 2u * (19995 + 9995));
}

// A width-6 motif's best word has p = 4^-6 = 0.000244 under a uniform background: at
// the default 1e-4 it cannot hit even on its own consensus, and says so.
TEST(ScanRun, MotifsThatCanNeverHitAreSaid) {
    const Scratch scratch("neverHit");
    const std::string motif = scratch.file("site.meme", motifText);
    const std::string fasta = scratch.file("s.fa", ">s\n" + filler + "TTCGCG" + filler + "\n");
    const std::string never = "gestrel-scan: motif site (width 6) can never reach p <= 0.0001: "
                              "the smallest p-value it can reach is 0.000244; it gets no hit\n";
    const struct {
        std::string options;
        std::size_t hits;
        std::string err;
    } cases[] = {
        {"", 0, never},
        {"--pvalue 0.001", 1, ""},
        {"--pvalue 0.001 --min-score 20", 0,
         "gestrel-scan: motif site can never reach --min-score 20: its highest score is 11.706 "
         "bits; it gets no hit\n"},
        {"--orthologs", 0,
         never + "gestrel-scan: site: a hit in species 0 in 0 of 1 genes, conserved in 0\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        const bool orthologs = c.options == "--orthologs";
        const ProgramResult result =
            scan(c.options + " " + motif + " " + fasta + (orthologs ? " " + fasta : ""));
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, c.err);
        if (!orthologs) {
            EXPECT_EQ(rowsOf(result.out).size(), c.hits);
        }
    }
}

// Orthologous files share sequence names: with more than one file a last column says
// which file a hit is in. A byte-order mark at the start of a file is skipped.
TEST(ScanRun, SeveralFilesGetAFileColumn) {
    const Scratch scratch("fileColumn");
    const std::string motif = scratch.file("site.meme", motifText);
    const std::string record = ">s\n" + filler + "TTCGCG" + filler + "\n";
    const std::string first = scratch.file("first.fa", record);
    const std::string second = scratch.file("second.fa", "\xEF\xBB\xBF" + record);
    const std::string firstPath = (scratch.folder / "first.fa").string();
    const std::string secondPath = (scratch.folder / "second.fa").string();
    const ProgramResult one = scan("--pvalue 0.001 " + motif + " " + second);
    ASSERT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(one.out, "motif\tsequence\tstart\tend\tstrand\tscore\tpvalue\tqvalue\tmatched\n"
                       "site\ts\t21\t26\t+\t11.706\t0.000244\t0.02\tTTCGCG\n");
    const ProgramResult two = scan("--pvalue 0.001 " + motif + " " + first + " " + second);
    ASSERT_EQ(two.status, 0) << two.err;
    EXPECT_EQ(two.out, "motif\tsequence\tstart\tend\tstrand\tscore\tpvalue\tqvalue\tmatched\tfile\n"
                       "site\ts\t21\t26\t+\t11.706\t0.000244\t0.02\tTTCGCG\t" +
                           firstPath + "\nsite\ts\t21\t26\t+\t11.706\t0.000244\t0.02\tTTCGCG\t" +
                           secondPath + "\n");
    EXPECT_EQ(scan("--bed --pvalue 0.001 " + motif + " " + first + " " + second).out,
              "s\t20\t26\tsite\t361\t+\t" + firstPath + "\ns\t20\t26\tsite\t361\t+\t" + secondPath +
                  "\n");
}

// AddressSanitizer keeps freed blocks in quarantine (hundreds of MB) and ThreadSanitizer
// doubles every allocation: a peak measured under either says nothing of the program's.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool underSanitizer = true;
#elif defined(__has_feature)
constexpr bool underSanitizer = __has_feature(address_sanitizer) || __has_feature(thread_sanitizer);
#else
constexpr bool underSanitizer = false;
#endif

// A motif of width 20 with uneven columns spans tens of thousands of score steps from
// its threshold to its best; 1,000 of them on a short sequence must cost about their
// widths, not their ranges (which took about 120 KB per motif, 135 MB here).
// `width` rows of a MEME matrix, each base at least `floor` before the row is scaled
// to sum 1.
std::string randomColumns(std::mt19937& generator, int width, double floor) {
    std::string text;
    for (int j = 0; j < width; ++j) {
        double column[4], sum = 0;
        for (double& p : column)
            sum += p = floor + double(generator() % 1000) / 1000;
        for (double p : column)
            text += std::to_string(p / sum) + " ";
        text += "\n";
    }
    return text;
}

TEST(ScanRun, MemoryPerMotifFollowsItsWidth) {
    if (underSanitizer) GTEST_SKIP() << "peak memory under a sanitizer";
    const Scratch scratch("manyMotifs");
    std::mt19937 generator(7);
    std::string text = "MEME version 4\n\nALPHABET= ACGT\n\n";
    for (int m = 0; m < 1000; ++m) {
        text += "MOTIF wide" + std::to_string(m) +
                "\nletter-probability matrix: alength= 4 w= 20 nsites= 20\n" +
                randomColumns(generator, 20, 0.02);
    }
    scratch.file("wide.meme", text);
    scratch.file("s.fa", ">s\n" + randomBases(2000, 3) + "\n");
    const std::string motifPath = (scratch.folder / "wide.meme").string();
    const std::string fastaPath = (scratch.folder / "s.fa").string();
    const MeasuredRun run =
        runMeasured({GESTREL_SCAN_BINARY, "--threads", "1", motifPath, fastaPath});
    ASSERT_NE(run.status, -1) << "not started, not reaped or ended by a signal";
    EXPECT_EQ(run.status, 0);
    EXPECT_LT(run.peakKilobytes, 80L * 1024) << "peak resident kilobytes";
}

// A motif's hit scores are listed while they are few and get a slot per score once
// there are many (p = 1 on 3,000 bases of a width-12 motif: thousands of scores). A
// window's p-value is the same either way.
TEST(ScanRun, PvaluesAgreeWhetherFewOrManyScoresAreHit) {
    const Scratch scratch("fewOrMany");
    std::mt19937 generator(5);
    const std::string text = "MEME version 4\n\nALPHABET= ACGT\n\nMOTIF mixed\n"
                             "letter-probability matrix: alength= 4 w= 12 nsites= 20\n" +
                             randomColumns(generator, 12, 0.05);
    const std::string motif = scratch.file("mixed.meme", text);
    const std::string bases = randomBases(3000, 4);
    const std::string many = scratch.file("many.fa", ">s\n" + bases + "\n");
    const std::string few = scratch.file("few.fa", ">s\n" + bases.substr(0, 60) + "\n");
    const auto manyRows = rowsOf(scan("--pvalue 1 " + motif + " " + many).out);
    const auto fewRows = rowsOf(scan("--pvalue 1 " + motif + " " + few).out);
    ASSERT_EQ(manyRows.size(), 2u * 2989);
    ASSERT_EQ(fewRows.size(), 2u * 49);
    std::set<std::string> scores;
    for (const auto& row : manyRows)
        scores.insert(row[4] + row[5]);
    EXPECT_GT(scores.size(), 2048u) << "distinct scores: the many-score case is not reached";
    std::map<std::string, std::string> pvalueOf; // strand and start to the p-value
    for (const auto& row : manyRows)
        pvalueOf[row[4] + row[2]] = row[6];
    for (const auto& row : fewRows) {
        SCOPED_TRACE(row[4] + row[2]);
        EXPECT_EQ(pvalueOf[row[4] + row[2]], row[6]);
    }
}

} // namespace
