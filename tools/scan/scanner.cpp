// The plain and the fast scan, and the record scanner that runs them piece by piece.
#include "scanner.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <numeric>
#include <system_error>
#include <thread>

namespace {

// Two tables indexed by the letter's byte value, 256 entries each so that every unsigned char is
// in range. They differ only at a, c, g and t, which are notABase in upper and 0 to 3 in any. N, U
// and the rest are notABase in both.
struct CodeTable {
    unsigned char upper[256];
    unsigned char any[256];
    CodeTable() {
        std::fill(std::begin(upper), std::end(upper), notABase);
        std::fill(std::begin(any), std::end(any), notABase);
        const char* bases = "ACGT";
        for (unsigned char b = 0; b < 4; ++b) {
            const unsigned char capital = static_cast<unsigned char>(bases[b]);
            upper[capital] = any[capital] = b;
            any[capital - 'A' + 'a'] = b;
        }
    }
};
const CodeTable codeTable;

constexpr std::uint16_t longestRun = 65535;
// Windows times matrices of a piece below which its matrices are scanned on the calling
// thread (a few milliseconds of work).
constexpr std::size_t spreadWork = std::size_t(1) << 22;
// Windows of one matrix scanned before their hits are handed on.
constexpr std::size_t sliceWindows = std::size_t(1) << 16;

// Windows start to end - 1: the cheap test first, four windows per test, since nearly
// every group fails all four with one branch; finish on those that pass it.
template <typename CanPass, typename Finish>
inline void scanWindows(std::size_t start, std::size_t end, const CanPass& canPass,
                        const Finish& finish) {
    for (; start + 4 <= end; start += 4) {
        const unsigned pass0 = canPass(start), pass1 = canPass(start + 1);
        const unsigned pass2 = canPass(start + 2), pass3 = canPass(start + 3);
        if ((pass0 | pass1 | pass2 | pass3) == 0) continue;
        if (pass0) finish(start);
        if (pass1) finish(start + 1);
        if (pass2) finish(start + 2);
        if (pass3) finish(start + 3);
    }
    for (; start < end; ++start)
        if (canPass(start)) finish(start);
}

} // namespace

void encodeLetters(const char* letters, std::size_t length, bool skipLowercase,
                   unsigned char* codes) {
    const unsigned char* table = skipLowercase ? codeTable.upper : codeTable.any;
    // The cast matters where char is signed: a byte above 127 would otherwise become a negative
    // index.
    for (std::size_t i = 0; i < length; ++i)
        codes[i] = table[static_cast<unsigned char>(letters[i])];
}

void indexChunk(std::size_t length, ChunkIndex& index) {
    index.length = length;
    index.codes.resize(length + wordLength);
    // The last words read past the piece, up to codes[length + 6]. A reused buffer may still hold
    // codes of an earlier piece there, so the padding is zeroed on every call.
    std::fill(index.codes.begin() + std::ptrdiff_t(length), index.codes.end(), 0);
    index.words.resize(length);
    index.runs.resize(length);
    const unsigned char* codes = index.codes.data();
    constexpr unsigned mask = (1u << (2 * wordLength)) - 1;
    unsigned word = 0;
    // Primes the word with the first seven codes, so that the loop's first step adds the eighth
    // and completes words[0].
    for (int k = 0; k < wordLength - 1; ++k)
        word = (word << 2) | (codes[k] & 3u);
    for (std::size_t i = 0; i < length; ++i) {
        // Each step shifts the oldest letter out through the mask and the next one in. ACGTACGT is
        // 0x1B1B; with A following, it becomes CGTACGTA, 0x6C6C. The & 3u turns notABase into 0,
        // so a word alone cannot tell N from A; runs has to.
        word = ((word << 2) | (codes[i + wordLength - 1] & 3u)) & mask;
        index.words[i] = std::uint16_t(word);
    }
    std::uint16_t run = 0;
    // Goes from the right, since each run extends the one after it: A C N G gives 2 1 0 1. The sum
    // run + 1 is an int, so the cap applies before it could wrap to 0.
    for (std::size_t i = length; i-- > 0;) {
        run = codes[i] == notABase ? 0 : std::uint16_t(std::min<int>(run + 1, longestRun));
        index.runs[i] = run;
    }
}

void naiveScan(const StrandMatrix& matrix, const unsigned char* codes, std::size_t length,
               std::size_t firstStart, std::vector<WindowHit>& hits, std::size_t endStart) {
    const std::size_t width = matrix.scores.size();
    if (width == 0 || length < width) return;
    for (std::size_t start = firstStart; start + width <= length && start < endStart; ++start) {
        int score = 0;
        bool bases = true;
        for (std::size_t j = 0; j < width; ++j) {
            const unsigned char code = codes[start + j];
            if (code == notABase) {
                bases = false;
                break;
            }
            score += matrix.scores[j][code];
        }
        if (bases && score >= matrix.threshold) hits.push_back({std::uint32_t(start), score});
    }
}

