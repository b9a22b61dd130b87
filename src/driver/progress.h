// Progress of a run on standard error, only when standard error is a terminal: one
// line redrawn in place, at most four times a second. Standard output and the result
// files never see it, and without a terminal nothing is written at all.
#pragma once

#include <string>

// Screening is about to walk hexamerTotal ranked hexamers. Starts the clock and
// decides, once for the run, whether progress is shown.
void startScreeningProgress(int hexamerTotal);

// `examined` hexamers have been walked, `keptCount` of them kept.
void showScreeningProgress(int examined, int keptCount);

// Refinement of seedTotal seeds of sweepTotal sweeps each begins.
void startRefiningProgress(int seedTotal, int sweepTotal);

// Sweep `sweep` (0-based) of seed `seed` (0-based) is done.
void showRefiningProgress(int seed, int sweep);

// Clears the progress line, if one was drawn.
void finishProgress();

// A record of this score has been written to the per-seed file.
void noteRecordWritten(double score);

// The run is complete: when progress is shown, its line gives way to one summary line
// that stays (records written, best score, time taken, the final file's name).
void showRunSummary(const std::string& finalName);

// "m:ss", or "h:mm:ss" from an hour on; whole seconds, rounded down.
std::string formatDuration(double seconds);

// The line shown while screening or refining; `left` below 0 when there is no
// estimate yet.
std::string formatScreeningProgress(int examined, int hexamerTotal, int keptCount, double elapsed,
                                    double left);
std::string formatRefiningProgress(int seed, int seedTotal, int sweep, int sweepTotal,
                                   double elapsed, double left);
// The summary line, without its line end.
std::string formatRunSummary(int records, double bestScore, double elapsed,
                             const std::string& finalName);
