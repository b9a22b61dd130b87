// Small tasks shared out over threads that wait for them spinning: the leaves of one
// gene take tens of microseconds each, less than a sleeping thread takes to wake.
#include "util/util.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace {

// A waiting worker spins this many rounds (some tens of microseconds) before it sleeps,
// which covers the gaps between the genes of a sweep but not a pause between phases.
constexpr int spinRounds = 2000;

inline void pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// run() publishes the task, does task 0 itself, then takes whatever tasks no worker has
// taken and waits until every taken one is done, so it finishes with or without
// workers. Workers are started on first use and kept for the run, as RangeWorkers are.
class SpinningWorkers {
  public:
    void run(int count, int threads, const std::function<void(int)>& task) {
        startWorkers(std::min(count, threads) - 1);
        current.store(&task, std::memory_order_relaxed);
        unfinished.store(count - 1, std::memory_order_relaxed);
        // The round wraps within its 24 bits, so that the round stored in the ticket and
        // the one this call claims by stay equal past 2^24 calls.
        const std::uint64_t round =
            ((ticket.load(std::memory_order_relaxed) >> 40) + 1) & roundMask;
        // Task 0 is the caller's; the ticket hands out 1 .. count-1 of this round only.
        ticket.store(round << 40 | std::uint64_t(count) << 32 | 1); // seq_cst: see work()
        if (sleepers.load() > 0) {
            const std::lock_guard<std::mutex> lock(mutex);
            wake.notify_all();
        }
        task(0);
        for (int i; (i = claim(round)) >= 0;) {
            task(i);
            unfinished.fetch_sub(1, std::memory_order_acq_rel);
        }
        for (int spin = 0; unfinished.load(std::memory_order_acquire) > 0; ++spin)
            if (spin < spinRounds)
                pause();
            else
                std::this_thread::yield(); // a worker may have lost its processor
    }

  private:
    static constexpr std::size_t workerStack = std::size_t(1) << 20;
    static constexpr std::uint64_t roundMask = (std::uint64_t(1) << 24) - 1;

    // The next task of `round`, or -1 when the round has none left (or is over).
    int claim(std::uint64_t round) {
        std::uint64_t t = ticket.load(std::memory_order_acquire);
        for (;;) {
            const int index = int(t & 0xffffffffu);
            const int count = int((t >> 32) & 0xffu);
            if ((t >> 40) != round || index >= count) return -1;
            if (ticket.compare_exchange_weak(t, t + 1, std::memory_order_acq_rel)) return index;
        }
    }

    static void* startWork(void* self) {
        static_cast<SpinningWorkers*>(self)->work();
        return nullptr;
    }

    void startWorkers(int wanted) {
        while (!noMoreThreads && started < wanted) {
            pthread_attr_t attributes;
            pthread_t thread;
            bool made = pthread_attr_init(&attributes) == 0;
            if (made) {
                made = pthread_attr_setstacksize(&attributes, workerStack) == 0 &&
                       pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED) == 0 &&
                       pthread_create(&thread, &attributes, &SpinningWorkers::startWork, this) == 0;
                pthread_attr_destroy(&attributes);
            }
            if (!made) {
                noMoreThreads = true; // run() does the rest itself
                return;
            }
            ++started;
        }
    }

    std::uint64_t roundNow() const { return ticket.load(std::memory_order_acquire) >> 40; }

    void work() {
        std::uint64_t seen = roundNow();
        for (;;) {
            for (int spin = 0; roundNow() == seen; ++spin) {
                if (spin < spinRounds) {
                    pause();
                    continue;
                }
                // Sequentially consistent, with run()'s store of the ticket and load of
                // the sleepers: either run() sees this sleeper and wakes it, or this
                // thread sees the new round before it sleeps.
                std::unique_lock<std::mutex> lock(mutex);
                sleepers.fetch_add(1);
                wake.wait(lock, [&] { return ticket.load() >> 40 != seen; });
                sleepers.fetch_sub(1);
            }
            seen = roundNow();
            for (int i; (i = claim(seen)) >= 0;) {
                (*current.load(std::memory_order_acquire))(i);
                unfinished.fetch_sub(1, std::memory_order_acq_rel);
            }
        }
    }

    // Round (from bit 40), task count (bits 32-39) and the next task (bits 0-31).
    std::atomic<std::uint64_t> ticket{0};
    std::atomic<const std::function<void(int)>*> current{nullptr};
    std::atomic<int> unfinished{0};
    std::atomic<int> sleepers{0};
    std::mutex mutex;
    std::condition_variable wake;
    int started = 0;
    bool noMoreThreads = false;
};

} // namespace

void runOnSpinningWorkers(int count, int threads, const std::function<void(int)>& task) {
    if (count <= 1 || threads <= 1) {
        for (int i = 0; i < count; ++i)
            task(i);
        return;
    }
    static SpinningWorkers* const workers = new SpinningWorkers;
    workers->run(count, threads, task);
}
