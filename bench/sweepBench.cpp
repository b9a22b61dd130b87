// sweepBench: times the sweeps of one seed on a dataset, and the floor of the scalar
// exponentials a sweep cannot do without. It uses only functions whose signatures the
// program has kept since its first complete version, so the same file builds against
// that version and against the current tree, and the two builds do the same work: the
// generator is reset to its unseeded state before every repetition, and the state
// hashes printed after every sweep must agree between them.
//
// Times are processor time of the process (the sweeps also by the wall clock).
// Output: one "key value" pair per line, for bench/run.sh to read.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "input/input.h"
#include "model/model.h"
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

void printUsage() {
    std::printf("Usage: sweepBench CONTROL_FILE [--sweeps N] [--repeats R] [--seed WORD]\n"
                "                  [--start-words K] [--floor-repeats F]\n"
                "\n"
                "Loads the dataset of the control file as gestrel does (it reads the sequences,\n"
                "ranks the hexamers and creates the per-seed results file in the dataset folder;\n"
                "the file is removed again), then times:\n"
                "  - the hexamer ranking (best of 3);\n"
                "  - the starting state of each of the K best screenable hexamers (median);\n"
                "  - N sweeps from the starting state of one seed, R times over from the same\n"
                "    generator state (best of R); the seed is the first hexamer gestrel screens\n"
                "    unless --seed gives one;\n"
                "  - the floor: as many std::exp calls as those sweeps' unavoidable exponentials\n"
                "    (best of F, timed between the repetitions of the sweeps; 0 skips it).\n"
                "Times are processor seconds. Defaults: N 10, R 3, K 64, F 5.\n");
}

// Words a screening never tries: one base four times or more, two-base repeats.
bool isScreenable(const char* word) {
    if (countTheMostFrequentBaseFrequency(word) > 3) return false;
    for (const char* repeat : {"ACACAC", "CACACA", "GTGTGT", "TGTGTG"})
        if (std::strcmp(word, repeat) == 0) return false;
    return true;
}

// The first `count` ranked hexamers that pass the screening's word rules, best first
// (the walk's check against kept seeds aside); the top one when none scores 3.0.
std::vector<std::string> screenableSeeds(const MotifWorkspace& ws, std::size_t count) {
    std::vector<std::string> seeds;
    char word[wordSlot];
    for (int rank = seedCount - 1; rank >= 0 && ws.seedScores[rank] >= 3.0; --rank) {
        if (seeds.size() == count) break;
        decode(ws.seedOrder[rank], word, 6);
        if (isScreenable(word)) seeds.push_back(word);
    }
    if (seeds.empty()) {
        decode(ws.seedOrder[seedCount - 1], word, 6);
        seeds.push_back(word);
    }
    return seeds;
}

void buildStartingState(MotifWorkspace& ws, const char* seed) {
    initializeStartingPointWithConsensus(seed, ws.background.data(), ws.profiles.data(),
                                         ws.sequences, ws.instances.data(), ws.present.data(),
                                         ws.positions.data(), ws.geneCount, ws.presenceProb.data(),
                                         ws.flanks.data(), ws.speciesCount);
}

// Windows of width w over every gene and leaf, all of them and those holding only
// bases (both strands of a window count once).
struct WindowCounts {
    long long all = 0;
    long long basesOnly = 0;
};

WindowCounts countWindows(const SequenceStore& sequences, int geneCount, int speciesCount, int w) {
    WindowCounts counts;
    for (int g = 0; g < geneCount; ++g)
        for (int s = 0; s < speciesCount; ++s) {
            const char* sequence = sequences.of(g, s);
            const int length = sequences.lengthOf(g, s);
            if (length < w) continue;
            counts.all += length - w + 1;
            // Sliding count of non-bases in the window ending at i.
            int nonBases = 0;
            for (int i = 0; i < length; ++i) {
                nonBases += encode(sequence[i]) == 4;
                if (i >= w) nonBases -= encode(sequence[i - w]) == 4;
                if (i >= w - 1 && nonBases == 0) ++counts.basesOnly;
            }
        }
    return counts;
}

// FNV-1a over what decides the program's output: flags, positions, the words of
// carrying nodes, the widths and the best state with its score.
class StateHash {
  public:
    void add(const void* data, std::size_t size) {
        const unsigned char* bytes = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i) {
            value ^= bytes[i];
            value *= 0x100000001b3ull;
        }
    }
    std::uint64_t result() const { return value; }

  private:
    std::uint64_t value = 0xcbf29ce484222325ull;
};

