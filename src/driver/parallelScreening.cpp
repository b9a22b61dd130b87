// Screening on several threads with the bytes of screening on one.
//
// A seed's screening is a starting state and one sweep, and how many draws it takes is
// decided by its starting state's flags (drawsOfStartingState, drawsOfSweep), which in
// turn follow from its draws and bounds that depend on the seed word alone
// (startingCarryBounds). Threads with nothing to run form the bounds of the seeds
// ahead, so the place in the stream where each seed begins is known before the seed
// before it has been built, and seeds start on other threads while earlier ones sweep
// (a seed whose bounds are not formed yet tells the next place once its own starting
// state stands). Every
// seed runs on a chain state of its own, from a slice of the stream of rand()'s values,
// which are taken once, in order, and kept until every seed that may read them is done.
//
// What the serial walk carries from one seed to the next is the chain state that the
// starting state does not rewrite: the internal nodes of a gene whose species-0 leaf
// draws no instance keep the previous seed's words, flanks and flags. Where those flags
// are 0 the rest is never read, and a seed may run before the one ahead of it is done;
// where one is 1 (a gene that carried in the seed before) it waits for that seed and
// takes its state. Seeds are committed in walk order, each checked against the serial
// walk: its place in the stream, that the flags it assumed were 0 are 0, and that it is
// the seed the walk reaches (the walk assumes every screened seed is kept; a dropped
// seed changes which hexamers count as repeats). A seed that fails a check is run again
// from the committed state, and every seed after it with it.
#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "driver/driver.h"
#include "driver/progress.h"
#include "model/model.h"

namespace {

constexpr int screeningWidth = 6;

// rand()'s values in order, from stream index `base` on: whoever needs a value past
// the last one taken takes more, under the lock, so rand() is called in one order only.
class DrawStream {
  public:
    // Copies the values [from, from + count) into out. Values before `base` are gone;
    // only a seed whose run is being discarded asks for them, and gets zeros.
    void copy(long from, int count, int* out) {
        const std::lock_guard<std::mutex> lock(mutex);
        while (base + long(values.size()) < from + count)
            values.push_back(std::rand());
        for (int k = 0; k < count; ++k) {
            const long index = from + k;
            out[k] = index < base ? 0 : values[std::size_t(index - base)];
        }
    }

    // Forgets the values before `index`, which no seed still to be committed reads.
    void forgetBefore(long index) {
        const std::lock_guard<std::mutex> lock(mutex);
        while (base < index && !values.empty()) {
            values.pop_front();
            ++base;
        }
    }

    // The values taken from rand() from `index` on (after every other thread is done).
    std::vector<int> takenFrom(long index) {
        const std::lock_guard<std::mutex> lock(mutex);
        std::vector<int> rest;
        for (long k = std::max(index, base); k < base + long(values.size()); ++k)
            rest.push_back(values[std::size_t(k - base)]);
        return rest;
    }

  private:
    std::mutex mutex;
    long base = 0;
    std::deque<int> values;
};

// One thread's reading of the stream from a given index, a block at a time.
class StreamReader {
  public:
    explicit StreamReader(DrawStream& stream) : stream(stream), block(blockSize) {
        slice.refill = &StreamReader::refill;
        slice.owner = this;
    }

    void startAt(long index) {
        first = index;
        load();
    }
    // Stream index of the next value this reader gives.
    long position() const { return first + long(slice.next - block.data()); }
    DrawSlice* drawSlice() { return &slice; }

  private:
    static constexpr int blockSize = 4096;

    void load() {
        stream.copy(first, blockSize, block.data());
        slice.next = block.data();
        slice.end = block.data() + blockSize;
    }
    static int refill(DrawSlice& slice) {
        StreamReader& reader = *static_cast<StreamReader*>(slice.owner);
        reader.first += blockSize;
        reader.load();
        return *slice.next++;
    }

