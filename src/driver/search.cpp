// The search: every hexamer seed worth trying gets one screening sweep, the best
// distinct survivors are refined, each refined seed writes one record, and the
// records are ranked into the final file.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "driver/driver.h"
#include "driver/progress.h"
#include "model/model.h"
#include "report/report.h"

namespace {

// The message goes to standard output, so a progress line is cleared off the terminal
// first; the file and the system's reason follow on standard error.
void failOnOutput(const std::string& path) {
    const int reason = errno;
    finishProgress();
    failOnFile(path, reason != 0 ? std::strerror(reason) : "cannot be written",
               "Please make sure the path for the ouput file is correct \n");
}

} // namespace

int screenSeeds(MotifWorkspace& ws, const SweepWatcher& beforeSweep) {
    int examined = 0;
    int keptCount = 0;
    std::vector<char> keptOrReverse(seedCount, 0);
    // The walk ends at the first hexamer scoring under 3.0.
    startScreeningProgress(int(std::count_if(ws.seedScores.begin(), ws.seedScores.end(),
                                             [](double score) { return score >= 3.0; })));
    // A watcher sees the workspace before every sweep, which only the walk on this thread
    // has; GESTREL_THREADS=1 keeps the run on one thread.
    const int threads = defaultThreadCount();
    if (threads > 1 && !beforeSweep) {
        const int kept = screenSeedsSideBySide(ws, threads);
        if (kept >= 0) return kept;
    }
    while (keptCount < seedCount && examined < seedCount - keptCount) {
        const int rank = seedCount - 1 - examined;
        // Scores only fall from here on; 3.0 itself is still screened.
        if (ws.seedScores[rank] < 3.0) break;
        char* candidate = &ws.candidateWords[std::size_t(keptCount) * wordSlot];
        const int code = ws.seedOrder[rank];
        decode(code, candidate, 6);
        if (!isLowComplexitySeed(candidate) && !keptOrReverse[code]) {
            startChain(ws, candidate);
            ws.motifWidth = 6;
            for (int sweep = 0; sweep < screeningSweeps; ++sweep) {
                if (beforeSweep) beforeSweep(ws);
                runSweep(ws, sweep);
            }
            char* consensus = ws.rankedWords.data();
            findConsensusMotif(ws.geneCount, ws.bestWidth, ws.bestInstances.data(),
                               ws.bestPresent.data(), ws.speciesCount, consensus);
            if (consensusIsAcceptable(consensus, ws.bestWidth)) {
                ws.seedScores[keptCount] = ws.bestScore;
                ws.seedOrder[keptCount] = keptCount;
                ++keptCount;
                keptOrReverse[code] = 1;
                keptOrReverse[reverseComplementCode(code)] = 1;
            }
        }
        ++examined;
        showScreeningProgress(examined, keptCount);
    }
    return keptCount;
}

int chooseSeeds(MotifWorkspace& ws, int keptCount) {
    quickSort(ws.seedScores.data(), ws.seedOrder.data(), 0, keptCount - 1);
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
    return chosen;
}

bool isLowComplexitySeed(const char* candidate) {
    if (countTheMostFrequentBaseFrequency(candidate) > 3) return true;
    static const char* const repeats[4] = {"ACACAC", "CACACA", "GTGTGT", "TGTGTG"};
    for (const char* repeat : repeats)
        if (std::strcmp(candidate, repeat) == 0) return true;
    return false;
}

// Kept seeds are all hexamers of bases, so "equal to a kept seed or to its reverse
// complement" is a lookup by hexamer code: both codes of every kept seed are marked.
int reverseComplementCode(int code) {
    int reverse = 0;
    for (int p = 0; p < 6; ++p) {
        reverse = reverse * 4 + (3 - code % 4);
        code /= 4;
    }
    return reverse;
}

void findConsensusMotif(int geneCount, int width, const char* bestInstances, const int* bestPresent,
                        int speciesCount, char* word) {
    thread_local std::vector<double> counts;
    growOrFail(counts, std::size_t(width) * 4, "Space allocation problem #1041\n");
    countSpeciesZeroWords(bestInstances, bestPresent, geneCount, speciesCount, width,
                          counts.data());
    consensusFromCounts(counts.data(), width, word);
}

void startChain(const RunSettings& settings, const GeneData& genes, const ModelParameters& model,
                ChainState& chain, const char* seed) {
    initializeStartingPointWithConsensus(
        seed, model.background.data(), chain.profiles.data(), genes.sequences,
        chain.instances.data(), chain.present.data(), chain.positions.data(), genes.geneCount,
        chain.presenceProb.data(), chain.flanks.data(), settings.speciesCount);
}

