// Shared sequence utilities and numerics: base codes and word helpers, the paired
// quicksort, the uniform draw, random variates, log-combinatorics and the one way a
// run fails.
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "util/baseCodes.h"

// Fixed slot widths of the run's flat arrays.
constexpr int wordSlot = 23;         // one instance word: up to 20 letters, its NUL, room to spare
constexpr int nameSlot = 20;         // one gene name: up to 19 characters and its NUL
constexpr int maxSeqLength = 100001; // longest sequence (100000) plus its NUL
constexpr int seedCount = 4096;      // hexamer codes, 4 to the power 6
constexpr int screeningSweeps = 1;   // sweeps run for each screened seed
constexpr int widthPriorMean = 6;    // mean of the Poisson width prior
constexpr int failureStatus = 1;     // exit status after any failure message
constexpr int successStatus = 0;     // exit status after a completed run

// ---- Failure -------------------------------------------------------------------

// What setup, the sequence readers and the hexamer ranking print when the sequences or
// the tables sized by them do not fit in memory.
constexpr char sequenceSpaceMessage[] =
    "Space problem #107, Please find better machine\nPlease note all sequences should be "
    "shorter than 100001\n";

// Prints the printf-style message to standard output, flushes, and ends the process
// with failureStatus. Harness builds (GESTREL_FAIL_UNWINDS, see fuzz/) throw
// RunFailure after the message instead, so that one bad input does not end a fuzzer;
// the program itself is never built that way.
[[noreturn]] void failWith(const char* format, ...) __attribute__((format(printf, 1, 2)));
#ifdef GESTREL_FAIL_UNWINDS
struct RunFailure {};
#endif

// What running out of memory does on the calling thread: fail with the place's message,
// or, on a thread that has asked for it, throw std::bad_alloc, so that a helper thread
// that cannot get its scratch leaves its work to the others instead of ending the run.
[[noreturn]] void failOnAllocation(const char* message);
void setAllocationFailureThrows(bool throws);

// Echoes at most 100 bytes of input in a message: a longer text is shown as its
// first 100 bytes followed by "...".
std::string echoOfInput(const std::string& text);

// A path as a message shows it: at most its last 100 bytes (where the file name is),
// after "..." when cut, with control characters as '?'.
std::string echoOfPath(const std::string& path);

