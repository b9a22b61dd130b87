// The random numbers of the benchmark generators: mt19937_64, whose sequence the
// language fixes, turned into bounded integers and base draws by our own code, so the
// same seed gives the same files with every compiler and library.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <random>

// Expands a seed into well-mixed engine seeds, one per stream, so that every gene has
// its own stream: gene g comes out the same whatever the number of genes.
inline std::uint64_t streamSeed(std::uint64_t seed, std::uint64_t stream) {
    std::uint64_t z = seed + 0x9E3779B97F4A7C15ull * (stream + 1);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

class Random {
  public:
    explicit Random(std::uint64_t seed) : engine(seed) {}

    // Uniform integer in 0..n-1 (n >= 1): the top bits of one engine output, drawn again
    // while they reach n, so there is no bias and no floating point.
    std::uint64_t below(std::uint64_t n) {
        if (n == 1) return 0;
        const int shift = 64 - std::bit_width(n - 1);
        while (true) {
            const std::uint64_t value = engine() >> shift;
            if (value < n) return value;
        }
    }

  private:
    std::mt19937_64 engine;
};

// Running sums of each row of a micro matrix (rows of 4 summing to `units`), so that a
// draw below `units` picks the first column whose sum exceeds it; a zero entry is never
// picked.
inline std::array<int, 16> cumulativeRows(const int* micros) {
    std::array<int, 16> sums{};
    for (int x = 0; x < 4; ++x) {
        int sum = 0;
        for (int y = 0; y < 4; ++y)
            sums[x * 4 + y] = sum += micros[x * 4 + y];
    }
    return sums;
}

// One base from a row of 4 running sums whose last entry is `units`.
inline unsigned char drawBase(Random& random, const int* rowSums, int units) {
    const int r = int(random.below(std::uint64_t(units)));
    unsigned char y = 0;
    while (r >= rowSums[y])
        ++y;
    return y;
}
