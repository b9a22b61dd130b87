// modelBench: Google Benchmark cases for the model's hot steps on one dataset, by
// default G=100 genes of 4 species of length 2000 (gestrel-generate --seed 1), made on
// first use in the build folder. GESTREL_BENCH_DATASET names another dataset folder
// (one holding control.txt); its per-seed results file is created and removed again,
// as gestrel's setup opens it.
//
// Every case starts from the dataset as read, with the generator reset to the state of
// a fresh process, and the starting state of the first hexamer the screening tries.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "input/input.h"
#include "model/model.h"
#include "util/util.h"

namespace {

struct Dataset {
    MotifWorkspace loaded;
    std::vector<std::string> seeds; // screenable hexamers, best ranked first
};

bool isScreenable(const char* word) {
    if (countTheMostFrequentBaseFrequency(word) > 3) return false;
    for (const char* repeat : {"ACACAC", "CACACA", "GTGTGT", "TGTGTG"})
        if (std::strcmp(word, repeat) == 0) return false;
    return true;
}

std::filesystem::path datasetFolder() {
    if (const char* folder = std::getenv("GESTREL_BENCH_DATASET")) return folder;
    const std::filesystem::path folder = GESTREL_BENCH_SCRATCH "/G100c4L2000";
    if (!std::filesystem::exists(folder / "control.txt")) {
        const std::string command = std::string("'") + GESTREL_GENERATE +
                                    "' --genes 100 --species 4 --length 2000 --seed 1 --out '" +
                                    folder.string() + "' > /dev/null";
        if (std::system(command.c_str()) != 0) {
            std::fprintf(stderr, "modelBench: could not generate %s\n", folder.c_str());
            std::exit(1);
        }
    }
    return folder;
}

const Dataset& dataset() {
    static const Dataset data = [] {
        Dataset d;
        const std::filesystem::path folder = std::filesystem::absolute(datasetFolder());
        const std::filesystem::path previous = std::filesystem::current_path();
        std::filesystem::current_path(folder);
        char program[] = "modelBench";
        char control[] = "control.txt";
        char* arguments[] = {program, control, nullptr};
        std::FILE* tempFile = nullptr;
        setUpRun(2, arguments, d.loaded, &tempFile);
        std::fclose(tempFile);
        std::remove(d.loaded.tempFileName.c_str());
        std::filesystem::current_path(previous);

        char word[wordSlot];
        for (int rank = seedCount - 1; rank >= 0 && d.seeds.size() < 64; --rank) {
            decode(d.loaded.seedOrder[rank], word, 6);
            if (isScreenable(word)) d.seeds.push_back(word);
        }
        return d;
    }();
    return data;
}

void buildStartingState(MotifWorkspace& ws, const char* seed) {
    initializeStartingPointWithConsensus(seed, ws.background.data(), ws.profiles.data(),
                                         ws.sequences, ws.instances.data(), ws.present.data(),
                                         ws.positions.data(), ws.geneCount, ws.presenceProb.data(),
                                         ws.flanks.data(), ws.speciesCount);
}

// The dataset as read, the generator as a fresh process has it, and the starting
// state of the first screened seed at its width.
MotifWorkspace freshState() {
    const Dataset& d = dataset();
    MotifWorkspace ws = d.loaded;
    std::srand(1);
    buildStartingState(ws, d.seeds[0].c_str());
    ws.motifWidth = int(d.seeds[0].size());
    return ws;
}

// With counts, the step reads and keeps them as a sweep's steps do; without, it counts
// the other genes afresh.
void stepGene(MotifWorkspace& ws, int g, LetterCounts* counts) {
    updateMotifInstace(
        g, ws.sequences, ws.background.data(), ws.present.data(), ws.positions.data(),
        ws.instances.data(), ws.motifWidth, ws.motifMatrices.data(), ws.backgroundMatrices.data(),
        ws.presenceProb.data(), ws.geneCount, ws.flanks.data(), ws.speciesCount, counts);
}

void setWindowCounter(benchmark::State& state, const MotifWorkspace& ws, double genesStepped) {
    double windows = 0.0;
    for (int g = 0; g < ws.geneCount; ++g)
        for (int s = 0; s < ws.speciesCount; ++s)
            windows += std::max(0, ws.sequences.lengthOf(g, s) - ws.motifWidth + 1);
    state.counters["windows/s"] =
        benchmark::Counter(windows / ws.geneCount * genesStepped, benchmark::Counter::kIsRate);
}

// The per-gene step as a sweep runs it: with the sweep's counts, genes in order, over
// and over (the parameter step left out, so the width stays put).
void perGeneStep(benchmark::State& state) {
    MotifWorkspace ws = freshState();
    LetterCounts counts;
    int g = 0;
    for (auto _ : state) {
        stepGene(ws, g, &counts);
        g = g + 1 == ws.geneCount ? 0 : g + 1;
    }
    state.SetItemsProcessed(state.iterations());
    setWindowCounter(state, ws, double(state.iterations()));
}
BENCHMARK(perGeneStep)->Unit(benchmark::kMicrosecond);

// The same without the sweep's counts: every call counts the other genes' letters afresh.
void perGeneStepWithoutScope(benchmark::State& state) {
    MotifWorkspace ws = freshState();
    int g = 0;
    for (auto _ : state) {
        stepGene(ws, g, nullptr);
        g = g + 1 == ws.geneCount ? 0 : g + 1;
    }
    state.SetItemsProcessed(state.iterations());
    setWindowCounter(state, ws, double(state.iterations()));
}
BENCHMARK(perGeneStepWithoutScope)->Unit(benchmark::kMicrosecond);

// The parameter step that closes a sweep (sweep number 1, so the best state is only
// taken on an improvement).
void parameterStep(benchmark::State& state) {
    MotifWorkspace ws = freshState();
    runSweep(ws, 0);
    for (auto _ : state)
        updateParameters(ws.present.data(), ws.positions.data(), ws.instances.data(), ws.motifWidth,
                         ws.bestWidth, ws.presenceProb.data(), ws.geneCount, ws.bestScore,
                         ws.bestPresent.data(), ws.bestPositions.data(), ws.bestInstances.data(),
                         1.0, ws.background.data(), widthPriorMean, ws.flanks.data(), ws.maxWidth,
                         ws.minWidth, ws.speciesCount);
}
BENCHMARK(parameterStep)->Unit(benchmark::kMicrosecond);

// The starting state of a seed, cycling through the 64 best screenable hexamers so
// that, as in a screening, every call starts from another word.
void startingState(benchmark::State& state) {
    const Dataset& d = dataset();
    MotifWorkspace ws = freshState();
    std::size_t next = 0;
    for (auto _ : state) {
        buildStartingState(ws, d.seeds[next].c_str());
        next = next + 1 == d.seeds.size() ? 0 : next + 1;
    }
}
BENCHMARK(startingState)->Unit(benchmark::kMicrosecond);

// The ranking of the 4096 hexamers over the species-0 sequences; the argument is the
// scoring variant (1: background from the parameter file, 2: from the sequences).
void hexamerRanking(benchmark::State& state) {
    const MotifWorkspace& ws = dataset().loaded;
    std::vector<double> scores(seedCount);
    std::vector<int> order(seedCount);
    for (auto _ : state) {
        rankHexamers(ws.sequences, ws.geneCount, int(state.range(0)), scores.data(), order.data());
        benchmark::DoNotOptimize(scores.data());
    }
}
BENCHMARK(hexamerRanking)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// A whole sweep (every gene's step, then the parameter step), for scale.
void sweep(benchmark::State& state) {
    MotifWorkspace ws = freshState();
    int t = 0;
    for (auto _ : state)
        runSweep(ws, t++);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(sweep)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