std::uint64_t hashState(const MotifWorkspace& ws) {
    StateHash hash;
    const std::size_t slots = std::size_t(ws.geneCount) * ws.nodeCount;
    const std::size_t leaves = std::size_t(ws.geneCount) * ws.speciesCount;
    hash.add(&ws.motifWidth, sizeof ws.motifWidth);
    hash.add(&ws.bestWidth, sizeof ws.bestWidth);
    hash.add(&ws.bestScore, sizeof ws.bestScore);
    hash.add(ws.present.data(), slots * sizeof(int));
    hash.add(ws.bestPresent.data(), slots * sizeof(int));
    hash.add(ws.positions.data(), leaves * sizeof(int));
    hash.add(ws.bestPositions.data(), leaves * sizeof(int));
    hash.add(ws.presenceProb.data(), std::size_t(ws.nodeCount) * sizeof(double));
    for (std::size_t slot = 0; slot < slots; ++slot) {
        if (ws.present[slot] == 1) {
            const char* word = &ws.instances[slot * wordSlot];
            hash.add(word, strnlen(word, wordSlot));
        }
        if (ws.bestPresent[slot] == 1) {
            const char* word = &ws.bestInstances[slot * wordSlot];
            hash.add(word, strnlen(word, wordSlot));
        }
    }
    return hash.result();
}

// The floor: `calls` scalar std::exp calls on arguments spread over [-60, 0], the
// range of the log-likelihood sums a window gives. The sum goes to a volatile sink so
// that no call can be dropped.
volatile double floorSink = 0.0;

double timeExponentials(long long calls) {
    constexpr int argumentCount = 4096;
    static std::vector<double> arguments;
    if (arguments.empty()) {
        std::uint64_t state = 12345;
        for (int i = 0; i < argumentCount; ++i) {
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            arguments.push_back(-60.0 * double(state >> 11) / 9007199254740992.0);
        }
    }
    const double start = cpuNow();
    double sum = 0.0;
    for (long long i = 0; i < calls; ++i)
        sum += std::exp(arguments[std::size_t(i) & (argumentCount - 1)]);
    floorSink = sum;
    return secondsSince(start);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : 0.5 * (values[middle - 1] + values[middle]);
}

int positiveOption(const char* name, const char* text, int low) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < low || value > 1000000) {
        std::fprintf(stderr, "sweepBench: %s must be a whole number from %d\n", name, low);
        std::exit(2);
    }
    return int(value);
}

} // namespace

