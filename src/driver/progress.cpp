// Progress on a terminal. The clock is read at most once per call and the line drawn
// at most every quarter second, so a sweep costs one clock read when shown and one
// test of a flag when not.
#include "driver/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "util/util.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto redrawInterval = std::chrono::milliseconds(250);

bool shown = false; // standard error is a terminal
bool drawn = false; // a line stands on it now
Clock::time_point runStart;
Clock::time_point phaseStart;
Clock::time_point lastDraw;
int hexamers = 0;
int seeds = 0;
int sweeps = 0;
int recordsWritten = 0;
double bestRecordScore = 0.0;

double secondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// True when the line may be redrawn now; the first line waits a quarter second too,
// so that a short run draws nothing.
bool due(Clock::time_point& now) {
    if (!shown) return false;
    now = Clock::now();
    if (now - lastDraw < redrawInterval) return false;
    lastDraw = now;
    return true;
}

void draw(std::string line) {
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1 &&
        line.size() >= size.ws_col)
        line.resize(size.ws_col - 1u);
    // Back to the start of the line, the new text, then clear what an older, longer
    // line left behind.
    const std::string text = "\r" + line + "\033[K";
    if (::write(STDERR_FILENO, text.data(), text.size()) < 0) shown = false;
    drawn = true;
}

std::string timing(double elapsed, double left) {
    std::string text = " | " + formatDuration(elapsed) + " elapsed";
    if (left >= 0.0) text += ", about " + formatDuration(left) + " left";
    return text;
}

// The walk ends at the last hexamer scoring 3.0 or more, or earlier, once the walked and
// the kept hexamers together fill the seed table; kept at the rate so far, that takes
// (seedCount - examined - kept) / (1 + rate) more.
double screeningStillToWalk(int examined, int keptCount) {
    const double rate = double(keptCount) / examined;
    const double untilFull = (seedCount - examined - keptCount) / (1.0 + rate);
    return std::max(0.0, std::min(double(hexamers - examined), untilFull));
}

} // namespace

std::string formatDuration(double seconds) {
    const long whole = seconds > 0.0 ? long(seconds) : 0;
    char text[32];
    if (whole >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", whole / 3600, whole / 60 % 60,
                      whole % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    return text;
}

std::string formatScreeningProgress(int examined, int hexamerTotal, int keptCount, double elapsed,
                                    double left) {
    return "screening " + std::to_string(examined) + " of " + std::to_string(hexamerTotal) +
           " hexamers, kept " + std::to_string(keptCount) + timing(elapsed, left);
}

std::string formatRefiningProgress(int seed, int seedTotal, int sweep, int sweepTotal,
                                   double elapsed, double left) {
    return "refining seed " + std::to_string(seed) + " of " + std::to_string(seedTotal) +
           ", sweep " + std::to_string(sweep) + " of " + std::to_string(sweepTotal) +
           timing(elapsed, left);
}

void startScreeningProgress(int hexamerTotal) {
    shown = isatty(STDERR_FILENO) == 1;
    if (!shown) return;
    runStart = phaseStart = lastDraw = Clock::now();
    hexamers = hexamerTotal;
}

void showScreeningProgress(int examined, int keptCount) {
    Clock::time_point now;
    if (!due(now)) return;
    const double phase = secondsBetween(phaseStart, now);
    const double left =
        examined > 0 ? phase / examined * screeningStillToWalk(examined, keptCount) : -1.0;
    draw(formatScreeningProgress(examined, hexamers, keptCount, secondsBetween(runStart, now),
                                 left));
}

void startRefiningProgress(int seedTotal, int sweepTotal) {
    if (!shown) return;
    phaseStart = Clock::now();
    seeds = seedTotal;
    sweeps = sweepTotal;
}

void showRefiningProgress(int seed, int sweep) {
    Clock::time_point now;
    if (!due(now)) return;
    const double done = double(seed) * sweeps + sweep + 1;
    const double total = double(seeds) * sweeps;
    const double left = secondsBetween(phaseStart, now) / done * (total - done);
    draw(formatRefiningProgress(seed + 1, seeds, sweep + 1, sweeps, secondsBetween(runStart, now),
                                left));
}

std::string formatRunSummary(int records, double bestScore, double elapsed,
                             const std::string& finalName) {
    const std::string shownName = echoOfPath(finalName);
    std::string text = "gestrel: ";
    if (records == 0) {
        text += "no record written";
    } else {
        char score[32];
        std::snprintf(score, sizeof score, "%e", bestScore);
        text += std::to_string(records) + (records == 1 ? " record" : " records") +
                " written, best score " + score;
    }
    return text + ", " + formatDuration(elapsed) + " elapsed: " + shownName;
}

void noteRecordWritten(double score) {
    if (recordsWritten == 0 || score > bestRecordScore) bestRecordScore = score;
    ++recordsWritten;
}

void showRunSummary(const std::string& finalName) {
    if (!shown) return;
    finishProgress();
    const std::string text = formatRunSummary(recordsWritten, bestRecordScore,
                                              secondsBetween(runStart, Clock::now()), finalName) +
                             "\n";
    if (::write(STDERR_FILENO, text.data(), text.size()) < 0) shown = false;
}

void finishProgress() {
    if (!drawn) return;
    const char clear[] = "\r\033[K";
    if (::write(STDERR_FILENO, clear, sizeof clear - 1) < 0) shown = false;
    drawn = false;
}
