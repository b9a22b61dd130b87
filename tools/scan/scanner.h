// The scanning core of gestrel-scan: letters to base codes, the plain scan of every
// window, the fast scan that reaches the same hits with less work, and the record
// scanner that feeds either with a long sequence piece by piece.
//
// The fast scan has two steps. A table over every word of a block of wordLength
// adjacent columns gives the block's exact score plus the best the other columns could
// add; most windows fall short of the threshold right there. The survivors have their
// other columns added in order of how much each can lose, and are dropped as soon as
// the best they could still reach is below the threshold. Scores are whole numbers, so
// both scans agree on every window exactly.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// Base codes: A C G T are 0 to 3; everything else never matches.
constexpr unsigned char notABase = 4;
// Letters of the word table's block: 4^8 words, whose pass bits take 8 KB per matrix.
// The bounds themselves are the sums of two tables of 256 entries (the block's first
// and last four columns), read only for the few words that pass.
constexpr int wordLength = 8;
// The most memory the pass bits of all matrices take (4,096 matrices of width 8 or
// more); the matrices beyond test the sum of the two tables instead, which is slower
// by about a quarter but keeps each matrix's memory to its width.
constexpr std::size_t passBitsBudget = std::size_t(32) << 20;
// Letters scanned at a time (about 5 MB of index); the last width - 1 are kept for the
// next piece. Large enough that threads sharing out a piece's matrices get a few
// milliseconds of work each.
constexpr std::size_t chunkLetters = 1 << 20;

// Codes of `length` letters; lower-case letters are bases unless skipLowercase.
void encodeLetters(const char* letters, std::size_t length, bool skipLowercase,
                   unsigned char* codes);

// One strand of one motif as scanned: per column the rounded scores of A C G T, and the
// threshold a window's score must reach.
struct StrandMatrix {
    std::vector<std::array<int, 4>> scores;
    int threshold = 0;
};

struct WindowHit {
    std::uint32_t start; // window start in the piece
    int score;
};

// One piece of sequence, prepared once for every matrix.
struct ChunkIndex {
    std::vector<unsigned char> codes; // `length` codes, then wordLength zeros
    std::vector<std::uint16_t> words; // words[i]: letters i to i + wordLength - 1, A first
                                      // in the high bits, non-bases and the padding as A
    std::vector<std::uint16_t> runs;  // runs[i]: bases from i up to the next non-base,
                                      // at most 65535
    std::size_t length = 0;
};

// Fills the index from codes already in index.codes[0, length).
void indexChunk(std::size_t length, ChunkIndex& index);

// The plain scan: every window from `firstStart` on (and starting before `endStart`)
// that lies inside the piece and holds bases only, scored in full.
void naiveScan(const StrandMatrix& matrix, const unsigned char* codes, std::size_t length,
               std::size_t firstStart, std::vector<WindowHit>& hits,
               std::size_t endStart = SIZE_MAX);

// The fast scan over the same windows, with the same hits in the same order.
class FastScanner {
  public:
    // Without passBits the first step reads the two tables instead of one bit per word.
    FastScanner(const StrandMatrix& matrix, bool passBits);
    void scan(const ChunkIndex& chunk, std::size_t firstStart, std::vector<WindowHit>& hits,
              std::size_t endStart = SIZE_MAX) const;

  private:
    // Step one lives in scan's loop: the block's word, and whether its table bound
    // reaches the threshold (one bit per word, so the test stays in the fastest cache,
    // or the sum of the two tables).
    // Step two: the other columns, the one that can lose most first; the window's score
    // when it reaches the threshold, else a value below it.
    int remainingColumnsReach(const unsigned char* codes, int bound) const;

    int width_ = 0;
    int threshold_ = 0;
    int blockStart_ = 0;    // first column of the table's block
    int shift_ = 0;         // 2 * (wordLength - block length): the block's bits of a word
    int lowLength_ = 0;     // columns of the block's second table, at most 4
    std::vector<int> high_; // per word of the block's first columns: their score plus
                            // the best of the columns outside the block
    std::vector<int> low_;  // per word of its last columns: their score
    std::vector<std::uint64_t> reachable_; // per word: its bound reaches the threshold;
                                           // empty without pass bits
    std::vector<int> offsets_;             // other columns, most to lose first
    std::vector<int> losses_; // per column of offsets_, 4 entries: best score minus score
};

// Told of each window that passed: which matrix, where in the record (0-based), its
// score and its letters as they stand on the forward strand (the matrix's width of
// them, valid during the call only).
using HitSink =
    std::function<void(std::size_t matrix, std::uint64_t start, int score, const char* letters)>;

// Reads a record through `readLetters` (append up to a limit; false once the record is
// exhausted) and scans it with every matrix, telling `onHit` of each piece's hits in
// order of position within each matrix (the matrices of a piece may come in any order
// with threads), one call at a time; nothing of them is kept. An exception `onHit`
// throws ends the scan and comes out of scanRecord. windowCounts[m] grows by the windows of matrix
// m that held bases only, the tests made. With threads > 1 the matrices of a piece are shared out
// over that many threads; the hits are the same, in the same order.
class RecordScanner {
  public:
    RecordScanner(const std::vector<StrandMatrix>& matrices, bool skipLowercase, bool naive,
                  unsigned threads = 1);
    void scanRecord(const std::function<bool(std::string&, std::size_t)>& readLetters,
                    const HitSink& onHit, std::vector<std::uint64_t>& windowCounts);

  private:
    void countWindows(std::uint64_t run, std::vector<std::uint64_t>& windowCounts) const;

    std::vector<StrandMatrix> matrices_;
    std::vector<FastScanner> scanners_;
    bool skipLowercase_;
    bool naive_;
    std::size_t longest_ = 1; // widest matrix
    std::string letters_;
    ChunkIndex chunk_;
    unsigned threads_;
    std::vector<std::vector<WindowHit>> windowHits_; // per thread, one matrix of a piece
    std::mutex sinkLock_;
    std::exception_ptr sinkFailure_;
};
