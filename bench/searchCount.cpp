// searchCount: counts the sweeps and scored windows of a whole gestrel run, which the
// program itself does not report. It walks the same screening and refinement as
// gestrel, from the same public functions, and writes the same per-seed records into
// the same results file, so comparing that file with the one gestrel wrote proves
// the walk (and so the counts) right. The ranked summary is not written.
//
// Output: one "key value" pair per line, for bench/run.sh to read.

#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "model/model.h"
#include "report/report.h"
#include "util/util.h"

namespace {

// Processor time of the process, in seconds: unlike the wall clock it does not run on
// while other programs hold the processor, so a loaded machine disturbs it far less.
double cpuNow() {
    timespec now;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + 1e-9 * double(now.tv_nsec);
}

double secondsSince(double start) { return cpuNow() - start; }

struct Counts {
    long long sweeps = 0;
    long long windows = 0; // over every gene and leaf: length - width + 1 per sweep
};

void buildStartingState(MotifWorkspace& ws, const char* seed) {
    initializeStartingPointWithConsensus(seed, ws.background.data(), ws.profiles.data(),
                                         ws.sequences, ws.instances.data(), ws.present.data(),
                                         ws.positions.data(), ws.geneCount, ws.presenceProb.data(),
                                         ws.flanks.data(), ws.speciesCount);
}

void countedSweep(MotifWorkspace& ws, int sweep, Counts& counts) {
    for (int g = 0; g < ws.geneCount; ++g)
        for (int s = 0; s < ws.speciesCount; ++s) {
            const int windows = ws.sequences.lengthOf(g, s) - ws.motifWidth + 1;
            if (windows > 0) counts.windows += windows;
        }
    ++counts.sweeps;
    runSweep(ws, sweep);
}

bool isLowComplexity(const char* candidate) {
    if (countTheMostFrequentBaseFrequency(candidate) > 3) return true;
    for (const char* repeat : {"ACACAC", "CACACA", "GTGTGT", "TGTGTG"})
        if (std::strcmp(candidate, repeat) == 0) return true;
    return false;
}

bool repeatsKeptSeed(const MotifWorkspace& ws, const char* candidate, int keptCount) {
    char reverse[wordSlot];
    for (int u = 0; u < keptCount; ++u) {
        const char* kept = &ws.candidateWords[std::size_t(u) * wordSlot];
        if (mismatchNum(candidate, kept) == 0) return true;
        std::strcpy(reverse, kept);
        reverseComplement(reverse);
        if (mismatchNum(candidate, reverse) == 0) return true;
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    const bool help = argc == 2 && std::strcmp(argv[1], "--help") == 0;
    if (argc != 2 || help) {
        std::printf("Usage: searchCount CONTROL_FILE\n"
                    "Runs gestrel's search on the dataset, counting sweeps and windows; writes\n"
                    "the per-seed results file as gestrel does (not the final file).\n");
        return help ? 0 : 2;
    }
    const std::filesystem::path control = std::filesystem::absolute(argv[1]);
    std::filesystem::current_path(control.parent_path());
    std::string controlName = control.filename().string();
    char* setupArguments[] = {argv[0], controlName.data(), nullptr};

    MotifWorkspace ws;
    std::FILE* tempFile = nullptr;
    double start = cpuNow();
    setUpRun(2, setupArguments, ws, &tempFile);
    const double setupSeconds = secondsSince(start);

    // Screening: the walk over the ranked hexamers.
    Counts screening;
    start = cpuNow();
    int examined = 0;
    int keptCount = 0;
    while (keptCount < seedCount && examined < seedCount - keptCount) {
        const int rank = seedCount - 1 - examined;
        if (ws.seedScores[rank] < 3.0) break;
        char* candidate = &ws.candidateWords[std::size_t(keptCount) * wordSlot];
        decode(ws.seedOrder[rank], candidate, 6);
        if (!isLowComplexity(candidate) && !repeatsKeptSeed(ws, candidate, keptCount)) {
            buildStartingState(ws, candidate);
            ws.motifWidth = 6;
            for (int sweep = 0; sweep < screeningSweeps; ++sweep)
                countedSweep(ws, sweep, screening);
            char* consensus = ws.rankedWords.data();
            findConsensusMotif(ws.geneCount, ws.bestWidth, ws.bestInstances.data(),
                               ws.bestPresent.data(), ws.speciesCount, consensus);
            const int f = countTheMostFrequentBaseFrequency(consensus);
            if (5 * f < 3 * ws.bestWidth) {
                ws.seedScores[keptCount] = ws.bestScore;
                ws.seedOrder[keptCount] = keptCount;
                ++keptCount;
            }
        }
        ++examined;
    }
    const double screeningSeconds = secondsSince(start);

    // Choosing: the best distinct kept seeds, best first at the top of rankedWords.
    if (keptCount > 0) quickSort(ws.seedScores.data(), ws.seedOrder.data(), 0, keptCount - 1);
    for (int u = 0; u < keptCount; ++u)
        std::strcpy(&ws.rankedWords[std::size_t(u) * wordSlot],
                    &ws.candidateWords[std::size_t(ws.seedOrder[u]) * wordSlot]);
    int chosen = 0;
    for (int u = 0; chosen < ws.runCount && u < keptCount; ++u) {
        const char* word = &ws.rankedWords[std::size_t(keptCount - 1 - u) * wordSlot];
        bool fresh = true;
        for (int p = 0; p < chosen && fresh; ++p)
            if (std::strcmp(word, &ws.rankedWords[std::size_t(keptCount - 1 - p) * wordSlot]) == 0)
                fresh = false;
        if (fresh) {
            char* slot = &ws.rankedWords[std::size_t(keptCount - 1 - chosen) * wordSlot];
            if (slot != word) std::memmove(slot, word, std::strlen(word) + 1);
            ++chosen;
        }
    }

    // Refinement.
    Counts refinement;
    start = cpuNow();
    char seed[wordSlot];
    for (int p = 0; p < chosen; ++p) {
        std::strcpy(seed, &ws.rankedWords[std::size_t(keptCount - 1 - p) * wordSlot]);
        buildStartingState(ws, seed);
        ws.motifWidth = int(std::strlen(seed));
        for (int sweep = 0; sweep < ws.iterationCount; ++sweep)
            countedSweep(ws, sweep, refinement);
        outputTheMotif(p, ws.geneNames.data(), ws.geneCount, ws.bestWidth, ws.bestInstances.data(),
                       ws.bestPresent.data(), ws.bestPositions.data(), tempFile, ws.bestScore,
                       ws.speciesCount);
    }
    const double refinementSeconds = secondsSince(start);
    const bool failed = std::ferror(tempFile) != 0;
    if (std::fclose(tempFile) != 0 || failed) {
        std::fprintf(stderr, "searchCount: cannot write %s\n", ws.tempFileName.c_str());
        return 1;
    }

    std::printf("temp_file %s\n",
                (std::filesystem::current_path() / ws.tempFileName).lexically_normal().c_str());
    std::printf("setup_s %.6f\n", setupSeconds);
    std::printf("screened %lld\n", screening.sweeps / screeningSweeps);
    std::printf("kept %d\n", keptCount);
    std::printf("chosen %d\n", chosen);
    std::printf("screening_sweeps %lld\n", screening.sweeps);
    std::printf("screening_windows %lld\n", screening.windows);
    std::printf("screening_s %.6f\n", screeningSeconds);
    std::printf("refinement_sweeps %lld\n", refinement.sweeps);
    std::printf("refinement_windows %lld\n", refinement.windows);
    std::printf("refinement_s %.6f\n", refinementSeconds);
    std::printf("sweeps %lld\n", screening.sweeps + refinement.sweeps);
    std::printf("windows %lld\n", screening.windows + refinement.windows);
    return 0;
}
