/*
 * Answers rand() from a queue of scripted values first, oldest first, and from the next definition
 * of rand() once the queue is empty. Scripted and forwarded calls both count.
 */
#include "drawScript.h"

#include <cmath>
#include <cstdlib>
#include <deque>
#include <dlfcn.h>

namespace {
std::deque<int> scripted;
long taken = 0;

int realRand() {
    using RandFunction = int (*)();
    // RTLD_NEXT skips the rand() defined below; calling that by name would recurse.
    static const RandFunction next = reinterpret_cast<RandFunction>(dlsym(RTLD_NEXT, "rand"));
    return next();
}

void realSrand(unsigned seed) {
    using SrandFunction = void (*)(unsigned);
    static const SrandFunction next = reinterpret_cast<SrandFunction>(dlsym(RTLD_NEXT, "srand"));
    next(seed);
}
} // namespace

extern "C" int rand() noexcept {
    ++taken;
    if (!scripted.empty()) {
        const int value = scripted.front();
        scripted.pop_front();
        return value;
    }
    return realRand();
}

void resetDraws() {
    realSrand(1);
    scripted.clear();
    taken = 0;
}

void scriptDraws(std::initializer_list<double> draws) {
    // A draw of 0.5 becomes 1073741824, and 1.0 becomes 2147483647, the largest int.
    for (double d : draws)
        scripted.push_back(int(std::llround(d * 2147483647.0)));
}

void scriptRawDraws(std::initializer_list<int> raws) {
    for (int r : raws)
        scripted.push_back(r);
}

long drawsTaken() { return taken; }