FastScanner::FastScanner(const StrandMatrix& matrix, bool passBits)
    : width_(int(matrix.scores.size())), threshold_(matrix.threshold) {
    const int blockLength = std::min(width_, wordLength);
    shift_ = 2 * (wordLength - blockLength);
    std::vector<int> best(static_cast<std::size_t>(width_)), spread(best.size());
    for (int j = 0; j < width_; ++j) {
        const auto& column = matrix.scores[std::size_t(j)];
        best[std::size_t(j)] = *std::max_element(column.begin(), column.end());
        spread[std::size_t(j)] =
            best[std::size_t(j)] - *std::min_element(column.begin(), column.end());
    }
    // The block that decides most: the adjacent columns with the widest score range.
    long widest = -1;
    for (int start = 0; start + blockLength <= width_; ++start) {
        long sum = 0;
        for (int j = start; j < start + blockLength; ++j)
            sum += spread[std::size_t(j)];
        if (sum > widest) {
            widest = sum;
            blockStart_ = start;
        }
    }
    int restBest = 0;
    for (int j = 0; j < width_; ++j) {
        if (j >= blockStart_ && j < blockStart_ + blockLength) continue;
        offsets_.push_back(j);
        restBest += best[std::size_t(j)];
    }
    std::stable_sort(offsets_.begin(), offsets_.end(), [&spread](int a, int b) {
        return spread[std::size_t(a)] > spread[std::size_t(b)];
    });
    for (int j : offsets_)
        for (int b = 0; b < 4; ++b)
            losses_.push_back(best[std::size_t(j)] - matrix.scores[std::size_t(j)][std::size_t(b)]);
    // The block's score is that of its first columns plus that of its last (up to four),
    // each from a table of at most 256 entries; the other columns' best goes with the
    // first part.
    lowLength_ = std::min(blockLength, 4);
    const int highLength = blockLength - lowLength_;
    high_.assign(std::size_t(1) << (2 * highLength), restBest);
    low_.assign(std::size_t(1) << (2 * lowLength_), 0);
    const auto addScores = [&matrix](std::vector<int>& table, int first, int length) {
        for (std::size_t word = 0; word < table.size(); ++word)
            for (int k = 0; k < length; ++k) {
                const std::size_t base = (word >> (2 * (length - 1 - k))) & 3u;
                table[word] += matrix.scores[std::size_t(first + k)][base];
            }
    };
    addScores(high_, blockStart_, highLength);
    addScores(low_, blockStart_ + highLength, lowLength_);
    if (!passBits) return;
    const std::size_t words = high_.size() * low_.size();
    reachable_.assign((words + 63) / 64, 0);
    for (std::size_t word = 0; word < words; ++word)
        if (high_[word / low_.size()] + low_[word % low_.size()] >= threshold_)
            reachable_[word >> 6] |= std::uint64_t(1) << (word & 63);
}

// Starts from the table's bound and takes off what each other column falls short of its best. With
// threshold 10, bound 14 and losses 3 and 2, it goes to 11, then 9, and returns at once. If all
// columns are used, the result is the full score. The codes must be 0 to 3, as they index the four
// losses.
int FastScanner::remainingColumnsReach(const unsigned char* codes, int bound) const {
    const int* loss = losses_.data();
    for (std::size_t k = 0; k < offsets_.size(); ++k, loss += 4) {
        bound -= loss[codes[offsets_[k]]];
        if (bound < threshold_) return bound;
    }
    return bound;
}

void FastScanner::scan(const ChunkIndex& chunk, std::size_t firstStart,
                       std::vector<WindowHit>& hits, std::size_t endStart) const {
    const std::size_t width = std::size_t(width_);
    if (width == 0 || chunk.length < width) return;
    // Held in locals: a hit's push_back could otherwise alias every member.
    const std::uint16_t* runs = chunk.runs.data();
    const unsigned char* codes = chunk.codes.data();
    const std::uint16_t* words = chunk.words.data() + blockStart_;
    const int* high = high_.data();
    const int* low = low_.data();
    const int shift = shift_;
    const int lowBits = 2 * lowLength_;
    const unsigned lowMask = (1u << lowBits) - 1;
    const int threshold = threshold_;
    const auto bound = [words, high, low, shift, lowBits, lowMask](std::size_t start) {
        const unsigned word = unsigned(words[start]) >> shift;
        return high[word >> lowBits] + low[word & lowMask];
    };
    const auto finish = [&](std::size_t start) {
        if (runs[start] < width) return;
        const int score = remainingColumnsReach(codes + start, bound(start));
        if (score >= threshold) hits.push_back({std::uint32_t(start), score});
    };
    if (reachable_.empty()) {
        scanWindows(
            firstStart, std::min(chunk.length - width + 1, endStart),
            [&bound, threshold](std::size_t start) { return unsigned(bound(start) >= threshold); },
            finish);
        return;
    }
    const std::uint64_t* reachable = reachable_.data();
    scanWindows(
        firstStart, std::min(chunk.length - width + 1, endStart),
        [words, reachable, shift](std::size_t start) {
            const unsigned word = unsigned(words[start]) >> shift;
            return unsigned(reachable[word >> 6] >> (word & 63)) & 1u;
        },
        finish);
}

