// The streaming FASTA reader: records read in pieces, gzip read like plain text, and
// one error line naming file and line for each kind of broken file.
#include "fasta.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

fs::path scratchFile(const std::string& name, const std::string& text) {
    fs::create_directories(GESTREL_MOTIF_SCRATCH);
    const fs::path path = fs::path(GESTREL_MOTIF_SCRATCH) / name;
    // Binary mode keeps the \r\n endings and the mark's bytes as given. The unnamed stream is
    // destroyed at the end of this statement, so the text is written out before the path is
    // returned; an earlier file of that name is replaced.
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

fs::path gzipFile(const std::string& name, const std::string& text) {
    fs::create_directories(GESTREL_MOTIF_SCRATCH);
    const fs::path path = fs::path(GESTREL_MOTIF_SCRATCH) / name;
    gzFile file = gzopen(path.c_str(), "wb");
    gzwrite(file, text.data(), unsigned(text.size()));
    // gzclose writes what zlib still buffers and the gzip trailer, so the file is complete only
    // after it.
    gzclose(file);
    return path;
}

// What the tests compare of one record. line is the header's line number, counted from 1, and the
// defaulted == lets EXPECT_EQ compare whole vectors.
struct Record {
    std::string name;
    std::string letters;
    long line;
    bool operator==(const Record&) const = default;
};

// Every record, read `piece` letters at a time.
std::vector<Record> readAll(const fs::path& path, std::size_t piece) {
    FastaReader reader(path.string());
    std::vector<Record> records;
    while (reader.nextRecord()) {
        Record record{reader.name(), "", reader.headerLine()};
        std::string letters;
        // letters accumulates over the calls and the second argument is a total length, so the
        // limit must grow by piece each round: with pieces of 4 the limits for chr1 start at 4, 8
        // and 12.
        while (reader.readLetters(letters, letters.size() + piece)) {
        }
        record.letters = letters;
        records.push_back(record);
    }
    return records;
}

const std::string sample = ">chr1 the first one\n"
                           "ACGTN\r\n"
                           "acg tn\n"
                           "\n"
                           ">empty\n"
                           ">chr3\tdescription\n"
                           "AC-GT.*\n"
                           "TTT";

TEST(FastaReader, NamesAndLettersWhateverThePieceSize) {
    const std::vector<Record> expected = {
        {"chr1", "ACGTNacgtn", 1}, {"empty", "", 5}, {"chr3", "AC-GT.*TTT", 6}};
    const fs::path plain = scratchFile("sample.fa", sample);
    // Pieces of 1 stop after each letter, 3 stops inside lines, and 1000 takes the longest record,
    // ten letters, at once.
    for (std::size_t piece : {1, 3, 1000}) {
        SCOPED_TRACE(piece);
        EXPECT_EQ(readAll(plain, piece), expected);
    }
    EXPECT_EQ(readAll(gzipFile("sample.fa.gz", sample), 4), expected);
}

// chr1 is left after 2 of its 10 letters and the other two records without reading any, so
// nextRecord itself must find the next header or the end.
TEST(FastaReader, RecordsLeftUnreadAreSkipped) {
    FastaReader reader(scratchFile("skipped.fa", sample).string());
    ASSERT_TRUE(reader.nextRecord());
    std::string letters;
    reader.readLetters(letters, 2);
    EXPECT_EQ(letters, "AC");
    ASSERT_TRUE(reader.nextRecord());
    ASSERT_TRUE(reader.nextRecord());
    EXPECT_EQ(reader.name(), "chr3");
    EXPECT_FALSE(reader.nextRecord());
}

// An editor's byte-order mark at the start, plain or compressed, and a header just at
// the limit are read as usual.
TEST(FastaReader, ByteOrderMarkAndLongestHeader) {
    const std::string mark = "\xEF\xBB\xBF";
    // The '>' counts towards the limit: '>', 's' and 65534 x make exactly 65536 characters.
    const std::string longest = ">s" + std::string(65536 - 2, 'x');
    const struct {
        fs::path path;
        std::vector<Record> expected;
    } cases[] = {
        {scratchFile("mark.fa", mark + sample), readAll(scratchFile("plain.fa", sample), 100)},
        {gzipFile("mark.fa.gz", mark + sample), readAll(scratchFile("plain.fa", sample), 100)},
        {scratchFile("longest.fa", longest + "\nAC\n"),
         {{"s" + std::string(65536 - 2, 'x'), "AC", 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        EXPECT_EQ(readAll(c.path, 7), c.expected);
    }
}

TEST(FastaReader, BrokenFilesNameTheirLine) {
    const struct {
        std::string text;
        std::string message; // after "file:"
    } cases[] = {
        {"", "1: empty file: no FASTA record"},
        {"\n  \n", "3: no FASTA record (no line starts with '>')"},
        {"ACGT\n>s\nACGT\n",
         "1: text before the first header line (a FASTA record starts with '>')"},
        {">s\nACGT\n>\nAC\n", "3: header without a sequence name"},
        {">s\nACGT\n>t\nAC1T\n",
         "4: character '1' is not a sequence letter (letters, '-', '.' and '*' only)"},
        {">s\n>t\n\n", "4: no sequence: every record is empty"},
        // A header that never ends (a file without line breaks) is not copied whole.
        {">s\nAC\n>" + std::string(65536, 'x') + "\nAC\n",
         "3: header line longer than 65536 characters"},
        // Only at the very start is the mark skipped.
        {">s\nAC\n\xEF\xBB\xBF>t\nAC\n", "3: character byte 0xEF is not a sequence letter "
                                         "(letters, '-', '.' and '*' only)"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // A new name per case keeps the files apart, and the message is expected to start with
        // that path.
        const fs::path path = scratchFile("broken" + std::to_string(n++) + ".fa", c.text);
        try {
            readAll(path, 100);
            // Reached only when readAll returns without throwing; the failure is not fatal, so the
            // remaining cases still run.
            ADD_FAILURE() << "no error";
        } catch (const MotifError& error) {
            EXPECT_EQ(error.what(), path.string() + ":" + c.message);
        }
    }
}

TEST(FastaReader, TruncatedGzipIsAnError) {
    std::string text;
    for (int i = 0; i < 2000; ++i)
        text += ">s" + std::to_string(i) + "\nACGTTGCAACGGTACCATGA\n";
    const fs::path whole = gzipFile("whole.fa.gz", text);
    std::ifstream in(whole, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Half the bytes keep the gzip header but lose the end of the compressed data and the trailer.
    const fs::path cut = scratchFile("cut.fa.gz", bytes.substr(0, bytes.size() / 2));
    EXPECT_THROW(readAll(cut, 100), MotifError);
    EXPECT_THROW(FastaReader("/nonexistent/file.fa"), MotifError);
}

} // namespace