int main(int argc, char** argv) {
    std::string controlPath;
    std::string seed;
    int sweeps = 10;
    int repeats = 3;
    int floorRepeats = 5;
    int startWords = 64;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const bool hasValue = i + 1 < argc;
        if (argument == "--help" || argument == "-h") {
            printUsage();
            return 0;
        } else if (argument == "--sweeps" && hasValue) {
            sweeps = positiveOption("--sweeps", argv[++i], 1);
        } else if (argument == "--repeats" && hasValue) {
            repeats = positiveOption("--repeats", argv[++i], 1);
        } else if (argument == "--floor-repeats" && hasValue) {
            floorRepeats = positiveOption("--floor-repeats", argv[++i], 0);
        } else if (argument == "--start-words" && hasValue) {
            startWords = positiveOption("--start-words", argv[++i], 1);
        } else if (argument == "--seed" && hasValue) {
            seed = argv[++i];
        } else if (argument[0] != '-' && controlPath.empty()) {
            controlPath = argument;
        } else {
            printUsage();
            return 2;
        }
    }
    if (controlPath.empty()) {
        printUsage();
        return 2;
    }
    if (!seed.empty() && (seed.size() < 5 || seed.size() > 20)) {
        std::fprintf(stderr, "sweepBench: --seed must have 5 to 20 letters\n");
        return 2;
    }

    // Row 1 of the control file is taken relative to the working folder, as gestrel
    // runs inside the dataset folder.
    const std::filesystem::path control = std::filesystem::absolute(controlPath);
    std::filesystem::current_path(control.parent_path());
    std::string controlName = control.filename().string();
    char* setupArguments[] = {argv[0], controlName.data(), nullptr};

    MotifWorkspace ws;
    std::FILE* tempFile = nullptr;
    double start = cpuNow();
    setUpRun(2, setupArguments, ws, &tempFile);
    const double setupSeconds = secondsSince(start);
    std::fclose(tempFile);
    std::remove(ws.tempFileName.c_str());

    // A screening builds one starting state per seed, each from another word: timed
    // over distinct words, so that nothing kept from one word serves the next.
    const std::vector<std::string> startSeeds = screenableSeeds(ws, std::size_t(startWords));
    if (seed.empty()) seed = startSeeds[0];
    const int seedWidth = int(seed.size());

    int shortest = maxSeqLength;
    int longest = 0;
    for (int g = 0; g < ws.geneCount; ++g)
        for (int s = 0; s < ws.speciesCount; ++s) {
            shortest = std::min(shortest, ws.sequences.lengthOf(g, s));
            longest = std::max(longest, ws.sequences.lengthOf(g, s));
        }

    // Every repetition starts from the state setup left, with the generator as a fresh
    // process has it, so all repetitions (and both builds) take the same chain path.
    const MotifWorkspace loaded = ws;
    double rankSeconds = 0.0;
    {
        std::vector<double> scores(seedCount);
        std::vector<int> order(seedCount);
        const int variant = ws.backgroundFromSequences ? 2 : 1;
        for (int r = 0; r < 3; ++r) {
            start = cpuNow();
            rankHexamers(ws.sequences, ws.geneCount, variant, scores.data(), order.data());
            const double seconds = secondsSince(start);
            rankSeconds = r == 0 ? seconds : std::min(rankSeconds, seconds);
        }
    }
    std::vector<double> startSeconds, sweepSeconds;
    for (const std::string& word : startSeeds) {
        ws = loaded;
        std::srand(1);
        start = cpuNow();
        buildStartingState(ws, word.c_str());
        startSeconds.push_back(secondsSince(start));
    }

    std::vector<int> widths; // the width each timed sweep ran at (first repetition)
    std::vector<double> firstSweepSeconds;
    std::vector<std::uint64_t> hashes; // the state after each sweep (first repetition)
    std::vector<double> wallSeconds;   // the same sweeps by the wall clock
    std::vector<double> floorSeconds;  // the floor, timed after every repetition
    long long windows = 0, floorCalls = 0;
    for (int r = 0; r < repeats; ++r) {
        ws = loaded;
        std::srand(1);
        buildStartingState(ws, seed.c_str());
        ws.motifWidth = seedWidth;
        double total = 0.0;
        const auto wallStart = std::chrono::steady_clock::now();
        for (int t = 0; t < sweeps; ++t) {
            if (r == 0) widths.push_back(ws.motifWidth);
            start = cpuNow();
            runSweep(ws, t);
            const double seconds = secondsSince(start);
            total += seconds;
            if (r == 0) {
                firstSweepSeconds.push_back(seconds);
                hashes.push_back(hashState(ws));
            }
        }
        sweepSeconds.push_back(total);
        wallSeconds.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count());
        if (r > 0 && hashState(ws) != hashes.back()) {
            std::fprintf(stderr, "sweepBench: repetition %d ended in another state\n", r);
            return 1;
        }
        if (r == 0) {
            // The widths the sweeps ran at give their windows and floor.
            std::map<int, WindowCounts> windowsByWidth;
            const long long ancestralPerPosition = 4 + 16LL * (ws.speciesCount - 2);
            for (int w : widths) {
                auto found = windowsByWidth.find(w);
                if (found == windowsByWidth.end())
                    found = windowsByWidth
                                .emplace(
                                    w, countWindows(ws.sequences, ws.geneCount, ws.speciesCount, w))
                                .first;
                windows += found->second.all;
                floorCalls += 2 * found->second.basesOnly + ws.geneCount * w * ancestralPerPosition;
            }
        }
        // Floor and sweeps take turns, so that both see the same conditions.
        if (r < floorRepeats) floorSeconds.push_back(timeExponentials(floorCalls / sweeps));
    }
    while (int(floorSeconds.size()) < floorRepeats)
        floorSeconds.push_back(timeExponentials(floorCalls / sweeps));

    const double bestSweeps = *std::min_element(sweepSeconds.begin(), sweepSeconds.end());
    const double sweepSecondsEach = bestSweeps / sweeps;
    std::printf("genes %d\n", ws.geneCount);
    std::printf("species %d\n", ws.speciesCount);
    std::printf("lengths %d..%d\n", shortest, longest);
    std::printf("seed %s\n", seed.c_str());
    std::printf("setup_s %.6f\n", setupSeconds);
    std::printf("rank_s %.9f\n", rankSeconds);
    std::printf("start_words %zu\n", startSeconds.size());
    std::printf("start_s %.9f\n", median(startSeconds));
    std::printf("sweeps %d\n", sweeps);
    std::printf("repeats %d\n", repeats);
    std::printf("widths");
    for (int w : widths)
        std::printf(" %d", w);
    std::printf("\n");
    std::printf("sweep_s %.9f\n", sweepSecondsEach);
    std::printf("sweep_median_s %.9f\n", median(sweepSeconds) / sweeps);
    std::printf("sweep_wall_s %.9f\n",
                *std::min_element(wallSeconds.begin(), wallSeconds.end()) / sweeps);
    std::printf("first_sweep_s %.9f\n", firstSweepSeconds[0]);
    std::printf("gene_sweep_us %.3f\n", 1e6 * sweepSecondsEach / ws.geneCount);
    std::printf("sweeps_per_s %.4f\n", 1.0 / sweepSecondsEach);
    std::printf("windows_per_sweep %.1f\n", double(windows) / sweeps);
    std::printf("windows_per_s %.4e\n", double(windows) / sweeps / sweepSecondsEach);
    std::printf("state_hashes");
    for (std::uint64_t hash : hashes)
        std::printf(" %016llx", static_cast<unsigned long long>(hash));
    std::printf("\n");
    std::printf("best_score %.17g\n", ws.bestScore);

    if (floorRepeats > 0) {
        const double bestFloor = *std::min_element(floorSeconds.begin(), floorSeconds.end());
        std::printf("floor_exps_per_sweep %lld\n", floorCalls / sweeps);
        std::printf("floor_s %.9f\n", bestFloor);
        std::printf("sweep_over_floor %.2f\n", sweepSecondsEach / bestFloor);
    }
    return 0;
}