RecordScanner::RecordScanner(const std::vector<StrandMatrix>& matrices, bool skipLowercase,
                             bool naive, unsigned threads)
    : matrices_(matrices), skipLowercase_(skipLowercase), naive_(naive),
      threads_(std::max(1u, std::min<unsigned>(threads, unsigned(matrices.size())))),
      windowHits_(threads_) {
    std::size_t bitBytes = 0;
    for (const StrandMatrix& matrix : matrices_) {
        const std::size_t block = std::min<std::size_t>(matrix.scores.size(), wordLength);
        const std::size_t bytes = ((std::size_t(1) << (2 * block)) + 7) / 8;
        const bool passBits = bitBytes + bytes <= passBitsBudget;
        if (passBits) bitBytes += bytes;
        scanners_.emplace_back(matrix, passBits);
        longest_ = std::max(longest_, matrix.scores.size());
    }
    letters_.reserve(chunkLetters + longest_);
}

// A run of 10 bases holds 7 windows of width 4. Shorter runs are skipped, since the unsigned
// subtraction would wrap.
void RecordScanner::countWindows(std::uint64_t run,
                                 std::vector<std::uint64_t>& windowCounts) const {
    for (std::size_t m = 0; m < matrices_.size(); ++m) {
        const std::uint64_t width = matrices_[m].scores.size();
        if (width > 0 && run >= width) windowCounts[m] += run - width + 1;
    }
}

void RecordScanner::scanRecord(const std::function<bool(std::string&, std::size_t)>& readLetters,
                               const HitSink& onHit, std::vector<std::uint64_t>& windowCounts) {
    windowCounts.resize(matrices_.size(), 0);
    letters_.clear();
    std::uint64_t offset = 0; // record position of letters_[0]
    std::size_t carried = 0;  // letters at the front of letters_ scanned before
    std::uint64_t run = 0;    // bases since the last non-base, for the window counts
    bool more = true;
    while (more) {
        more = readLetters(letters_, chunkLetters + carried);
        const std::size_t length = letters_.size();
        if (length == carried) break;
        chunk_.codes.resize(length + wordLength);
        encodeLetters(letters_.data(), length, skipLowercase_, chunk_.codes.data());
        for (std::size_t i = carried; i < length; ++i) {
            if (chunk_.codes[i] != notABase) {
                ++run;
                continue;
            }
            countWindows(run, windowCounts);
            run = 0;
        }
        if (!naive_) indexChunk(length, chunk_);
        // Thread t takes matrices t, t + threads, ...; each scans into its own list and
        // hands a matrix's hits on under the lock, so only one piece's hits of one matrix
        // per thread are ever held. A failure of the sink is passed on after the join.
        const auto scanShare = [this, length, carried, offset, &onHit](unsigned t) {
            std::vector<WindowHit>& found = windowHits_[t];
            for (std::size_t m = t; m < matrices_.size(); m += threads_) {
                const std::size_t width = matrices_[m].scores.size();
                // Windows ending in the new letters only; the others were scanned before.
                const std::size_t firstStart = carried + 1 > width ? carried + 1 - width : 0;
                // A slice of windows at a time, so that however dense the hits only a
                // slice's wait in the list.
                const std::size_t ends = length + 1 > width ? length + 1 - width : 0;
                for (std::size_t from = firstStart; from < ends; from += sliceWindows) {
                    found.clear();
                    const std::size_t to = std::min(ends, from + sliceWindows);
                    if (naive_)
                        naiveScan(matrices_[m], chunk_.codes.data(), length, from, found, to);
                    else
                        scanners_[m].scan(chunk_, from, found, to);
                    if (found.empty()) continue;
                    const std::lock_guard<std::mutex> hold(sinkLock_);
                    if (sinkFailure_) return;
                    try {
                        for (const WindowHit& hit : found)
                            onHit(m, offset + hit.start, hit.score, letters_.data() + hit.start);
                    } catch (...) {
                        sinkFailure_ = std::current_exception();
                        return;
                    }
                }
            }
        };
        // A short piece (a promoter) is not worth starting threads for: on a busy
        // machine their start can take longer than the scan.
        if (threads_ == 1 || (length - carried) * matrices_.size() < spreadWork) {
            for (unsigned t = 0; t < threads_; ++t)
                scanShare(t);
        } else {
            std::vector<std::thread> helpers;
            for (unsigned t = 1; t < threads_; ++t) {
                try {
                    helpers.emplace_back(scanShare, t);
                } catch (const std::system_error&) {
                    scanShare(t); // no thread to be had: this one does that share too
                }
            }
            scanShare(0);
            for (std::thread& helper : helpers)
                helper.join();
        }
        if (sinkFailure_) {
            std::exception_ptr failure = sinkFailure_;
            sinkFailure_ = nullptr;
            std::rethrow_exception(failure);
        }
        // Keep the last longest - 1 letters for the windows that run on.
        const std::size_t keep = std::min(length, longest_ - 1);
        letters_.erase(0, length - keep);
        offset += length - keep;
        carried = keep;
    }
    countWindows(run, windowCounts);
}
