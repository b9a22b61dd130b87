// The fast scan against the plain one on random sequence: the same hits, exactly, for
// motifs narrower and wider than the word table, at thresholds from none to
// unreachable, and across the pieces a long record is read in.
#include "scanner.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// A hit as the record scanner tells it, kept.
struct RecordHit {
    std::size_t matrix;
    std::uint64_t start;
    int score;
    std::string letters;
};

struct Case {
    int width;
    int threshold; // relative to the matrix's best score
};

StrandMatrix randomMatrix(std::mt19937& generator, int width, int belowBest) {
    std::uniform_int_distribution<int> entry(-3000, 2000);
    StrandMatrix matrix;
    int best = 0;
    for (int j = 0; j < width; ++j) {
        std::array<int, 4> column;
        for (int& score : column)
            score = entry(generator);
        best += *std::max_element(column.begin(), column.end());
        matrix.scores.push_back(column);
    }
    matrix.threshold = best - belowBest;
    return matrix;
}

// Random letters, one in ten lower case, with N runs and other letters now and then.
std::string randomLetters(std::mt19937& generator, std::size_t length) {
    std::uniform_int_distribution<int> pick(0, 999);
    std::string letters(length, 'A');
    for (char& c : letters) {
        const int r = pick(generator);
        c = r < 5 ? 'N' : r < 7 ? 'R' : r < 100 ? "acgt"[r % 4] : "ACGT"[r % 4];
    }
    for (std::size_t at = 1000; at + 40 < length; at += 7919)
        letters.replace(at, 30, 30, 'N');
    return letters;
}

TEST(FastScanner, SameHitsAsThePlainScan) {
    std::mt19937 generator(7);
    const std::string letters = randomLetters(generator, 20000);
    std::vector<unsigned char> codes(letters.size());
    encodeLetters(letters.data(), letters.size(), false, codes.data());
    ChunkIndex chunk;
    chunk.codes = codes;
    indexChunk(letters.size(), chunk);
    const Case cases[] = {{1, 0},     {3, 500},   {6, 2000},  {7, 3000},   {8, 3000},
                          {12, 6000}, {20, 9000}, {20, 1000}, {9, 100000}, {5, -1}};
    for (const Case& c : cases) {
        for (std::size_t firstStart : {std::size_t(0), std::size_t(13)}) {
            SCOPED_TRACE(testing::Message() << "width " << c.width << ", threshold best - "
                                            << c.threshold << ", from " << firstStart);
            const StrandMatrix matrix = randomMatrix(generator, c.width, c.threshold);
            std::vector<WindowHit> plain;
            naiveScan(matrix, codes.data(), codes.size(), firstStart, plain);
            // With pass bits, and with the two tables the matrices past the bits'
            // budget read instead.
            for (const bool passBits : {true, false}) {
                SCOPED_TRACE(passBits ? "pass bits" : "two tables");
                std::vector<WindowHit> fast;
                FastScanner(matrix, passBits).scan(chunk, firstStart, fast);
                ASSERT_EQ(plain.size(), fast.size());
                for (std::size_t i = 0; i < plain.size(); ++i) {
                    EXPECT_EQ(plain[i].start, fast[i].start);
                    EXPECT_EQ(plain[i].score, fast[i].score);
                }
            }
            if (c.threshold > 50000) {
                EXPECT_FALSE(plain.empty());
            }
        }
    }
}

TEST(RecordScanner, PiecesGiveTheHitsOfTheWholeRecord) {
    std::mt19937 generator(11);
    const std::string letters = randomLetters(generator, 2 * chunkLetters + 12345);
    std::vector<StrandMatrix> matrices;
    // The last one passes every window, so a window scanned twice or missed at the
    // seam of two pieces shows.
    for (const Case& c :
         {Case{4, 400}, Case{7, 2500}, Case{15, 5000}, Case{20, 7000}, Case{9, 100000}})
        matrices.push_back(randomMatrix(generator, c.width, c.threshold));

    // The whole record at once, by the plain scan.
    std::vector<unsigned char> codes(letters.size());
    encodeLetters(letters.data(), letters.size(), true, codes.data());
    std::vector<RecordHit> expected;
    std::vector<std::uint64_t> expectedCounts(matrices.size(), 0);
    for (std::size_t m = 0; m < matrices.size(); ++m) {
        std::vector<WindowHit> hits;
        naiveScan(matrices[m], codes.data(), codes.size(), 0, hits);
        for (const WindowHit& hit : hits)
            expected.push_back(
                {m, hit.start, hit.score, letters.substr(hit.start, matrices[m].scores.size())});
        const std::size_t width = matrices[m].scores.size();
        for (std::size_t start = 0; start + width <= codes.size(); ++start) {
            bool bases = true;
            for (std::size_t j = 0; j < width; ++j)
                bases = bases && codes[start + j] != notABase;
            expectedCounts[m] += bases;
        }
    }
    const auto order = [](const RecordHit& a, const RecordHit& b) {
        return a.matrix != b.matrix ? a.matrix < b.matrix : a.start < b.start;
    };
    std::sort(expected.begin(), expected.end(), order);

    const struct {
        bool naive;
        unsigned threads;
    } scans[] = {{false, 1}, {true, 1}, {false, 3}};
    for (const auto& [naive, threads] : scans) {
        SCOPED_TRACE(testing::Message()
                     << (naive ? "plain" : "fast") << " scan in pieces, " << threads << " threads");
        RecordScanner scanner(matrices, true, naive, threads);
        std::size_t given = 0;
        std::vector<RecordHit> hits;
        std::vector<std::uint64_t> counts;
        // Handed out as a reader does: up to the limit, or what is left.
        scanner.scanRecord(
            [&](std::string& out, std::size_t limit) {
                const std::size_t piece = std::min(limit - out.size(), letters.size() - given);
                out.append(letters, given, piece);
                given += piece;
                return piece > 0;
            },
            [&](std::size_t m, std::uint64_t start, int score, const char* matched) {
                hits.push_back({m, start, score, std::string(matched, matrices[m].scores.size())});
            },
            counts);
        std::sort(hits.begin(), hits.end(), order);
        ASSERT_EQ(hits.size(), expected.size());
        for (std::size_t i = 0; i < hits.size(); ++i) {
            EXPECT_EQ(hits[i].matrix, expected[i].matrix);
            EXPECT_EQ(hits[i].start, expected[i].start);
            EXPECT_EQ(hits[i].score, expected[i].score);
            EXPECT_EQ(hits[i].letters, expected[i].letters);
        }
        EXPECT_EQ(counts, expectedCounts);
    }
    EXPECT_GT(expected.size(), 100u);
}

} // namespace
