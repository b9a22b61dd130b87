// Control families: what the input would look like without a shared motif, keeping its
// composition up to 3-mer context and the conservation every position has under the tree.
#include <algorithm>
#include <random>

#include "discover.h"

namespace {

constexpr int order = 3;
constexpr int contexts = 64; // 4^order
constexpr char letters[] = "ACGT";

// A uniform number in [0, 1) from the top 53 bits: 1 itself is never reached.
double uniform(std::mt19937_64& generator) { return double(generator() >> 11) * 0x1.0p-53; }

// The first index whose running sum passes u; the last one catches rounding.
int drawFrom(const double* probabilities, int count, double u) {
    double sum = 0.0;
    for (int i = 0; i < count - 1; ++i) {
        sum += probabilities[i];
        if (u < sum) return i;
    }
    return count - 1;
}

} // namespace

Family controlFamily(const Family& family, const TreeParameters& tree, std::uint64_t seed) {
    // Transition counts of the order-3 chain, one pseudo-count each, from species 0.
    std::vector<double> chain(std::size_t(contexts) * 4, 1.0);
    for (const std::vector<std::string>& gene : family.seqs) {
        const std::string& sequence = gene[0];
        int context = 0;
        int known = 0; // bases of context read since the last masked letter
        for (char letter : sequence) {
            const int b = baseCode(letter);
            if (b < 0) {
                known = 0;
                continue;
            }
            if (known >= order) chain[std::size_t(context) * 4 + b] += 1.0;
            context = (context * 4 + b) % contexts;
            ++known;
        }
    }
    for (int c = 0; c < contexts; ++c) {
        double* row = chain.data() + std::size_t(c) * 4;
        const double total = row[0] + row[1] + row[2] + row[3];
        for (int b = 0; b < 4; ++b)
            row[b] /= total;
    }
    const Column composition = baseComposition(family);

    std::mt19937_64 generator(seed);
    const int nodes = 2 * family.speciesCount - 1;
    Family control = family;
    for (std::size_t g = 0; g < family.seqs.size(); ++g) {
        std::size_t length = 0;
        for (const std::string& sequence : family.seqs[g])
            length = std::max(length, sequence.size());
        std::vector<std::vector<int>> node(nodes, std::vector<int>(length));
        int context = 0;
        for (std::size_t j = 0; j < length; ++j) {
            const double u = uniform(generator);
            const int b = j < std::size_t(order) ? drawFrom(composition.data(), 4, u)
                                                 : drawFrom(&chain[std::size_t(context) * 4], 4, u);
            node[0][j] = b;
            context = (context * 4 + b) % contexts;
        }
        for (int k = 1; k < nodes; ++k) {
            const double* matrix = backgroundMatrix(tree, k);
            const std::vector<int>& parent = node[parentNode(k, family.speciesCount)];
            for (std::size_t j = 0; j < length; ++j) {
                const double u = uniform(generator);
                node[k][j] = drawFrom(matrix + 4 * parent[j], 4, u);
            }
        }
        for (int s = 0; s < family.speciesCount; ++s) {
            const std::string& real = family.seqs[g][s];
            const std::vector<int>& leaf = node[family.speciesCount - 1 + s];
            std::string& sequence = control.seqs[g][s];
            // The end next to the gene lines up, as in upstream regions; masked letters
            // stay masked where the real sequence has them.
            const std::size_t first = length - real.size();
            for (std::size_t j = 0; j < real.size(); ++j) {
                const char letter = letters[leaf[first + j]];
                sequence[j] = baseCode(real[j]) < 0 ? char(letter - 'A' + 'a') : letter;
            }
        }
    }
    return control;
}

namespace {

// Swaps two upper-case letters and their lower-case forms: case is kept, so masked
// letters stay masked.
void swapLetters(std::string& sequence, char x, char y) {
    const char lowerX = char(x - 'A' + 'a');
    const char lowerY = char(y - 'A' + 'a');
    for (char& letter : sequence)
        letter = letter == x        ? y
                 : letter == y      ? x
                 : letter == lowerX ? lowerY
                 : letter == lowerY ? lowerX
                                    : letter;
}

} // namespace

void turnAsMatchedNull(std::string& sequence, int null) {
    if (null == 0) std::reverse(sequence.begin(), sequence.end());
    if (null == 1) swapLetters(sequence, 'A', 'T');
    if (null == 2) swapLetters(sequence, 'C', 'G');
}

std::vector<Family> matchedNulls(const Family& family) {
    std::vector<Family> nulls(3, family);
    for (int null = 0; null < 3; ++null)
        for (std::vector<std::string>& gene : nulls[null].seqs)
            for (std::string& sequence : gene)
                turnAsMatchedNull(sequence, null);
    return nulls;
}
