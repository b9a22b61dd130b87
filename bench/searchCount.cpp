// searchCount: counts the sweeps and scored windows of a whole gestrel run, which the
// program itself does not report. It runs the driver's own screening and refinement,
// watching every sweep, and so writes the same per-seed records into the same results
// file; comparing that file with the one gestrel wrote shows the counts are of the same
// walk. The ranked summary is not written.
//
// Output: one "key value" pair per line, for bench/run.sh to read.

#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "driver/driver.h"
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

// Counts the windows of the sweep about to run: length - width + 1 per gene and leaf.
SweepWatcher countInto(Counts& counts) {
    return [&counts](const MotifWorkspace& ws) {
        for (int g = 0; g < ws.geneCount; ++g)
            for (int s = 0; s < ws.speciesCount; ++s) {
                const int windows = ws.sequences.lengthOf(g, s) - ws.motifWidth + 1;
                if (windows > 0) counts.windows += windows;
            }
        ++counts.sweeps;
    };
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

    Counts screening;
    start = cpuNow();
    const int keptCount = screenSeeds(ws, countInto(screening));
    const double screeningSeconds = secondsSince(start);

    const int chosen = chooseSeeds(ws, keptCount);

    // Refinement; a write error ends the run with gestrel's own message.
    Counts refinement;
    start = cpuNow();
    refineSeeds(ws, keptCount, chosen, tempFile, countInto(refinement));
    const double refinementSeconds = secondsSince(start);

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
