// Run control: the command line, the control and parameter files, the output names,
// and the screening and refinement driver.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include "workspace/workspace.h"

// ---- Open files ----------------------------------------------------------------

// A stream the driver opened, closed when the holder goes: no early return, and no
// failure that unwinds (the harness builds), leaves it open. close() is the check of a
// written file: it closes at once and says whether every write and the close itself
// went through.
class OpenFile {
  public:
    OpenFile() = default;
    explicit OpenFile(std::FILE* stream) : stream(stream) {}
    ~OpenFile() {
        if (stream != nullptr) std::fclose(stream);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    OpenFile(OpenFile&& other) noexcept : stream(other.release()) {}
    OpenFile& operator=(OpenFile&& other) noexcept {
        if (this != &other) {
            if (stream != nullptr) std::fclose(stream);
            stream = other.release();
        }
        return *this;
    }

    std::FILE* get() const { return stream; }
    explicit operator bool() const { return stream != nullptr; }
    // Hands the stream to a caller that closes it itself.
    std::FILE* release() {
        std::FILE* released = stream;
        stream = nullptr;
        return released;
    }
    // False when a write had failed or the close fails; errno then tells why.
    bool close() {
        if (stream == nullptr) return true;
        const bool writeFailed = std::ferror(stream) != 0;
        const bool closeFailed = std::fclose(stream) != 0;
        stream = nullptr;
        return !writeFailed && !closeFailed;
    }

  private:
    std::FILE* stream = nullptr;
};

// Carries out run setup up to and including the sequence reader; opens the per-seed
// results file into *tempFile. Every failure ends the process with its message.
void setUpRun(int argc, char** argv, MotifWorkspace& ws, std::FILE** tempFile);

// ---- Result files --------------------------------------------------------------

// Opens the per-seed results file for writing and empties it, after taking an
// advisory lock on it that is held until the process ends. When another run holds
// it, says so on standard error and ends the run; any other failure ends it with
// the output file message.
std::FILE* openPerSeedFile(const std::string& name);

// Opens the per-seed file again for reading, never through a link, and only the file
// this run opened (and locked) under that name; nullptr (errno set) otherwise.
std::FILE* reopenPerSeedFile(const std::string& name);

// Gives up the per-seed file's lock (for harnesses that set up many runs in one
// process).
void releasePerSeedLock();

// Creates, exclusively, a new file beside finalName named finalName + ".partial."
// and six characters, for the final file to be written under before it is renamed
// into place; nullptr (errno set) when it cannot.
std::FILE* createPartialFile(const std::string& finalName, std::string& partialName);

// The stem of a sequence file name: everything before its last '.', when that dot
// comes after the last '/' (a dot in a folder name is no extension).
std::string sequenceFileStem(const std::string& name);

// directory + stem + "_runs_iterations_param_4096_1_" + suffix.
std::string outputFileName(const std::string& directory, const std::string& sequenceFileName,
                           int runCount, int iterationCount, const std::string& parameterFileName,
                           const char* suffix);

// Consensus of the species-0 leaves of the best state (pseudocount 0.5, ties to the
// earlier base) into word[0..width].
void findConsensusMotif(int geneCount, int width, const char* bestInstances, const int* bestPresent,
                        int speciesCount, char* word);

// A seed word with one base four or more times, or one of the two-base repeats
// ACACAC, CACACA, GTGTGT, TGTGTG, is never screened.
bool isLowComplexitySeed(const char* candidate);

// The hexamer code of the reverse complement of the hexamer `code`.
int reverseComplementCode(int code);

// ---- One seed's chain ------------------------------------------------------------
// Each reads the run's settings, genes and model and writes one chain state only, so
// chains with states of their own run side by side (the model's scratch is kept per
// thread).

// The chain's starting state from a seed word (initializeStartingPointWithConsensus).
void startChain(const RunSettings& settings, const GeneData& genes, const ModelParameters& model,
                ChainState& chain, const char* seed);
void startChain(MotifWorkspace& ws, const char* seed);

// One sweep numbered `sweep`: the per-gene step for every gene, then the parameter step.
void runSweep(const RunSettings& settings, const GeneData& genes, const ModelParameters& model,
              ChainState& chain, int sweep);
void runSweep(MotifWorkspace& ws, int sweep);

// ---- The search --------------------------------------------------------------

// Screening, refinement, records and the final summary, the phases below in order.
// Returns the exit status.
int runSearch(MotifWorkspace& ws, std::FILE* tempFile);

// Called before every sweep of a phase with the workspace as it stands, for a caller
// that measures the search (the benchmarks) without copying it; empty: nothing.
using SweepWatcher = std::function<void(const MotifWorkspace& ws)>;

// Walks the ranked hexamers from the best down, screening each seed worth a sweep;
// returns how many seeds were kept.
int screenSeeds(MotifWorkspace& ws, const SweepWatcher& beforeSweep = {});

// The screening on `threads` threads besides the calling one, with the serial walk's
// results, state and draws; -1, having done nothing, when a sequence is longer than
// 32768 letters or no thread could be started.
int screenSeedsSideBySide(MotifWorkspace& ws, int threads);

// Sorts the kept seeds by screening score and gathers the chosen ones at the top of
// rankedWords, best first; returns how many were chosen.
int chooseSeeds(MotifWorkspace& ws, int keptCount);

// Refines every chosen seed from a fresh starting state and writes its record into
// tempFile, which it takes over and closes; a write error ends the run.
void refineSeeds(MotifWorkspace& ws, int keptCount, int chosen, std::FILE* tempFile,
                 const SweepWatcher& beforeSweep = {});

// Releases the seed-word tables and writes the ranked final file from the per-seed
// file; any failure ends the run, leaving no final file.
void writeFinalFile(MotifWorkspace& ws, int chosen);