    DrawStream& stream;
    std::vector<int> block;
    long first = 0;
    DrawSlice slice;
};

// The values taken ahead but not used by the screening come first for the draws after
// it, then rand() itself again.
struct LeftoverDraws {
    std::vector<int> values;
    DrawSlice slice;
};
LeftoverDraws leftover;

int afterLeftover(DrawSlice&) {
    setDrawSlice(nullptr);
    return std::rand();
}

void useLeftover(std::vector<int> values) {
    leftover.values = std::move(values);
    if (leftover.values.empty()) return;
    leftover.slice.next = leftover.values.data();
    leftover.slice.end = leftover.values.data() + leftover.values.size();
    leftover.slice.refill = &afterLeftover;
    setDrawSlice(&leftover.slice);
}

// Where the walk over the ranked hexamers stands.
struct Walk {
    int examined = 0;
    int keptCount = 0;
    std::vector<char> keptOrReverse = std::vector<char>(seedCount, 0);
};

// One seed of the walk, from the moment the walk reaches it to its commit.
struct Seed {
    bool discarded = false; // its run is no longer wanted
    int examined = 0;       // its walk index
    int code = 0;
    char word[wordSlot] = {};
    bool taken = false;         // a worker runs it
    long offset = -1;           // stream index of its first draw, once known
    bool started = false;       // where the seed after it begins is known
    long nextOffset = 0;        // that place, told from its starting state's flags
    std::vector<double> bounds; // startingCarryBounds, formed ahead by an idle thread
    bool boundsTaken = false;
    bool boundsReady = false;
    std::vector<char> speciesZero; // per gene: its species-0 leaf carries at the start
    bool tookCommitted = false;    // its kept ancestors came from the committed state
    bool done = false;
    long end = 0; // stream index after its last draw
    bool kept = false;
    char consensus[wordSlot] = {};
    ChainState chain; // its state after the sweep
};

class ParallelScreening {
  public:
    ParallelScreening(MotifWorkspace& ws, int threads) : ws(ws), threads(threads) {
        ranking = ws.seedScores;
        rankedCodes = ws.seedOrder;
        startDraws =
            drawsOfStartingState(ws.sequences, ws.geneCount, ws.speciesCount, screeningWidth);
        baseRuns = longestBaseRuns(ws.sequences, ws.geneCount, ws.speciesCount);
    }

