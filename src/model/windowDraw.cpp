#include "model/windowDraw.h"

#include <algorithm>
#include <cstring>

// Two at a time: a division of a pair of doubles rounds each quotient as the division
// of one does, and the compiler does not pair them itself.
void divideEach(const double* in, int count, double divisor, double* out) {
    using Pair = double __attribute__((vector_size(16)));
    const Pair by = {divisor, divisor};
    int i = 0;
    for (; i + 2 <= count; i += 2) {
        Pair pair;
        std::memcpy(&pair, in + i, sizeof pair);
        pair = pair / by;
        std::memcpy(out + i, &pair, sizeof pair);
    }
    for (; i < count; ++i)
        out[i] = in[i] / divisor;
}

namespace {

// The windows' running bounds, bound + share in window order, with each share divided a
// block at a time ahead of the sum that needs it. `stop(window, bound, next)` sees each
// window's bounds and ends the walk when it returns true; the bound reached is returned.
template <typename Stop>
[[gnu::always_inline]] inline double walkBounds(const double* weights, int windows, double total,
                                                Stop stop) {
    constexpr int block = 256;
    double share[block];
    double bound = 0.0;
    for (int first = 0; first < windows; first += block) {
        const int count = std::min(block, windows - first);
        divideEach(weights + first, count, total, share);
        for (int k = 0; k < count; ++k) {
            const double next = bound + share[k];
            if (stop(first + k, bound, next)) return bound;
            bound = next;
        }
    }
    return bound;
}

} // namespace

int firstWindowAbove(const double* weights, int windows, double total, double u) {
    int found = -1;
    walkBounds(weights, windows, total, [&](int window, double bound, double next) {
        if (!(bound <= u && u < next)) return false;
        found = window;
        return true;
    });
    return found;
}

double lastBound(const double* weights, int windows, double total) {
    return walkBounds(weights, windows, total, [](int, double, double) { return false; });
}

void boundsOf(const double* weights, int windows, double total, double* bounds) {
    bounds[0] = 0.0;
    walkBounds(weights, windows, total, [bounds](int window, double, double next) {
        bounds[window + 1] = next;
        return false;
    });
}

int windowHolding(const double* bounds, int windows, double u) {
    // The bounds never fall (every share is a weight over a positive total), so the
    // window is found by halving; bounds that are NaN hold no draw, as in the scan.
    if (!(bounds[windows] > u) || !(u >= 0.0)) return -1;
    int low = 0;        // bounds[low] <= u
    int high = windows; // u < bounds[high]
    while (high - low > 1) {
        const int middle = low + (high - low) / 2;
        if (u < bounds[middle])
            high = middle;
        else
            low = middle;
    }
    return low;
}
