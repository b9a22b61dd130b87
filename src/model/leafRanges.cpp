// The common window path of the leaf update, where every word of the call is known to
// be in range: strands and ratios are compared in logarithms and only the taken
// strand's exponentials are formed. Both strands' sums are formed in full (they are
// cheap) so that the taken one is picked without a branch, and ratios that may be the
// largest are collected on the way instead of in a second pass. Windows are independent
// of each other, so a long sequence is weighed in ranges, one per thread, each with
// scratch of its own; what they leave is the same whatever the split.
#include "model/leafWeighing.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <span>
#include <stdexcept>

#include "model/modelTesting.h"

namespace {

// A window close to a tie between the strands, with the reverse word and its sums.
struct Tie {
    int window;
    std::uint32_t reverseWord;
    double m, e;
};

// What a window's word is judged by: log(weight) but for the presence, to pick the
// strand, and log H - log G, the ratio's logarithm.
struct CodeLogs {
    double strand, ratio;
};

struct RangeScratch {
    std::vector<int> candidates; // 2 * window + side
    double largestLog = 0.0;
    // For words of at most tabledWidth letters, which a code names in full: the
    // taken strand's word of every window of the range (or `settled`), the words met,
    // and their weights, by code; a stamp other than the call's marks an entry not yet
    // met. Without the table of every word, also the taken word's M and E sums.
    std::vector<std::uint32_t> takenWord;
    std::vector<double> takenM, takenE;
    // When the range has many windows for the words there are (usesCodeTable): both
    // logarithms a window is judged by, for every word, by code.
    std::vector<CodeLogs> codeLogs;
    std::vector<int> firstWindow;        // for each word met, the first window that took it
    std::vector<std::uint32_t> wordsMet; // the words met, then the ties' reverse words
    std::vector<double> weightMemo;
    std::vector<unsigned> weightStamp;
    std::vector<double> wordExps; // the words' M sums, then their E sums, then exp of each
    unsigned memoStamp = 0;
    // Windows close to a tie between the strands, with the reverse word and its sums.
    std::vector<Tie> ties;
    // Set by the caller when the range is the call's only one: its weights are then
    // divided by the largest ratio and summed here (`finished`), as the draw would.
    bool alone = false;
    bool finished = false;
    double largestRatio = 0.0;
    double total = 0.0;
};

// Everything a range's weighing will store, grown here, so that a range weighed on a
// worker thread allocates nothing: a failed allocation is then reported by the calling
// thread, as everywhere else, rather than in the middle of the workers.
void prepareRange(const LeafTables& t, std::size_t count, RangeScratch& scratch) {
    try {
        scratch.candidates.reserve(2 * count);
        if (t.width <= tabledWidth) {
            growOrFail(scratch.ties, count, leafScratchMessage);
            const std::size_t words = (std::size_t(1) << (2 * t.width)) + 2;
            growOrFail(scratch.weightMemo, words, leafScratchMessage);
            growOrFail(scratch.weightStamp, words, leafScratchMessage);
            growOrFail(scratch.takenWord, count, leafScratchMessage);
            if (t.sumBG != nullptr && usesCodeTable(t.width, count)) {
                growOrFail(scratch.codeLogs, std::size_t(1) << (2 * t.width), leafScratchMessage);
            } else {
                growOrFail(scratch.takenM, count, leafScratchMessage);
                growOrFail(scratch.takenE, count, leafScratchMessage);
            }
            growOrFail(scratch.firstWindow, count, leafScratchMessage);
            growOrFail(scratch.wordsMet, 2 * count, leafScratchMessage);
            growOrFail(scratch.wordExps, 2 * count, leafScratchMessage);
        }
    } catch (const std::bad_alloc&) {
        failOnAllocation(leafScratchMessage);
    } catch (const std::length_error&) {
        failOnAllocation(leafScratchMessage);
    }
}

// Sums of both strands' words of window i, each added in the primitives' order. The
// strands are kept apart, not in arrays indexed by strand, so that everything stays in
// registers. W and Tail, when not 0 and -1, are the width and the number of letters
// past the per-call prefix, known when the code names the whole word (the background
// prefix then covers min(W, backgroundPrefix) letters, the rest added here).
template <int W = 0, int Tail = -1>
[[gnu::always_inline]] inline void
sumBothStrands(const LeafTables& t, const unsigned char* c, int i, std::size_t forwardCode,
               std::size_t reverseCode, int callShift, StrandSums& f, StrandSums& r,
               int backgroundShift = 0) {
    const int w = W > 0 ? W : t.width;
    if (Tail >= 0) callShift = 2 * Tail;
    const std::size_t forwardCall = forwardCode >> callShift;
    const std::size_t reverseCall = reverseCode >> callShift;
    const std::array<double, 3>& forwardCallSums = t.prefixMEH[forwardCall];
    const std::array<double, 3>& reverseCallSums = t.prefixMEH[reverseCall];
    const std::array<double, 2>& forwardBackground = t.prefixBG[forwardCode >> backgroundShift];
    const std::array<double, 2>& reverseBackground = t.prefixBG[reverseCode >> backgroundShift];
    f.m = forwardCallSums[0];
    r.m = reverseCallSums[0];
    f.e = forwardCallSums[1];
    r.e = reverseCallSums[1];
    f.h = forwardCallSums[2];
    r.h = reverseCallSums[2];
    f.b = forwardBackground[0];
    r.b = reverseBackground[0];
    f.g = forwardBackground[1];
    r.g = reverseBackground[1];
    const int tail = Tail >= 0 ? Tail : w - t.callLetters;
    for (int k = 0; k < tail; ++k) {
        const int j = w - tail + k;
        const std::array<double, 3>& forwardTerms = t.termsMEH[j * 4 + c[i + j]];
        const std::array<double, 3>& reverseTerms = t.termsMEH[j * 4 + 3 - c[i + w - 1 - j]];
        f.m += forwardTerms[0];
        r.m += reverseTerms[0];
        f.e += forwardTerms[1];
        r.e += reverseTerms[1];
        f.h += forwardTerms[2];
        r.h += reverseTerms[2];
    }
    const int backgroundLetters = W > 0 ? std::min(W, backgroundPrefix) : t.backgroundLetters;
    for (int j = backgroundLetters; j < w; ++j) {
        const int fb = c[i + j];
        const int rb = 3 - c[i + w - 1 - j];
        f.b += t.node->logB[fb];
        r.b += t.node->logB[rb];
        f.g += t.node->logG[fb];
        r.g += t.node->logG[rb];
    }
}

// Both ratios of window i join the candidates when they may be the largest.
[[gnu::always_inline]] inline void noteRatioLogs(double forward, double backward, int i,
                                                 double& largestLog, std::vector<int>& candidates) {
    if (forward >= largestLog - decisionMargin) {
        candidates.push_back(2 * i);
        largestLog = std::max(largestLog, forward);
    }
    if (backward >= largestLog - decisionMargin) {
        candidates.push_back(2 * i + 1);
        largestLog = std::max(largestLog, backward);
    }
}

[[gnu::always_inline]] inline void noteRatios(const StrandSums& f, const StrandSums& r, int i,
                                              double& largestLog, std::vector<int>& candidates) {
    noteRatioLogs(f.h - f.g, r.h - r.g, i, largestLog, candidates);
}

// log(weight) of the reverse strand less that of the given one, but for the presence,
// for comparisons only.
inline double strandDifference(const StrandSums& f, const StrandSums& r) {
    const double forwardLog = (f.m + f.e) - (f.b + f.g);
    const double reverseLog = (r.m + r.e) - (r.b + r.g);
    return reverseLog - forwardLog;
}

inline double tabledWeight(const LeafTables& t, double m, double e, std::size_t word) {
    const double bg = t.productBG[word];
    return bg != 0 ? ((std::exp(m) * std::exp(e)) / bg) * t.presence : 0.0;
}

// Words longer than the background tables: every taken strand's weight is formed here.
void weighRangeLong(const LeafTables& t, const unsigned char* c, int first, int end,
                    double* weights, unsigned char* reverse, RangeScratch& scratch) {
    const int w = t.width;
    const int letters = t.backgroundLetters;
    const int callShift = 2 * (letters - t.callLetters);
    double largestLog = -std::numeric_limits<double>::infinity();
    std::vector<int>& candidates = scratch.candidates;
    candidates.clear();

    RollingCodes codes(c, first, w, letters);

    auto weightOf = [&t](double m, double e, double b, double g) {
        const double bg = std::exp(b) * std::exp(g);
        return bg != 0 ? ((std::exp(m) * std::exp(e)) / bg) * t.presence : 0.0;
    };
    for (int i = first; i < end; ++i) {
        const bool allBases = codes.advance(c, i);
        if (!allBases) {
            weights[i] = 0.0;
            reverse[i] = 0;
            continue;
        }
        StrandSums f, r;
        sumBothStrands(t, c, i, codes.forward, codes.reverse, callShift, f, r);
        noteRatios(f, r, i, largestLog, candidates);
        const double difference = strandDifference(f, r);
        if (std::fabs(difference) > decisionMargin) {
            const StrandSums& s = difference > 0 ? r : f;
            reverse[i] = difference > 0 ? 1 : 0;
            weights[i] = weightOf(s.m, s.e, s.b, s.g);
        } else {
            // Close to a tie (a palindrome, or a word whose reverse complement has the
            // same terms in another order): both weights decide, exactly.
            const double forwardWeight = weightOf(f.m, f.e, f.b, f.g);
            const double reverseWeight = weightOf(r.m, r.e, r.b, r.g);
            takeHeavierStrand(forwardWeight, reverseWeight, weights[i], reverse[i]);
        }
    }
    scratch.largestLog = largestLog;
}

double largestCandidateRatio(const LeafTables& t, const unsigned char* c,
                             const RangeScratch* ranges, int rangeCount);

// The M and E sums of the word of `code`, as sumBothStrands adds them.
struct MotifSums {
    double m, e;
};
template <int W, int Tail>
[[gnu::always_inline]] inline MotifSums motifSumsOf(const LeafTables& t, std::size_t code) {
    const int w = W > 0 ? W : t.width;
    const int tail = Tail >= 0 ? Tail : w - t.callLetters;
    const std::array<double, 3>& prefix = t.prefixMEH[code >> (2 * tail)];
    double m = prefix[0];
    double e = prefix[1];
    for (int k = 0; k < tail; ++k) {
        const int j = w - tail + k;
        const std::array<double, 3>& terms = t.termsMEH[j * 4 + ((code >> (2 * (w - 1 - j))) & 3)];
        m += terms[0];
        e += terms[1];
    }
    return {m, e};
}

// The M, E and H sums of a word of the width up to its last letter: the per-call prefix
// of its first letters, then its other letters past the prefix, in order.
[[gnu::always_inline]] inline std::array<double, 3>
sumsBeforeLastLetter(const LeafTables& t, int w, int tail, std::size_t code) {
    const std::array<double, 3>& prefix = t.prefixMEH[code >> (2 * tail)];
    double m = prefix[0];
    double e = prefix[1];
    double h = prefix[2];
    for (int k = 0; k < tail - 1; ++k) {
        const int j = w - tail + k;
        const std::array<double, 3>& terms = t.termsMEH[j * 4 + ((code >> (2 * (w - 1 - j))) & 3)];
        m += terms[0];
        e += terms[1];
        h += terms[2];
    }
    return {m, e, h};
}

// The strand and ratio logarithms of every word of the width, each from its sums added
// as sumBothStrands adds them and combined as strandDifference and noteRatios combine
// them, with the node's B + G and G sums. Two words at a time, which differ in their
// last letter only; the four words that share all but the last letter share the sums
// of those letters.
template <int W, int Tail> void fillCodeLogs(const LeafTables& t, CodeLogs* table) {
    using Pair = double __attribute__((vector_size(16)));
    const int w = W > 0 ? W : t.width;
    const int tail = Tail >= 0 ? Tail : w - t.callLetters;
    const std::size_t codes = std::size_t(1) << (2 * w);
    // Both logarithms of words code and code + 1 from their M, E and H sums.
    const auto store = [&t, table](std::size_t code, Pair m, Pair e, Pair h) {
        Pair bg, g;
        std::memcpy(&bg, t.sumBG + code, sizeof bg);
        std::memcpy(&g, t.sumG + code, sizeof g);
        const Pair strand = (m + e) - bg;
        const Pair ratio = h - g;
        table[code] = {strand[0], ratio[0]};
        table[code + 1] = {strand[1], ratio[1]};
    };
    if (tail == 0) {
        for (std::size_t code = 0; code < codes; code += 2) {
            const std::array<double, 3>& first = t.prefixMEH[code];
            const std::array<double, 3>& second = t.prefixMEH[code + 1];
            store(code, Pair{first[0], second[0]}, Pair{first[1], second[1]},
                  Pair{first[2], second[2]});
        }
        return;
    }
    const std::array<double, 3>* last = t.termsMEH + (w - 1) * 4;
    const Pair lowM = {last[0][0], last[1][0]}, highM = {last[2][0], last[3][0]};
    const Pair lowE = {last[0][1], last[1][1]}, highE = {last[2][1], last[3][1]};
    const Pair lowH = {last[0][2], last[1][2]}, highH = {last[2][2], last[3][2]};
    for (std::size_t code = 0; code < codes; code += 4) {
        const auto [m, e, h] = sumsBeforeLastLetter(t, w, tail, code);
        const Pair pm = {m, m}, pe = {e, e}, ph = {h, h};
        store(code, pm + lowM, pe + lowE, ph + lowH);
        store(code + 2, pm + highM, pe + highE, ph + highH);
    }
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// The same table four words at a time, for processors with AVX2 (tail >= 1): the four
// words that share all but their last letter fill one vector.
template <int W, int Tail>
[[gnu::target("avx2")]] void fillCodeLogsInFours(const LeafTables& t, CodeLogs* table) {
    using Four = double __attribute__((vector_size(32)));
    const int w = W > 0 ? W : t.width;
    const int tail = Tail >= 0 ? Tail : w - t.callLetters;
    const std::size_t codes = std::size_t(1) << (2 * w);
    const std::array<double, 3>* last = t.termsMEH + (w - 1) * 4;
    const Four lastM = {last[0][0], last[1][0], last[2][0], last[3][0]};
    const Four lastE = {last[0][1], last[1][1], last[2][1], last[3][1]};
    const Four lastH = {last[0][2], last[1][2], last[2][2], last[3][2]};
    for (std::size_t code = 0; code < codes; code += 4) {
        const auto [m, e, h] = sumsBeforeLastLetter(t, w, tail, code);
        Four bg, g;
        std::memcpy(&bg, t.sumBG + code, sizeof bg);
        std::memcpy(&g, t.sumG + code, sizeof g);
        const Four strand = ((Four{m, m, m, m} + lastM) + (Four{e, e, e, e} + lastE)) - bg;
        const Four ratio = (Four{h, h, h, h} + lastH) - g;
        for (int l = 0; l < 4; ++l)
            table[code + std::size_t(l)] = {strand[l], ratio[l]};
    }
}

bool haveAvx2() {
    static const bool have = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return have;
}
#endif

bool portableWordTable = false;

// Words that a code names in full: a word's weight depends on its code alone, so each
// word met is weighed once. The windows are passed over in steps that hold no branch
// that the data decide, since the strand taken and whether a word was met before are
// as good as random: the strands are chosen, the new words listed, weighed, and their
// weights handed out.
template <int W, int Tail>
void weighRangeTabled(const LeafTables& t, const unsigned char* c, int first, int end,
                      double* weights, unsigned char* reverse, RangeScratch& scratch) {
    const int w = W > 0 ? W : t.width;
    const std::size_t mask = (std::size_t(1) << (2 * w)) - 1;
    const int callShift = 2 * (w - t.callLetters);
    // Codes longer than the background prefix tables are cut to their length.
    const int backgroundShift =
        2 * (w - (W > 0 ? std::min(W, backgroundPrefix) : t.backgroundLetters));
    const std::uint32_t settled = std::uint32_t(mask + 1); // weight already in place
    const std::size_t count = std::size_t(end - first);
    double largestLog = -std::numeric_limits<double>::infinity();
    std::vector<int>& candidates = scratch.candidates;
    candidates.clear();

    prepareRange(t, count, scratch);
    // Ties are written in place: a push_back here costs more than the rest of the window.
    Tie* ties = scratch.ties.data();
    std::size_t tieCount = 0;
    if (++scratch.memoStamp == 0) {
        std::fill(scratch.weightStamp.begin(), scratch.weightStamp.end(), 0u);
        scratch.memoStamp = 1;
    }
    const unsigned stamp = scratch.memoStamp;
    double* weightMemo = scratch.weightMemo.data();
    unsigned* weightStamp = scratch.weightStamp.data();
    std::uint32_t* taken = scratch.takenWord.data() - first;
    weightStamp[settled] = stamp; // so that no settled window is listed as a new word

    RollingCodes codes(c, first, w, w);

    const bool codeTable = t.sumBG != nullptr && usesCodeTable(w, count);
    double* takenM = codeTable ? nullptr : scratch.takenM.data() - first;
    double* takenE = codeTable ? nullptr : scratch.takenE.data() - first;
    if (codeTable) {
        // Many windows for the words of the width: every word's two logarithms are
        // formed once, in code order, and each window looks its strands' up.
        CodeLogs* table = scratch.codeLogs.data();
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
        if (w - t.callLetters >= 1 && !portableWordTable && haveAvx2())
            fillCodeLogsInFours<W, Tail>(t, table);
        else
#endif
            fillCodeLogs<W, Tail>(t, table);
        for (int i = first; i < end; ++i) {
            const bool allBases = codes.advance(c, i);
            if (!allBases) {
                weights[i] = 0.0;
                reverse[i] = 0;
                taken[i] = settled;
                continue;
            }
            const CodeLogs& f = table[codes.forward];
            const CodeLogs& r = table[codes.reverse];
            noteRatioLogs(f.ratio, r.ratio, i, largestLog, candidates);
            const double difference = r.strand - f.strand;
            if (std::fabs(difference) > decisionMargin) {
                const bool backward = difference > 0;
                reverse[i] = backward ? 1 : 0;
                taken[i] = std::uint32_t(backward ? codes.reverse : codes.forward);
            } else {
                taken[i] = std::uint32_t(codes.forward);
                const MotifSums sums = motifSumsOf<W, Tail>(t, codes.reverse);
                ties[tieCount++] = {i, std::uint32_t(codes.reverse), sums.m, sums.e};
            }
        }
    } else
        for (int i = first; i < end; ++i) {
            const bool allBases = codes.advance(c, i);
            if (!allBases) {
                weights[i] = 0.0;
                reverse[i] = 0;
                taken[i] = settled;
                continue;
            }
            StrandSums f, r;
            sumBothStrands<W, Tail>(t, c, i, codes.forward, codes.reverse, callShift, f, r,
                                    backgroundShift);
            noteRatios(f, r, i, largestLog, candidates);
            const double difference = strandDifference(f, r);
            if (std::fabs(difference) > decisionMargin) {
                const bool backward = difference > 0;
                reverse[i] = backward ? 1 : 0;
                taken[i] = std::uint32_t(backward ? codes.reverse : codes.forward);
                takenM[i] = backward ? r.m : f.m;
                takenE[i] = backward ? r.e : f.e;
            } else {
                // Close to a tie (a palindrome, or a word whose reverse complement has the
                // same terms in another order): both words' weights decide, exactly, once
                // they are known. The given strand's word goes with the others.
                taken[i] = std::uint32_t(codes.forward);
                takenM[i] = f.m;
                takenE[i] = f.e;
                ties[tieCount++] = {i, std::uint32_t(codes.reverse), r.m, r.e};
            }
        }
    scratch.largestLog = largestLog;

    int* firstWindow = scratch.firstWindow.data();
    std::size_t met = 0;
    for (int i = first; i < end; ++i) {
        const std::uint32_t word = taken[i];
        firstWindow[met] = i;
        met += weightStamp[word] != stamp ? 1 : 0;
        weightStamp[word] = stamp;
    }
    // The exponentials of every word met, taken together, then the weights.
    double* wordExps = scratch.wordExps.data();
    if (codeTable)
        for (std::size_t k = 0; k < met; ++k) {
            const MotifSums sums = motifSumsOf<W, Tail>(t, taken[firstWindow[k]]);
            wordExps[k] = sums.m;
            wordExps[met + k] = sums.e;
        }
    else
        for (std::size_t k = 0; k < met; ++k) {
            wordExps[k] = takenM[firstWindow[k]];
            wordExps[met + k] = takenE[firstWindow[k]];
        }
    expOfEach(wordExps, 2 * met, wordExps);
    std::uint32_t* wordsMet = scratch.wordsMet.data();
    for (std::size_t k = 0; k < met; ++k) {
        const std::uint32_t word = taken[firstWindow[k]];
        const double bg = t.productBG[word];
        weightMemo[word] = bg != 0 ? ((wordExps[k] * wordExps[met + k]) / bg) * t.presence : 0.0;
        wordsMet[k] = word;
    }
    for (const Tie& tie : std::span(ties, tieCount))
        if (weightStamp[tie.reverseWord] != stamp) {
            weightStamp[tie.reverseWord] = stamp;
            weightMemo[tie.reverseWord] = tabledWeight(t, tie.m, tie.e, tie.reverseWord);
            wordsMet[met++] = tie.reverseWord;
        }

    scratch.finished = false;
    if (scratch.alone) {
        scratch.largestRatio = largestCandidateRatio(t, c, &scratch, 1);
        const double largest = scratch.largestRatio;
        if (largest != 0.0) {
            // A tie takes the heavier word, decided before the division as the draw
            // decides it; then every word's weight is divided once, however many windows
            // hold it, and the windows' weights are summed in window order.
            for (const Tie& tie : std::span(ties, tieCount)) {
                const bool backward = weightMemo[tie.reverseWord] > weightMemo[taken[tie.window]];
                reverse[tie.window] = backward ? 1 : 0;
                if (backward) taken[tie.window] = tie.reverseWord;
            }
            for (std::size_t k = 0; k < met; ++k)
                weightMemo[wordsMet[k]] = weightMemo[wordsMet[k]] / largest;
            double total = 0.0;
            for (int i = first; i < end; ++i) {
                // A window with a non-base weighs 0.0, and 0.0 / largest is 0.0.
                const double weight = taken[i] != settled ? weightMemo[taken[i]] : 0.0;
                weights[i] = weight;
                total += weight;
            }
            total += 1 - t.presence;
            scratch.total = total;
            scratch.finished = true;
            return;
        }
    }
    for (int i = first; i < end; ++i)
        if (taken[i] != settled) weights[i] = weightMemo[taken[i]];
    for (const Tie& tie : std::span(ties, tieCount)) {
        const double forwardWeight = weights[tie.window];
        const double reverseWeight = weightMemo[tie.reverseWord];
        takeHeavierStrand(forwardWeight, reverseWeight, weights[tie.window], reverse[tie.window]);
    }
}

void weighRangeInRange(const LeafTables& t, const unsigned char* c, int first, int end,
                       double* weights, unsigned char* reverse, RangeScratch& scratch) {
    if (t.width <= tabledWidth) {
        // The usual widths and tails (letters past the per-call prefix), unrolled.
        const int tail = t.width - t.callLetters;
        if (t.width == 6 && tail == 1)
            weighRangeTabled<6, 1>(t, c, first, end, weights, reverse, scratch);
        else if (t.width == 6 && tail == 2)
            weighRangeTabled<6, 2>(t, c, first, end, weights, reverse, scratch);
        else if (t.width == 5 && tail == 0)
            weighRangeTabled<5, 0>(t, c, first, end, weights, reverse, scratch);
        else if (t.width == 5 && tail == 1)
            weighRangeTabled<5, 1>(t, c, first, end, weights, reverse, scratch);
        else if (t.width == 7 && tail == 2)
            weighRangeTabled<7, 2>(t, c, first, end, weights, reverse, scratch);
        else
            weighRangeTabled<0, -1>(t, c, first, end, weights, reverse, scratch);
    } else
        weighRangeLong(t, c, first, end, weights, reverse, scratch);
}

// The largest ratio among the candidates of every range, each taken exactly.
double largestCandidateRatio(const LeafTables& t, const unsigned char* c,
                             const RangeScratch* ranges, int rangeCount) {
    const int w = t.width;
    const int letters = t.backgroundLetters;
    double largestLog = -std::numeric_limits<double>::infinity();
    for (int r = 0; r < rangeCount; ++r)
        largestLog = std::max(largestLog, ranges[r].largestLog);
    double largestRatio = 0.0;
    const double threshold = largestLog - decisionMargin;
    for (int r = 0; r < rangeCount; ++r)
        for (const int candidate : ranges[r].candidates) {
            const int i = candidate / 2;
            const int side = candidate % 2;
            const std::size_t code = strandCode(c, i, w, letters, side);
            const StrandSums s = sumsOf(t, c, i, side == 1, code);
            if (!(s.h - s.g >= threshold)) continue;
            const double ratio = std::exp(s.h) / std::exp(s.g);
            if (ratio > largestRatio) largestRatio = ratio;
        }
    return largestRatio;
}

// Threads for the windows of one leaf (0: defaultThreadCount). A range is worth a thread
// only from this many windows on.
int windowThreads = 0;
int windowsPerThread = 4096;

// A thread that runs a chain of its own beside others weighs its leaves alone.
thread_local int windowThreadsHere = 0;

int threadsToUse() {
    if (windowThreadsHere > 0) return windowThreadsHere;
    if (windowThreads == 0) windowThreads = defaultThreadCount();
    return windowThreads;
}

thread_local std::vector<RangeScratch> rangeScratch;

} // namespace

double weighWindowsInRange(const LeafTables& t, const unsigned char* c, int windows,
                           double* weights, unsigned char* reverse, bool& divided, double& total) {
    const int ranges = std::max(1, std::min(threadsToUse(), windows / windowsPerThread));
    if (int(rangeScratch.size()) < ranges) rangeScratch.resize(std::size_t(ranges));
    for (RangeScratch& scratch : rangeScratch) {
        scratch.alone = ranges == 1;
        scratch.finished = false;
    }
    divided = false;
    if (ranges == 1) {
        RangeScratch& scratch = rangeScratch[0];
        weighRangeInRange(t, c, 0, windows, weights, reverse, scratch);
        if (!scratch.finished) return largestCandidateRatio(t, c, rangeScratch.data(), 1);
        divided = true;
        total = scratch.total;
        return scratch.largestRatio;
    }
    // Range r holds the windows from rangeStart(r) up to rangeStart(r + 1).
    for (int r = 0; r < ranges; ++r)
        prepareRange(
            t, std::size_t(rangeStart(windows, ranges, r + 1) - rangeStart(windows, ranges, r)),
            rangeScratch[std::size_t(r)]);
    // The scratch is this thread's, handed to the workers by address.
    RangeScratch* scratch = rangeScratch.data();
    runRanges(ranges, [&](int r) {
        weighRangeInRange(t, c, rangeStart(windows, ranges, r), rangeStart(windows, ranges, r + 1),
                          weights, reverse, scratch[r]);
    });
    return largestCandidateRatio(t, c, rangeScratch.data(), ranges);
}

void setWindowThreadsOfThisThread(int threads) { windowThreadsHere = threads; }

int leafThreadsOfThisThread() { return threadsToUse(); }

bool leafSplitsIntoRanges(int windows) {
    return std::min(threadsToUse(), windows / windowsPerThread) > 1;
}

void setPortableWordTable(bool portable) { portableWordTable = portable; }

void setWindowThreads(int threads, int minimumWindowsPerThread) {
    windowThreads = threads;
    windowsPerThread = minimumWindowsPerThread;
}