// As failWith, for a file that cannot be opened, read or written: after the message
// on standard output, a second line on standard error only, "gestrel: PATH: REASON"
// (reason: strerror's text or another short one). A path longer than 100 bytes is
// shown by its last 100, where the file name is.
[[noreturn]] void failOnFile(const std::string& path, const char* reason, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// A warning on standard error only: "gestrel: warning: " and the printf-style text.
void warnThat(const char* format, ...) __attribute__((format(printf, 1, 2)));

// ---- Text input ----------------------------------------------------------------

// Skips a UTF-8 byte-order mark (EF BB BF) at the current place, which must be the
// start of the file; anything else is left to be read.
void skipByteOrderMark(std::FILE* stream);

// Reads the next whitespace-delimited token into `token`, as a "%s" conversion would:
// leading white space is skipped and the delimiter after the token is left unread.
// Returns false when the input ends before any character of a token. Reading stops
// as soon as the token is longer than `limit` (the token then holds limit + 1
// characters and tooLong is set), so that a runaway token costs neither memory nor
// time; a NUL byte ends the kept token as a C string.
bool readBoundedToken(std::FILE* stream, std::string& token, std::size_t limit, bool& tooLong);

// Grows a scratch or state array to at least `size` elements (new ones zero), or
// fails with that place's numbered message when memory runs out. Scratch kept for
// the run is grown once and reused, so hot loops allocate nothing.
template <typename T>
void growOrFail(std::vector<T>& array, std::size_t size, const char* message) {
    if (array.size() >= size) return;
    try {
        array.resize(size);
    } catch (const std::bad_alloc&) {
        failOnAllocation(message);
    } catch (const std::length_error&) {
        failOnAllocation(message);
    }
}

// ---- Base codes and words ------------------------------------------------------
// encode and complementary, in a header of their own that the companion programs
// share.

// Writes the n-letter word of `code` (first letter most significant) and a NUL at n.
void decode(int code, char* word, int n);

// Reverses the word in place and complements every base; non-bases keep their
// reversed places.
void reverseComplement(char* word);

// Number of differing positions, or the sum of both lengths when the lengths differ.
int mismatchNum(const char* first, const char* second);

// Largest of the four base counts of the word; 0 for a word without bases.
int countTheMostFrequentBaseFrequency(const char* word);

// Adds wordCount words (slots wordSlot apart, starting at firstWord) into the
// width x 4 count matrix; `width` characters of each word are read whatever its
// length, and non-bases add nothing.
void updateFrequencyInWeightMatrix(const char* firstWord, int wordCount, double* counts, int width);

// ---- Paired quicksort ----------------------------------------------------------

// Sorts keys[lo..hi] ascending and moves companion in step. Not stable: the order
// it leaves equal keys in is part of the program's behaviour, so the procedure is
// fixed step for step (pivot keys[lo], lo/hi swap before the scans, strict scans).
void quickSort(double* keys, int* companion, int lo, int hi);

// Partition step of quickSort; returns m with keys[lo..m] <= pivot <= keys[m+1..hi].
int partition(double* keys, int* companion, int lo, int hi);

// ---- Random variates and log-combinatorics -------------------------------------

// rand() over 2147483647.0: a value in [0, 1], both ends reachable. The only source
// of randomness; the generator is never seeded.
double uniformDraw();

// Values of rand() taken ahead, in the generator's order, for a thread that draws at a
// known place in the stream. While a thread has one set, its uniformDraw() takes the
// slice's values in order instead of calling rand(); at the end of the slice it asks
// refill, which must make next..end the values that follow, and returns the first.
struct DrawSlice {
    const int* next = nullptr;
    const int* end = nullptr;
    int (*refill)(DrawSlice& slice) = nullptr;
    void* owner = nullptr; // for refill
};

// The calling thread's slice, or null for rand() itself; returns the one it replaces.
DrawSlice* setDrawSlice(DrawSlice* slice);

// exp of the sum of log(2) .. log(n); 1.0 for n <= 1.
double factorial(int n);

// -log(1 - u) / rate from one draw; a draw of exactly 1.0 is taken as 1 - u = 2^-31
// so that the variate stays finite.
double generateExponentialRandomVariable(double rate);

// Sum of `shape` exponential variates of the rate (exactly `shape` draws; none and
// 0.0 when shape <= 0).
double generateGammaRandomVariable(int shape, double rate);

// log B(a, b) by the recurrence down to B(1/2,1/2) = 3.1415926, B(1/2,1) = 2, B(1,1) = 1.
double calculateBinomialCoefficient(double a, double b);

// Sum of log ratios giving the log Dirichlet(1/2) marginal of one letter sequence
// with counts values[i] - 0.5.
double calculateMultinomialCoefficient(const double* values, int count);

// ---- Exponentials ---------------------------------------------------------------

// y[i] = std::exp(x[i]) for i < n, bit for bit, four at a time where the processor and
// the C library allow it (checked once, before first use, against std::exp itself);
// x and y may be the same array.
void expOfEach(const double* x, std::size_t n, double* y);

// Whether expOfEach runs its vector form on this machine.
bool vectorExpInUse();

// The vector form itself, unchecked, where the processor has it (true), else std::exp
// one by one (false): for the tests that compare it with std::exp.
bool vectorExpWhereSupported(const double* x, std::size_t n, double* y);

// ---- Range workers -------------------------------------------------------------

// GESTREL_THREADS when set to a positive number, else every core (at least 1).
int defaultThreadCount();

// Runs task(0) .. task(count - 1), count at most 255, on the calling thread and up to
// threads - 1 workers kept for the run that wait spinning between calls: for tasks of
// some microseconds each, which a sleeping thread would take longer to start.
void runOnSpinningWorkers(int count, int threads, const std::function<void(int)>& task);

// The first item of range r when `items` items are split into `ranges` ranges in
// order; range r ends where range r + 1 starts, and sizes differ by at most one.
int rangeStart(int items, int ranges, int r);

// Runs task(r) for every r in 0..count-1 and returns when all are done: range 0 on the
// calling thread, the others on threads kept for the run (the caller takes any that no
// thread is free for, so it finishes without threads too). Each task must allocate
// nothing and stop nothing: a failure inside would be met on a worker thread.
void runRanges(int count, const std::function<void(int)>& task);
