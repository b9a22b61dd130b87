// Ranges of independent work shared out over threads kept for the run.
#include "util/util.h"

#include <pthread.h>

#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

// Threads kept for the run: starting one for every long leaf would cost more than the
// leaf's windows take to weigh. run() hands out ranges 1 .. count-1 to the workers,
// weighs range 0 itself, then takes whatever ranges no worker has taken, so it finishes
// with or without workers. The pool is never destroyed: a run that stops early exits
// from whichever thread meets the problem, and the workers end with the process.
class RangeWorkers {
  public:
    void run(int count, const std::function<void(int)>& task) {
        startWorkers(count - 1);
        {
            const std::lock_guard<std::mutex> lock(mutex);
            current = &task;
            next = 1;
            total = count;
            unfinished = count - 1;
            ++generation;
        }
        wake.notify_all();
        task(0);
        std::unique_lock<std::mutex> lock(mutex);
        while (next < total) {
            const int r = next++;
            lock.unlock();
            task(r);
            lock.lock();
            --unfinished;
        }
        finished.wait(lock, [this] { return unfinished == 0; });
        current = nullptr;
    }

  private:
    // A worker's task allocates nothing and calls nothing deep, so it gets a small
    // stack rather than the default 8 MB, which under a cap on the address space (ulimit
    // -v) would leave no room for the run's own arrays. std::thread cannot set the size.
    static constexpr std::size_t workerStack = std::size_t(1) << 20;

    static void* startWork(void* self) {
        static_cast<RangeWorkers*>(self)->work();
        return nullptr;
    }

    void startWorkers(int wanted) {
        while (!noMoreThreads && int(started) < wanted) {
            pthread_attr_t attributes;
            bool created = pthread_attr_init(&attributes) == 0;
            if (created) {
                pthread_t thread;
                created = pthread_attr_setstacksize(&attributes, workerStack) == 0 &&
                          pthread_create(&thread, &attributes, &RangeWorkers::startWork, this) == 0;
                if (created) pthread_detach(thread);
                pthread_attr_destroy(&attributes);
            }
            // No more threads to be had: run() weighs the rest itself, now and for the
            // rest of the run.
            if (!created) {
                noMoreThreads = true;
                return;
            }
            ++started;
        }
    }

    void work() {
        std::unique_lock<std::mutex> lock(mutex);
        unsigned seen = generation;
        for (;;) {
            wake.wait(lock, [&] { return generation != seen && next < total; });
            seen = generation;
            while (next < total) {
                const int r = next++;
                const std::function<void(int)>& task = *current;
                lock.unlock();
                task(r);
                lock.lock();
                if (--unfinished == 0) finished.notify_one();
            }
        }
    }

    std::mutex mutex;
    std::condition_variable wake, finished;
    const std::function<void(int)>* current = nullptr;
    int next = 0, total = 0, unfinished = 0;
    unsigned generation = 0;
    unsigned started = 0;
    bool noMoreThreads = false;
};

} // namespace

int defaultThreadCount() {
    const char* setting = std::getenv("GESTREL_THREADS");
    const int asked = setting != nullptr ? std::atoi(setting) : 0;
    const unsigned cores = std::thread::hardware_concurrency();
    return asked > 0 ? asked : (cores > 0 ? int(cores) : 1);
}

int rangeStart(int items, int ranges, int r) { return int(std::int64_t(items) * r / ranges); }

void runRanges(int count, const std::function<void(int)>& task) {
    static RangeWorkers* const workers = new RangeWorkers;
    workers->run(count, task);
}