void startChain(MotifWorkspace& ws, const char* seed) { startChain(ws, ws, ws, ws, seed); }

void runSweep(const RunSettings& settings, const GeneData& genes, const ModelParameters& model,
              ChainState& chain, int sweep) {
    const int speciesCount = settings.speciesCount;
    // The sweep's own counts, made by its first gene's step and kept by the others.
    LetterCounts counts;
    for (int g = 0; g < genes.geneCount; ++g)
        updateMotifInstace(g, genes.sequences, model.background.data(), chain.present.data(),
                           chain.positions.data(), chain.instances.data(), chain.motifWidth,
                           model.motifMatrices.data(), model.backgroundMatrices.data(),
                           chain.presenceProb.data(), genes.geneCount, chain.flanks.data(),
                           speciesCount, &counts);
    updateParameters(chain.present.data(), chain.positions.data(), chain.instances.data(),
                     chain.motifWidth, chain.bestWidth, chain.presenceProb.data(), genes.geneCount,
                     chain.bestScore, chain.bestPresent.data(), chain.bestPositions.data(),
                     chain.bestInstances.data(), double(sweep), model.background.data(),
                     widthPriorMean, chain.flanks.data(), settings.maxWidth, settings.minWidth,
                     speciesCount);
}

void runSweep(MotifWorkspace& ws, int sweep) { runSweep(ws, ws, ws, ws, sweep); }

void refineSeeds(MotifWorkspace& ws, int keptCount, int chosen, std::FILE* tempFile,
                 const SweepWatcher& beforeSweep) {
    OpenFile perSeedFile(tempFile);
    startRefiningProgress(chosen, ws.iterationCount);
    char seed[wordSlot];
    for (int p = 0; p < chosen; ++p) {
        std::strcpy(seed, &ws.rankedWords[std::size_t(keptCount - 1 - p) * wordSlot]);
        startChain(ws, seed);
        ws.motifWidth = int(std::strlen(seed));
        for (int sweep = 0; sweep < ws.iterationCount; ++sweep) {
            if (beforeSweep) beforeSweep(ws);
            runSweep(ws, sweep);
            showRefiningProgress(p, sweep);
        }
        outputTheMotif(p, ws.geneNames.data(), ws.geneCount, ws.bestWidth, ws.bestInstances.data(),
                       ws.bestPresent.data(), ws.bestPositions.data(), perSeedFile.get(),
                       ws.bestScore, ws.speciesCount);
        if (std::ferror(perSeedFile.get())) failOnOutput(ws.tempFileName);
        noteRecordWritten(ws.bestScore);
    }
    finishProgress();
    errno = 0;
    if (!perSeedFile.close()) failOnOutput(ws.tempFileName);
}

void writeFinalFile(MotifWorkspace& ws, int chosen) {
    std::vector<char>().swap(ws.candidateWords);
    std::vector<char>().swap(ws.rankedWords);

    OpenFile perSeedFile(reopenPerSeedFile(ws.tempFileName));
    if (!perSeedFile) failOnOutput(ws.tempFileName);
    // The final file is written under a fresh name and renamed into place only once
    // complete, so a failed run never leaves a results file that looks finished, and
    // nothing already standing beside it is written through.
    std::string partialName;
    OpenFile finalFile(createPartialFile(ws.finalFileName, partialName));
    if (!finalFile) {
        const int reason = errno;
        perSeedFile.close();
        errno = reason;
        failOnOutput(ws.finalFileName + ".partial");
    }
    errno = 0;
    // The summary closes both streams itself, checking the final file as it does.
    if (!summarizeMotifFinding(ws.geneCount, ws.geneNames.data(), perSeedFile.release(),
                               finalFile.release(), chosen, ws.speciesCount)) {
        const int reason = errno;
        std::remove(partialName.c_str());
        errno = reason;
        failOnOutput(partialName);
    }
    if (std::rename(partialName.c_str(), ws.finalFileName.c_str()) != 0) {
        const int reason = errno;
        std::remove(partialName.c_str());
        errno = reason;
        failOnOutput(ws.finalFileName);
    }
}

int runSearch(MotifWorkspace& ws, std::FILE* tempFile) {
    const int keptCount = screenSeeds(ws);
    const int chosen = chooseSeeds(ws, keptCount);
    refineSeeds(ws, keptCount, chosen, tempFile);
    writeFinalFile(ws, chosen);
    showRunSummary(ws.finalFileName);
    return successStatus;
}
