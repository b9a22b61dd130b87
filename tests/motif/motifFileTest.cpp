// The motif-file readers on one small file of each format, their errors, and the MEME
// writer read back.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "motif.h"

namespace {

// One text and what reading it must give. The id, name, columns and sites are compared with the
// last motif alone; earlier motifs of the same text only show up in the count.
struct ReaderCase {
    const char* what;
    const char* source;
    const char* text;
    const char* id;   // of the last motif
    const char* name; // of the last motif
    std::size_t motifs;
    std::vector<Column> columns; // of the last motif
    double sites;
};

// Counts 3 1 0 0 (N = 4) with the pseudocount of 1: (3 + 0.25) / 5 and so on.
const Column countsA3C1 = {3.25 / 5, 1.25 / 5, 0.25 / 5, 0.25 / 5};
// Counts 0 0 4 0 under the same rule: G gets (4 + 0.25) / 5 = 0.85 and each other base 0.25 / 5 =
// 0.05.
const Column countsG4 = {0.25 / 5, 0.25 / 5, 4.25 / 5, 0.25 / 5};

// Other tests pick entries by index (0, 2 and 7), so a new case belongs at the end. Sites is the
// column total for count matrices, here 3 + 1 = 4, the nsites value for MEME, and 0 where the last
// matrix gives neither. A matrix without a header line takes its id from the source path without
// folder and extension: "dir/single.pfm" gives "single".
const ReaderCase readerCases[] = {
    {"MEME as gestrel-export writes it",
     "a.meme",
     "MEME version 4\n\nALPHABET= ACGT\n\nstrands: + -\n\n"
     "Background letter frequencies\nA 0.300000 C 0.200000 G 0.200000 T 0.300000\n\n"
     "MOTIF motif0_s0 ACG\nletter-probability matrix: alength= 4 w= 2 nsites= 3\n"
     " 1.000000 0.000000 0.000000 0.000000\n 0.333333 0.666667 0.000000 0.000000\n",
     "motif0_s0",
     "ACG",
     1,
     {{1, 0, 0, 0}, {1 / 3.0, 2 / 3.0, 0, 0}},
     3},
    {"MEME with E=, URL, a background over two lines, a log-odds matrix and CRLF",
     "b.txt",
     "some program's own text first\r\nMEME version 5.5.0\r\n\r\nALPHABET= ACGT\r\n"
     "Background letter frequencies (from file x):\r\nA 0.25 C 0.25\r\nG 0.25 T 0.25\r\n"
     "MOTIF first\r\nlog-odds matrix: alength= 4 w= 1 n= 10 E= 0\r\n 1 -1 -1 -1\r\n"
     "letter-probability matrix: alength=4 w=1 nsites=12 E=1.2e-5\r\n"
     "  0.5 0.5 0 0\r\nURL http://example.org/first\r\n"
     "MOTIF MA0001.1 two words\r\nletter-probability matrix:\r\n0 0 0 1\r\n0 0 1 0\r\n",
     "MA0001.1",
     "two words",
     2,
     {{0, 0, 0, 1}, {0, 0, 1, 0}},
     0},
    {"JASPAR plain rows with headers",
     "c.pfm",
     ">MA0004.1 Arnt\n3 0\n1 0\n0 4\n0 0\n>MA0005.1 AG\n3 0\n1 0\n0 4\n0 0\n",
     "MA0005.1",
     "AG",
     2,
     {countsA3C1, countsG4},
     4},
    {"JASPAR bracketed rows, tab-separated header",
     "d.jaspar",
     ">MA0010.1\tbr_Z1\nA  [3 0 ]\nC  [ 1  0 ]\nG  [0 4]\nT  [ 0 0 ]\n",
     "MA0010.1",
     "br_Z1",
     1,
     {countsA3C1, countsG4},
     4},
    {"JASPAR bracketed rows in another base order",
     "e.jaspar",
     ">X\nT [0 0]\nG [0 4]\nC [1 0]\nA [3 0]\n",
     "X",
     "",
     1,
     {countsA3C1, countsG4},
     4},
    {"one row per position after a JASPAR header (Cluster-Buster)",
     "f.cb",
     ">A\n3 1 0 0\n0 0 4 0\n0 0 4 0\n0 0 4 0\n0 0 4 0\n",
     "A",
     "",
     1,
     {countsA3C1, countsG4, countsG4, countsG4, countsG4},
     4},
    {"JASPAR single matrix without header",
     "dir/single.pfm",
     "3 0\n1 0\n0 4\n0 0\n",
     "single",
     "",
     1,
     {countsA3C1, countsG4},
     4},
    {"TRANSFAC with PO, fractional counts and a consensus column",
     "matrix.dat",
     "VV  TRANSFAC MATRIX TABLE\nXX\n//\nAC  M00001\nXX\nID  V$MYOD_01\nXX\nNA  MyoD\n"
     "PO     A     C     G     T\n01     0     0     0     0\n02  3.00  1.00  0.00  0.00 M\n"
     "XX\nBF  T00526; MyoD\n//\nAC  M00002\nNA  unnamed\nP0      A      C      G      T\n"
     "01      3      1      0      0\n02      0      0      4      0\nXX\n//\n",
     "M00002",
     "unnamed",
     2,
     {countsA3C1, countsG4},
     4},
    {"MacIsaac rows of probabilities after ALPHABET=",
     "pwm/mbp1_macisaac.pwm",
     "ALPHABET= ACGT\n0\t1\t0\t0\n0.25\t0.25\t0.5\t0\n",
     "mbp1_macisaac",
     "",
     1,
     {{0, 1, 0, 0}, {0.25, 0.25, 0.5, 0}},
     0},
};

// Runs each text through readMotifText, which tells the format without being told. The source does
// not have to exist as a file, since it only labels the motif and may supply its id.
TEST(MotifFile, EachReaderReadsItsSmallFile) {
    for (const ReaderCase& c : readerCases) {
        SCOPED_TRACE(c.what);
        const MotifSet set = readMotifText(c.text, c.source);
        ASSERT_EQ(set.motifs.size(), c.motifs);
        const Motif& motif = set.motifs.back();
        EXPECT_EQ(motif.id, c.id);
        EXPECT_EQ(motif.name, c.name);
        EXPECT_EQ(motif.source, c.source);
        EXPECT_DOUBLE_EQ(motif.sites, c.sites);
        // Has to stop the test on a mismatch, because the loop below indexes both column lists by
        // the expected size.
        ASSERT_EQ(motif.columns.size(), c.columns.size());
        // The tolerance covers files that print six decimals: 0.333333 differs from 1 / 3.0 by
        // about 3.3e-7.
        for (std::size_t j = 0; j < c.columns.size(); ++j)
            for (int b = 0; b < 4; ++b)
                EXPECT_NEAR(motif.columns[j][b], c.columns[j][b], 1e-6) << j << " " << b;
    }
}

// A row of four zeros has N = 0, and the pseudocount alone gives (0 + 0.25) / 1 = 0.25 for each
// base. The first motif has both an AC and an ID line: the id comes from ID, while the kept line
// number, 4, is that of AC, where the entry starts.
TEST(MotifFile, TransfacRowsWithoutCountsBecomeUniformAndLinesAreKept) {
    const MotifSet set = readMotifText(readerCases[7].text, "matrix.dat");
    EXPECT_EQ(set.motifs[0].id, "V$MYOD_01");
    EXPECT_EQ(set.motifs[0].line, 4);
    for (int b = 0; b < 4; ++b)
        EXPECT_DOUBLE_EQ(set.motifs[0].columns[0][b], 0.25);
}

// A set read from a format without a background still holds usable frequencies, the uniform ones,
// so hasBackground is what tells them apart from frequencies the file stated.
TEST(MotifFile, MemeBackgroundIsKept) {
    const MotifSet withOne = readMotifText(readerCases[0].text, "a.meme");
    EXPECT_TRUE(withOne.hasBackground);
    EXPECT_NEAR(withOne.background[0], 0.3, 1e-12);
    EXPECT_NEAR(withOne.background[1], 0.2, 1e-12);
    const MotifSet without = readMotifText(readerCases[2].text, "c.pfm");
    EXPECT_FALSE(without.hasBackground);
    EXPECT_EQ(without.background, (Column{0.25, 0.25, 0.25, 0.25}));
}

// A text that must be refused, with the full error. The "x:" that opens each message is the source
// name handed to the reader, followed by the line number.
struct ErrorCase {
    const char* what;
    const char* text;
    const char* message; // the whole MotifError text
};

const ErrorCase errorCases[] = {
    {"empty file", "\n  \n", "x:1: the file is empty"},
    {"unknown format", "\nhello world\n",
     "x:2: not a motif file this program reads (MEME, JASPAR, TRANSFAC, or ALPHABET= rows)"},
    {"MEME motif with w= 0", "MEME version 4\nMOTIF m\nletter-probability matrix: w= 0\n",
     "x:3: the matrix has no columns (w= 0)"},
    {"MEME motif without a matrix", "MEME version 4\nMOTIF m\nMOTIF n\n",
     "x:2: motif m has no letter-probability matrix"},
    {"MEME header without motifs", "MEME version 4\n\nALPHABET= ACGT\n",
     "x:1: no motif in the file"},
    {"MEME row not summing to 1",
     "MEME version 4\nMOTIF m\nletter-probability matrix:\n"
     "0.5 0.5 0.5 0\n",
     "x:4: probabilities sum to 1.5, not 1"},
    {"MEME row too short",
     "MEME version 4\nMOTIF m\nletter-probability matrix: w= 2\n"
     "0.5 0.5 0 0\n0.5 0.5\n",
     "x:5: expected 4 probabilities, found 2"},
    {"MEME matrix cut short",
     "MEME version 4\nMOTIF m\nletter-probability matrix: w= 2\n"
     "0.5 0.5 0 0\n",
     "x:3: expected 2 rows, found 1"},
    {"MEME protein alphabet", "MEME version 4\nALPHABET= ACDEFGHIKLMNPQRSTVWY\n",
     "x:2: alphabet 'ACDEFGHIKLMNPQRSTVWY' is not DNA (ACGT)"},
    {"JASPAR negative count", ">m\n1 2\n3 -1\n0 0\n0 0\n",
     "x:1: motif m: negative entry in the matrix"},
    {"JASPAR non-numeric count", ">m\nA [1 2]\nC [3 x]\nG [0 0]\nT [0 0]\n",
     "x:3: 'x' is not a number"},
    {"JASPAR three rows", ">m\n1 2\n3 1\n0 0\n>n\n1\n1\n1\n1\n",
     "x:1: motif m: expected 4 rows (A, C, G, T), found 3"},
    {"JASPAR ragged rows", ">m\n1 2\n3 1\n0\n0 0\n",
     "x:4: motif m: rows hold different numbers of columns"},
    {"JASPAR all-zero counts", ">m\n0 0\n0 0\n0 0\n0 0\n",
     "x:1: motif m: the count matrix holds no counts"},
    {"TRANSFAC negative count", "ID  T\nP0 A C G T\n01 1 2 -3 4\n//\n",
     "x:2: motif T: negative entry in the matrix"},
    {"TRANSFAC row with a missing count", "ID  T\nP0 A C G T\n01 1 2 3\n//\n",
     "x:3: expected a position and 4 numbers, found 4 fields"},
    {"ALPHABET rows with a number too few", "ALPHABET= ACGT\n0.5 0.5 0\n",
     "x:2: expected 4 numbers, found 3"},
    {"ALPHABET without rows", "ALPHABET= ACGT\n", "x:1: motif x: the matrix has no columns"},
    {"NaN is not a number", "ALPHABET= ACGT\nnan 0 0 1\n", "x:2: 'nan' is not a number"},
};

// The source "x" also becomes the id of a motif without a header, which is why one message speaks
// of motif x. An exception of another type is not caught here and fails the test through
// GoogleTest.
TEST(MotifFile, BadFilesGetOneLineNamingFileAndLine) {
    for (const ErrorCase& c : errorCases) {
        SCOPED_TRACE(c.what);
        try {
            readMotifText(c.text, "x");
            ADD_FAILURE() << "no error";
        } catch (const MotifError& error) {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    }
}

// A path that cannot be opened raises the same exception type as a malformed text, so callers need
// one handler for both.
TEST(MotifFile, MissingFileIsAnError) {
    EXPECT_THROW(readMotifFile("/nonexistent/motifs.meme"), MotifError);
}

// A file that never ends or holds gigabytes is refused at once, not read into memory.
TEST(MotifFile, DevicesAndHugeFilesAreRefusedWithoutBeingRead) {
    const std::filesystem::path folder = GESTREL_MOTIF_SCRATCH;
    std::filesystem::create_directories(folder);
    const std::filesystem::path sparse = folder / "sparse.meme";
    {
        // resize_file needs an existing file, so an empty one is created and closed first.
        std::FILE* created = std::fopen(sparse.c_str(), "w");
        std::fclose(created);
    }
    // Sets the length to 2 GiB, 2147483648 bytes, without writing data; where the file system
    // supports sparse files this takes almost no disk space. The cast comes before the shift
    // because 2 << 30 does not fit in a 32-bit int.
    std::filesystem::resize_file(sparse, std::uintmax_t(2) << 30);
    // The two cases need different checks: /dev/zero never reaches an end and is refused for being
    // a device, while the sparse file is a regular file and is refused for its length.
    const struct {
        std::string path, message;
    } cases[] = {
        {"/dev/zero", "/dev/zero: cannot read: it is a device, not a file"},
        {sparse.string(), sparse.string() + ": larger than 100 MB; not a motif file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        try {
            readMotifFile(c.path);
            ADD_FAILURE() << "read without an error";
        } catch (const MotifError& error) {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    }
    // A failed EXPECT does not leave the test, so the large file is removed after a mismatch as
    // well.
    std::filesystem::remove(sparse);
}

// Starts from the TRANSFAC case because it holds two motifs with different ids and names, whose
// probabilities were derived from counts. The writer prints six decimals, hence the tolerance of
// 1e-6 on the values read back.
TEST(MotifFile, WrittenMemeReadsBackTheSameMotifs) {
    MotifSet set = readMotifText(readerCases[7].text, "matrix.dat");
    // Only the frequencies are set, not hasBackground. The writer puts out the background in
    // either case, so the set read back reports one.
    set.background = {0.3, 0.2, 0.2, 0.3};
    const std::filesystem::path folder = GESTREL_MOTIF_SCRATCH;
    std::filesystem::create_directories(folder);
    const std::string path = (folder / "written.meme").string();
    writeMemeFile(path, set);
    const MotifSet back = readMotifFile(path);
    ASSERT_EQ(back.motifs.size(), set.motifs.size());
    EXPECT_TRUE(back.hasBackground);
    EXPECT_NEAR(back.background[0], 0.3, 1e-6);
    for (std::size_t m = 0; m < set.motifs.size(); ++m) {
        EXPECT_EQ(back.motifs[m].id, set.motifs[m].id);
        EXPECT_EQ(back.motifs[m].name, set.motifs[m].name);
        EXPECT_DOUBLE_EQ(back.motifs[m].sites, set.motifs[m].sites);
        // Stops before the loops below could index past the end of a shorter matrix.
        ASSERT_EQ(back.motifs[m].columns.size(), set.motifs[m].columns.size());
        for (std::size_t j = 0; j < set.motifs[m].columns.size(); ++j)
            for (int b = 0; b < 4; ++b)
                EXPECT_NEAR(back.motifs[m].columns[j][b], set.motifs[m].columns[j][b], 1e-6);
    }
    // The writer does not create missing folders; it reports the failure as a MotifError.
    EXPECT_THROW(writeMemeFile((folder / "no/such/folder/x.meme").string(), set), MotifError);
}

// Compares the whole text, so spacing and blank lines are fixed too. Each comment string becomes a
// line starting with "#", an empty one a bare "#", and a blank line follows them. With sites at 0
// the matrix line carries no nsites, and a set whose background was never assigned is written with
// 0.25 for each base.
TEST(MotifFile, CommentHeaderComesBeforeTheVersionLine) {
    MotifSet set;
    // The values are given by position, so changing the order of the members of Motif changes what
    // they mean here.
    set.motifs.push_back({"id", "a name", {{0.1, 0.2, 0.3, 0.4}}, 0, "", 0});
    EXPECT_EQ(memeFileText(set, {"from somewhere", ""}),
              "# from somewhere\n#\n\nMEME version 4\n\nALPHABET= ACGT\n\nstrands: + -\n\n"
              "Background letter frequencies\nA 0.250000 C 0.250000 G 0.250000 T 0.250000\n"
              "\nMOTIF id a name\nletter-probability matrix: alength= 4 w= 1 E= 0\n"
              " 0.100000 0.200000 0.300000 0.400000\n");
}

} // namespace