    int run() {
        std::vector<std::thread> workers;
        workers.reserve(std::size_t(threads));
        for (int t = 0; t < threads; ++t) {
            if (!roomForOneMoreThread()) break;
            {
                const std::lock_guard<std::mutex> lock(mutex);
                ++liveWorkers;
            }
            try {
                workers.emplace_back(&ParallelScreening::work, this);
            } catch (const std::exception&) {
                // Fewer threads than asked for: the others do the work.
                const std::lock_guard<std::mutex> lock(mutex);
                --liveWorkers;
                break;
            }
        }
        if (workers.empty()) return -1; // the caller walks on its own
        coordinate();
        {
            const std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        wake.notify_all();
        for (std::thread& worker : workers)
            worker.join();
        // With every helper ended and its memory back, the rest of the walk runs here.
        if (finishHere) finishOnThisThread();
        useLeftover(stream.takenFrom(committedOffset));
        return walk.keptCount;
    }

  private:
    // A helper thread needs its stack, scratch in proportion to the longest sequence
    // (about a hundred bytes per letter) and a few copies of the chain state. A thread is
    // started only while that much memory could still be had, twice over, so that a run
    // under a memory limit takes fewer threads instead of running out halfway.
    bool roomForOneMoreThread() const {
        std::size_t longest = 0;
        for (int g = 0; g < ws.geneCount; ++g)
            for (int s = 0; s < ws.speciesCount; ++s)
                longest = std::max(longest, std::size_t(ws.sequences.lengthOf(g, s)));
        const std::size_t chainBytes = ws.instances.size() * 2 + ws.present.size() * 8 +
                                       ws.positions.size() * 8 + ws.flanks.size();
        const std::size_t need =
            (std::size_t(8) << 20) + (std::size_t(2) << 20) + 128 * longest + 8 * chainBytes;
        void* probe = std::malloc(2 * need);
        std::free(probe);
        return probe != nullptr;
    }

    // The next hexamer the walk screens, moving past the ones it skips; false at the end
    // of the walk. With `record`, the skipped candidates are decoded where the serial
    // walk decodes them and the progress is shown.
    bool nextCandidate(Walk& w, int& code, bool record) {
        while (w.keptCount < seedCount && w.examined < seedCount - w.keptCount) {
            const int rank = seedCount - 1 - w.examined;
            if (ranking[std::size_t(rank)] < 3.0) return false;
            code = rankedCodes[std::size_t(rank)];
            char word[wordSlot];
            decode(code, word, 6);
            if (record)
                std::memcpy(&ws.candidateWords[std::size_t(w.keptCount) * wordSlot], word, 7);
            if (!isLowComplexitySeed(word) && !w.keptOrReverse[std::size_t(code)]) return true;
            ++w.examined;
            if (record) showScreeningProgress(w.examined, w.keptCount);
        }
        return false;
    }

    static void markKept(Walk& w, int code) {
        ++w.keptCount;
        w.keptOrReverse[std::size_t(code)] = 1;
        w.keptOrReverse[std::size_t(reverseComplementCode(code))] = 1;
    }

    // Adds seeds the walk will reach if every seed is kept, up to a few per thread.
    void fillWindow() {
        while (int(window.size()) < 4 * threads) {
            int code;
            if (!nextCandidate(guess, code, false)) return;
            auto seed = std::make_shared<Seed>();
            seed->examined = guess.examined;
            seed->code = code;
            decode(code, seed->word, 6);
            if (window.empty())
                seed->offset = committedOffset;
            else if (window.back()->started)
                seed->offset = window.back()->nextOffset;
            window.push_back(seed);
            markKept(guess, code);
            ++guess.examined;
        }
    }

    // Keeps the seeds at the front of the window that the walk from the committed state
    // still reaches, every seed kept, and drops the others.
    void trimWindow() {
        Walk probe = walk;
        std::size_t keep = 0;
        int code;
        while (keep < window.size() && nextCandidate(probe, code, false) &&
               probe.examined == window[keep]->examined && code == window[keep]->code) {
            markKept(probe, code);
            ++probe.examined;
            ++keep;
        }
        for (std::size_t j = keep; j < window.size(); ++j)
            window[j]->discarded = true;
        window.resize(keep);
        guess = probe;
    }

    // Drops every seed not yet committed; the walk is guessed again from the committed one.
    void discardWindow() {
        for (const std::shared_ptr<Seed>& seed : window)
            seed->discarded = true;
        window.clear();
        guess = walk;
    }

    // True when the head seed's run stands for the serial walk's next seed.
    bool headHolds(const Seed& seed) {
        Walk probe = walk;
        int code;
        if (!nextCandidate(probe, code, false)) return false;
        if (probe.examined != seed.examined || code != seed.code) return false;
        if (seed.offset != committedOffset) return false;
        if (seed.tookCommitted) return true;
        // It assumed empty ancestors where its species-0 leaf starts empty.
        const int n = ws.nodeCount;
        for (int g = 0; g < ws.geneCount; ++g) {
            if (seed.speciesZero[std::size_t(g)]) continue;
            for (int k = 0; k < ws.speciesCount - 1; ++k)
                if (ws.present[std::size_t(g) * n + k] != 0) return false;
        }
        return true;
    }

    void commit(Seed& seed) {
        int code;
        nextCandidate(walk, code, true); // decodes the skipped ones as the serial walk does
        std::memcpy(&ws.candidateWords[std::size_t(walk.keptCount) * wordSlot], seed.word, 7);
        static_cast<ChainState&>(ws) = seed.chain;
        std::memcpy(ws.rankedWords.data(), seed.consensus, wordSlot);
        if (seed.kept) {
            ws.seedScores[std::size_t(walk.keptCount)] = ws.bestScore;
            ws.seedOrder[std::size_t(walk.keptCount)] = walk.keptCount;
            markKept(walk, seed.code);
        }
        ++walk.examined;
        committedOffset = seed.end;
        showScreeningProgress(walk.examined, walk.keptCount);
    }

    void coordinate() {
        std::unique_lock<std::mutex> lock(mutex);
        guess = walk;
        for (;;) {
            fillWindow();
            if (window.empty()) {
                // The guess ends where the committed walk does, or it is guessed again.
                guess = walk;
                fillWindow();
                if (window.empty()) break;
            }
            wake.notify_all();
            std::shared_ptr<Seed> head = window.front();
            wake.wait(lock, [&] { return head->done || liveWorkers == 0; });
            if (!head->done) {
                discardWindow();
                finishHere = true;
                return;
            }
            if (!headHolds(*head)) {
                discardWindow();
                continue;
            }
            commit(*head);
            window.pop_front();
            wake.notify_all(); // a seed waiting for this one's state
            // A dropped seed's reverse complement is no longer a repeat.
            if (!head->kept) trimWindow();
            lock.unlock();
            stream.forgetBefore(committedOffset);
            lock.lock();
        }
        // Skipped candidates after the last screened seed, as the serial walk shows them.
        int code;
        nextCandidate(walk, code, true);
    }

    // The rest of the walk on the committed state, as the serial walk runs it, for when
    // every helper has given up for want of memory.
    void finishOnThisThread() {
        StreamReader reader(stream);
        reader.startAt(committedOffset);
        DrawSlice* before = setDrawSlice(reader.drawSlice());
        int code;
        while (nextCandidate(walk, code, true)) {
            const char* candidate = &ws.candidateWords[std::size_t(walk.keptCount) * wordSlot];
            startChain(ws, candidate);
            ws.motifWidth = screeningWidth;
            runSweep(ws, 0);
            char* consensus = ws.rankedWords.data();
            findConsensusMotif(ws.geneCount, ws.bestWidth, ws.bestInstances.data(),
                               ws.bestPresent.data(), ws.speciesCount, consensus);
            if (consensusIsAcceptable(consensus, ws.bestWidth)) {
                ws.seedScores[std::size_t(walk.keptCount)] = ws.bestScore;
                ws.seedOrder[std::size_t(walk.keptCount)] = walk.keptCount;
                markKept(walk, code);
            }
            ++walk.examined;
            showScreeningProgress(walk.examined, walk.keptCount);
        }
        committedOffset = reader.position();
        setDrawSlice(before);
    }

    // A seed to run, else a seed whose carry bounds are wanted (bounds true).
    std::shared_ptr<Seed> takeSeed(bool& bounds) {
        for (const std::shared_ptr<Seed>& seed : window)
            if (!seed->taken && seed->offset >= 0) {
                seed->taken = true;
                bounds = false;
                return seed;
            }
        for (const std::shared_ptr<Seed>& seed : window)
            if (!seed->started && !seed->boundsTaken) {
                seed->boundsTaken = true;
                bounds = true;
                return seed;
            }
        return nullptr;
    }

    // A seed's starting flags from its carry bounds and the draws at its place: the
    // place of the seed after it follows, before any thread has built its state.
    void chainFromBounds(Seed& seed) {
        const int c = ws.speciesCount;
        const int n = ws.nodeCount;
        std::vector<int> draws(std::size_t(std::max(startDraws, 1L)));
        stream.copy(seed.offset, int(startDraws), draws.data());
        std::vector<int> flags(std::size_t(ws.geneCount) * n, 0);
        seed.speciesZero.assign(std::size_t(ws.geneCount), 0);
        std::size_t taken = 0;
        for (int g = 0; g < ws.geneCount; ++g)
            for (int sp = 0; sp < c; ++sp) {
                const double bound = seed.bounds[std::size_t(g) * c + sp];
                if (bound < 0) continue; // no window, no draw
                // As uniformDraw forms a draw from rand()'s value.
                const double u = double(draws[taken++]) / 2147483647.0;
                const int carries = u < bound ? 1 : 0;
                flags[std::size_t(g) * n + c - 1 + sp] = carries;
                if (sp == 0) seed.speciesZero[std::size_t(g)] = char(carries);
            }
        seed.nextOffset =
            seed.offset + startDraws +
            drawsOfSweep(flags.data(), baseRuns.data(), ws.geneCount, c, screeningWidth);
        seed.started = true;
    }

    // Tells the places of the seeds of the window as far as their bounds allow.
    void advanceChain() {
        for (std::size_t j = 0; j < window.size(); ++j) {
            Seed& seed = *window[j];
            if (seed.offset < 0) return;
            if (!seed.started) {
                if (!seed.boundsReady) return;
                chainFromBounds(seed);
            }
            if (j + 1 < window.size() && window[j + 1]->offset < 0)
                window[j + 1]->offset = seed.nextOffset;
        }
    }

    void work() {
        setWindowThreadsOfThisThread(1);
        setAllocationFailureThrows(true);
        std::shared_ptr<Seed> current;
        try {
            workOn(current);
        } catch (const std::bad_alloc&) {
            // No memory for one more chain: its seed goes back to the others.
            const std::lock_guard<std::mutex> lock(mutex);
            if (current != nullptr && !current->done) current->taken = false;
            --liveWorkers;
            wake.notify_all();
        }
    }

    void workOn(std::shared_ptr<Seed>& current) {
        ChainState chain;
        {
            const std::lock_guard<std::mutex> lock(mutex);
            chain = ws;
        }
        StreamReader reader(stream);
        setDrawSlice(reader.drawSlice());
        const int n = ws.nodeCount;
        const int c = ws.speciesCount;
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            std::shared_ptr<Seed> seed;
            bool bounds = false;
            wake.wait(lock, [&] { return stopping || (seed = takeSeed(bounds)) != nullptr; });
            if (seed == nullptr) return;
            if (bounds) {
                lock.unlock();
                std::vector<double> carryBounds(std::size_t(ws.geneCount) * c);
                startingCarryBounds(seed->word, ws.background.data(), ws.sequences, ws.geneCount, c,
                                    carryBounds.data());
                lock.lock();
                if (seed->discarded) continue;
                seed->bounds = std::move(carryBounds);
                seed->boundsReady = true;
                advanceChain();
                wake.notify_all();
                continue;
            }
            current = seed;
            lock.unlock();

            reader.startAt(seed->offset);
            startChain(ws, ws, ws, chain, seed->word);
            chain.motifWidth = screeningWidth;
            std::vector<char> speciesZero(std::size_t(ws.geneCount));
            for (int g = 0; g < ws.geneCount; ++g)
                speciesZero[std::size_t(g)] = chain.present[std::size_t(g) * n + c - 1] != 0;
            const long next = seed->offset + startDraws +
                              drawsOfSweep(chain.present.data(), baseRuns.data(), ws.geneCount, c,
                                           screeningWidth);

            lock.lock();
            if (seed->discarded) continue;
            // The flags it met, which its commit checks against the committed state.
            seed->speciesZero = speciesZero;
            if (!seed->started) {
                seed->nextOffset = next;
                seed->started = true;
                // The seed after it can start.
                advanceChain();
                wake.notify_all();
            }
            // Does it read ancestors the seed before it leaves? Then it waits for that
            // seed's commit and takes them from the committed state.
            bool needsCommitted = false;
            if (window.front() != seed) {
                auto at = std::find(window.begin(), window.end(), seed);
                const Seed& before = **(at - 1);
                for (int g = 0; g < ws.geneCount && !needsCommitted; ++g)
                    needsCommitted =
                        !speciesZero[std::size_t(g)] && before.speciesZero[std::size_t(g)];
                if (needsCommitted) {
                    wake.wait(lock, [&] {
                        return seed->discarded || window.front() == seed || !window.front()->taken;
                    });
                    if (seed->discarded) continue;
                    if (window.front() != seed) {
                        // The seed at the front lost its thread: this one waits its turn
                        // again, and this thread takes the front.
                        seed->taken = false;
                        continue;
                    }
                }
            }
            seed->tookCommitted = window.front() == seed;
            for (int g = 0; g < ws.geneCount; ++g) {
                if (speciesZero[std::size_t(g)]) continue;
                for (int k = 0; k < c - 1; ++k) {
                    const std::size_t slot = std::size_t(g) * n + k;
                    if (seed->tookCommitted) {
                        chain.present[slot] = ws.present[slot];
                        std::memcpy(&chain.instances[slot * wordSlot],
                                    &ws.instances[slot * wordSlot], wordSlot);
                        chain.flanks[slot * 2] = ws.flanks[slot * 2];
                        chain.flanks[slot * 2 + 1] = ws.flanks[slot * 2 + 1];
                    } else {
                        chain.present[slot] = 0;
                    }
                }
            }
            lock.unlock();

            runSweep(ws, ws, ws, chain, 0);
            char consensus[wordSlot] = {};
            findConsensusMotif(ws.geneCount, chain.bestWidth, chain.bestInstances.data(),
                               chain.bestPresent.data(), c, consensus);
            const bool kept = consensusIsAcceptable(consensus, chain.bestWidth);
            const long end = reader.position();

            lock.lock();
            if (seed->discarded) continue;
            seed->chain = chain;
            std::memcpy(seed->consensus, consensus, wordSlot);
            seed->kept = kept;
            seed->end = end;
            seed->done = true;
            wake.notify_all();
        }
    }

    MotifWorkspace& ws;
    const int threads;
    std::vector<double> ranking;
    std::vector<int> rankedCodes;
    long startDraws = 0;
    std::vector<int> baseRuns;
    DrawStream stream;

    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    int liveWorkers = 0;
    bool finishHere = false;
    Walk walk;  // committed
    Walk guess; // as far as the window reaches, every seed kept
    long committedOffset = 0;
    std::deque<std::shared_ptr<Seed>> window;
};

} // namespace

int screenSeedsSideBySide(MotifWorkspace& ws, int threads) {
    // Each thread's scratch grows with the longest sequence; beyond this many letters
    // (about 4 MB of scratch a thread) the windows of each long leaf are spread over the
    // threads instead.
    constexpr int longestSideBySide = 32768;
    for (int g = 0; g < ws.geneCount; ++g)
        for (int s = 0; s < ws.speciesCount; ++s)
            if (ws.sequences.lengthOf(g, s) > longestSideBySide) return -1;
    ParallelScreening screening(ws, threads);
    return screening.run();
}
