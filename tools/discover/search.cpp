// Our own searcher: conserved words and spaced dyads counted over genes, the most
// enriched against the control families extended into matrices.
#include <algorithm>
#include <cmath>
#include <thread>

#include "discover.h"

namespace {

// Kinds of seed: words of 6, 7 and 8 bases, and dyads.
constexpr int wordLengths[] = {6, 7, 8};
constexpr int dyadKind = 0;
constexpr int longestGap = 15;
constexpr int padding = 3;         // columns tried on either side of a seed
constexpr int iterations = 6;      // rounds of site selection and re-estimation
constexpr double kept = 0.8;       // a seed letter's probability in the first matrix
constexpr double weakColumn = 0.3; // bits: end columns below this are trimmed
constexpr int narrowest = 6;
constexpr int fewestGenes = 3;
constexpr int refinePadding = 2; // columns a refined matrix may grow by on either side
// Bits: a seed's matrix ending in a column this strong grows past it. At half a bit the
// purine and A/T tracts of real promoters grew too, into motifs called on null sets.
constexpr double strongEnd = 1.0;
constexpr int widest = 20; // columns a seed's matrix grows to at most
constexpr int growthRounds = 3;

// A seed: per position a base code, or -1 for any base.
struct Seed {
    std::vector<int> letters;
    double enrichment = 0.0;
    std::string kind;
};

// The upper tail P(X >= k) as -log10, so a larger value means stronger enrichment. The terms are
// summed directly from log gammas, and the floor of 1e-300 keeps the logarithm finite, which caps
// the result at 300. p must lie strictly between 0 and 1.
double binomialTail(int k, int n, double p) {
    double sum = 0.0;
    for (int i = k; i <= n; ++i)
        sum += std::exp(logGamma(n + 1.0) - logGamma(i + 1.0) - logGamma(n - i + 1.0) +
                        i * std::log(p) + (n - i) * std::log1p(-p));
    return -std::log10(std::max(sum, 1e-300));
}

// Pattern ids of every window of a sequence: words of `kind` bases, or dyads (kind 0:
// left trimer, right trimer, gap), each the smaller of its two strands.
template <typename Visit>
void forEachPattern(const std::vector<int>& codes, int kind, Visit visit) {
    // The visitor is called once per usable window, so a repeated pattern is reported repeatedly
    // and the caller must remove duplicates.
    const int length = int(codes.size());
    const int wordLength = kind;
    if (kind != dyadKind) {
        for (int i = 0; i + wordLength <= length; ++i) {
            // Both strands are built in one pass: the forward id shifts earlier bases up, the
            // reverse id puts each complement at a rising position. On three bases, AAC (0, 0, 1)
            // gives forward 1 and reverse 3 + 12 + 32 = 47, which is GTT, so 1 is visited from
            // either strand.
            int forward = 0, reverse = 0;
            bool clean = true;
            for (int j = 0; j < wordLength && clean; ++j) {
                const int b = codes[i + j];
                if (b < 0) clean = false;
                // A masked code of -1 becomes 3 here, which keeps the shifts valid; the id is then
                // dropped because clean is false.
                forward = forward * 4 + (b & 3);
                reverse = reverse | ((3 - (b & 3)) << (2 * j));
            }
            if (clean) visit(std::min(forward, reverse));
        }
        return;
    }
    for (int gap = 0; gap <= longestGap; ++gap)
        for (int i = 0; i + 6 + gap <= length; ++i) {
            const int* a = codes.data() + i;
            const int* b = a + 3 + gap;
            // The six trimer bases are tested but not those in the gap, so a dyad may span masked
            // letters.
            if (a[0] < 0 || a[1] < 0 || a[2] < 0 || b[0] < 0 || b[1] < 0 || b[2] < 0) continue;
            const int left = a[0] * 16 + a[1] * 4 + a[2];
            const int right = b[0] * 16 + b[1] * 4 + b[2];
            // On the other strand the trimers swap places and each is reverse complemented, while
            // the gap stays the same.
            const int leftBack = (3 - b[2]) * 16 + (3 - b[1]) * 4 + (3 - b[0]);
            const int rightBack = (3 - a[2]) * 16 + (3 - a[1]) * 4 + (3 - a[0]);
            // Gap 2 with AAC (1) and ACG (6) packs to 8192 + 64 + 6 = 8262. Its other strand, CGT
            // (27) and GTT (47), packs to 9967, so 8262 is the id visited.
            const int forward = (gap << 12) | (left << 6) | right;
            const int reverse = (gap << 12) | (leftBack << 6) | rightBack;
            visit(std::min(forward, reverse));
        }
}

// Eight bases at two bits each, or a dyad's 4 + 6 + 6 bits, fill 16 bits exactly. Shorter words
// use the low end of the same tables.
constexpr int patternCount = 1 << 16;

// Genes in which a pattern occurs in species 0 and in another species.
std::vector<int> conservedCounts(const Family& family, int kind) {
    std::vector<int> counts(patternCount, 0);
    // Both tables hold the last gene that touched a pattern, not a flag, so they need no clearing
    // between genes.
    std::vector<int> inReference(patternCount, -1), counted(patternCount, -1);
    std::vector<int> codes;
    for (int g = 0; g < int(family.seqs.size()); ++g)
        for (int s = 0; s < family.speciesCount; ++s) {
            const std::string& sequence = family.seqs[g][s];
            codes.resize(sequence.size());
            for (std::size_t j = 0; j < sequence.size(); ++j)
                codes[j] = baseCode(sequence[j]);
            forEachPattern(codes, kind, [&](int id) {
                // Species 0 must come first in the inner loop, because the other species are
                // checked against the marks it leaves. The counted table then limits a gene to one
                // count per pattern, however many species or windows repeat it.
                if (s == 0) {
                    inReference[id] = g;
                } else if (inReference[id] == g && counted[id] != g) {
                    counted[id] = g;
                    ++counts[id];
                }
            });
        }
    return counts;
}

// Undoes the packing of forEachPattern, highest bits first, with -1 for each gap position. Since
// an id is the smaller of two strands, the letters may read as the reverse complement of what a
// sequence holds.
std::vector<int> patternLetters(int id, int kind) {
    std::vector<int> letters;
    if (kind != dyadKind) {
        for (int j = kind - 1; j >= 0; --j)
            letters.push_back((id >> (2 * j)) & 3);
        return letters;
    }
    const int gap = id >> 12, left = (id >> 6) & 63, right = id & 63;
    for (int j = 2; j >= 0; --j)
        letters.push_back((left >> (2 * j)) & 3);
    letters.insert(letters.end(), gap, -1);
    for (int j = 2; j >= 0; --j)
        letters.push_back((right >> (2 * j)) & 3);
    return letters;
}

// Turns a seed into a starting matrix: a fixed letter gets 0.8 and the other three bases share
// 0.2, while gap and padding positions start at the background and so favour no base. A six-base
// word thus starts 12 columns wide, and a dyad with gap 15 starts 27 wide.
std::vector<Column> seedColumns(const Seed& seed, const Column& background) {
    std::vector<Column> columns(padding, background);
    for (int b : seed.letters) {
        Column column = background;
        if (b >= 0)
            for (int x = 0; x < 4; ++x)
                column[x] = x == b ? kept : (1.0 - kept) / 3.0;
        columns.push_back(column);
    }
    columns.insert(columns.end(), padding, background);
    return columns;
}

// Relative entropy against the background. A column equal to the background gives 0 bits and is
// trimmed at an end; a fresh seed letter over a uniform background gives about 0.96 and stays.
// Zero probabilities are skipped because their logarithm is infinite.
double bits(const Column& column, const Column& background) {
    double content = 0.0;
    for (int b = 0; b < 4; ++b)
        if (column[b] > 0.0) content += column[b] * std::log2(column[b] / background[b]);
    return content;
}

// The conserved score of a gene (lower of species 0 and the best other species) with
// every species' best window.
double conserved(const std::vector<double>& table, int width, const std::vector<std::string>& gene,
                 std::vector<Site>& best) {
    best.assign(gene.size(), Site());
    double other = -1e300;
    for (std::size_t s = 0; s < gene.size(); ++s) {
        // The finite sentinel marks a species without an unmasked window of this width. Through
        // the final minimum, a gene missing the motif in species 0 or in every other species ranks
        // at the bottom.
        if (!bestWindow(table, width, gene[s], best[s])) best[s].score = -1e300;
        best[s].species = int(s);
        if (s > 0) other = std::max(other, best[s].score);
    }
    return std::min(best[0].score, other);
}

// Rounds of site selection and re-estimation from a starting matrix: the words behind
// the result (species 0) and its columns, empty when fewer than three genes keep a site.
Candidate emRefine(std::vector<Column> columns, const Family& family, const Family& control,
                   const Column& background) {
    std::vector<Site> best;
    std::vector<std::pair<int, std::string>> reference;
    const int genes = int(family.seqs.size());
    for (int round = 0; round < iterations; ++round) {
        const int width = int(columns.size());
        const std::vector<double> table = logOddsTable(columns, background);
        // Sites must beat what nine in ten control genes reach.
        std::vector<double> nulls;
        for (const std::vector<std::string>& gene : control.seqs)
            nulls.push_back(conserved(table, width, gene, best));
        std::sort(nulls.begin(), nulls.end(), std::greater<double>());
        // The scores are in decreasing order, so with 100 control genes index 10 is taken, which
        // ten scores precede. With fewer than ten genes it is the highest score. The control must
        // hold at least one gene.
        const double threshold = nulls[std::min(nulls.size() - 1, nulls.size() / 10)];
        std::vector<std::pair<int, std::string>> words;
        reference.clear();
        for (int g = 0; g < genes; ++g) {
            // The conserved score is a minimum, so a gene that passes has its species-0 site at or
            // above the threshold. It therefore adds exactly one reference word, and the size of
            // reference counts genes.
            if (conserved(table, width, family.seqs[g], best) < threshold) continue;
            for (const Site& site : best)
                if (site.score >= threshold) {
                    Site placed = site;
                    placed.gene = g;
                    const std::string word = siteWord(placed, width, family);
                    words.emplace_back(g, word);
                    if (site.species == 0) reference.emplace_back(g, word);
                }
        }
        // Leaving here keeps the short list in reference, which makes the check after the loop
        // return a candidate without columns.
        if (int(reference.size()) < fewestGenes) break;
        columns = columnsFromWords(words, width, background);
        // Weak end columns go, but not below the narrowest width.
        while (int(columns.size()) > narrowest && bits(columns.front(), background) < weakColumn) {
            columns.erase(columns.begin());
            // The stored words are cut together with the columns, since both must have the same
            // width when the final matrix is built from them.
            for (auto& word : reference)
                word.second.erase(0, 1);
        }
        while (int(columns.size()) > narrowest && bits(columns.back(), background) < weakColumn) {
            columns.pop_back();
            for (auto& word : reference)
                word.second.pop_back();
        }
    }
    // The rounds estimate columns from the sites of all species, but the returned matrix is
    // rebuilt from the species-0 words alone. Columns and words then agree, as scoreCandidate
    // needs when it leaves a gene's own words out.
    Candidate candidate;
    candidate.words = reference;
    if (int(reference.size()) >= fewestGenes)
        candidate.columns = columnsFromWords(reference, int(columns.size()), background);
    return candidate;
}

Candidate extend(const Seed& seed, const Family& family, const Family& control,
                 const Column& background) {
    Candidate candidate = emRefine(seedColumns(seed, background), family, control, background);
    // An end column still strong after the EM kept every padding column on its side: the
    // motif may go on past it (a wide motif found by a word of its core), so that side
    // is padded again and the sites re-estimated, until the ends weaken or the matrix is
    // as wide as the widest motifs looked for.
    for (int round = 0; round < growthRounds && !candidate.columns.empty(); ++round) {
        const int room = widest - int(candidate.columns.size());
        const bool left = bits(candidate.columns.front(), background) >= strongEnd;
        const bool right = bits(candidate.columns.back(), background) >= strongEnd;
        if (room <= 0 || (!left && !right)) break;
        const int addLeft = left ? std::min(padding, right ? (room + 1) / 2 : room) : 0;
        const int addRight = right ? std::min(padding, room - addLeft) : 0;
        std::vector<Column> columns(std::size_t(addLeft), background);
        columns.insert(columns.end(), candidate.columns.begin(), candidate.columns.end());
        columns.insert(columns.end(), std::size_t(addRight), background);
        Candidate grown = emRefine(columns, family, control, background);
        if (grown.columns.size() <= candidate.columns.size()) break;
        candidate = std::move(grown);
    }
    candidate.source = seed.kind;
    std::string shown;
    for (int b : seed.letters)
        shown += b < 0 ? 'N' : "ACGT"[b];
    candidate.origin = seed.kind + " seed " + shown;
    return candidate;
}

} // namespace

std::vector<Candidate> searchConservedWords(const Family& family,
                                            const std::vector<Family>& controls,
                                            const Column& background, int seedsPerKind,
                                            int threads) {
    const int genes = int(family.seqs.size());
    std::vector<Seed> seeds;
    for (int kind : {wordLengths[0], wordLengths[1], wordLengths[2], dyadKind}) {
        const std::vector<int> real = conservedCounts(family, kind);
        std::vector<double> expected(patternCount, 0.0);
        for (const Family& control : controls) {
            const std::vector<int> counts = conservedCounts(control, kind);
            for (int id = 0; id < patternCount; ++id)
                expected[id] += double(counts[id]) / double(controls.size());
        }
        std::vector<Seed> kindSeeds;
        for (int id = 0; id < patternCount; ++id) {
            if (real[id] < fewestGenes) continue;
            Seed seed;
            seed.kind = kind == dyadKind ? "dyads" : "words" + std::to_string(kind);
            seed.letters = patternLetters(id, kind);
            const double p = (expected[id] + 0.5) / (genes + 1.0);
            seed.enrichment = binomialTail(real[id], genes, std::min(p, 0.999));
            kindSeeds.push_back(seed);
        }
        std::stable_sort(kindSeeds.begin(), kindSeeds.end(),
                         [](const Seed& a, const Seed& b) { return a.enrichment > b.enrichment; });
        int taken = 0;
        std::vector<std::vector<Column>> chosen;
        for (const Seed& seed : kindSeeds) {
            if (taken >= seedsPerKind) break;
            const std::vector<Column> columns = seedColumns(seed, background);
            std::vector<Column> core(columns.begin() + padding, columns.end() - padding);
            std::string word;
            for (int b : seed.letters)
                word += b < 0 ? 'N' : "ACGT"[b];
            if (isLowComplexity(core) || isRepeatWord(word)) continue;
            bool copy = false;
            for (const std::vector<Column>& other : chosen)
                if (matrixSimilarity(core, other) >= 0.7) copy = true;
            if (copy) continue;
            chosen.push_back(core);
            seeds.push_back(seed);
            ++taken;
        }
    }

    std::vector<Candidate> candidates(seeds.size());
    std::vector<std::thread> workers;
    const int used = std::max(1, std::min(threads, int(seeds.size())));
    for (int t = 0; t < used; ++t)
        workers.emplace_back([&, t] {
            for (std::size_t i = t; i < seeds.size(); i += used)
                candidates[i] = extend(seeds[i], family, controls[0], background);
        });
    for (std::thread& worker : workers)
        worker.join();
    std::vector<Candidate> found;
    for (Candidate& candidate : candidates)
        if (!candidate.columns.empty()) found.push_back(std::move(candidate));
    return found;
}

std::vector<Candidate> refineCandidates(const std::vector<const Candidate*>& starts,
                                        const Family& family, const Family& control,
                                        const Column& background, int threads) {
    std::vector<Candidate> refined(starts.size());
    std::vector<std::thread> workers;
    const int used = std::max(1, std::min(threads, int(starts.size())));
    for (int t = 0; t < used; ++t)
        workers.emplace_back([&, t] {
            for (std::size_t i = t; i < starts.size(); i += used) {
                std::vector<Column> columns(refinePadding, background);
                columns.insert(columns.end(), starts[i]->columns.begin(), starts[i]->columns.end());
                columns.insert(columns.end(), refinePadding, background);
                refined[i] = emRefine(columns, family, control, background);
                // Standardised by where it came from: refining lifts the statistic by a
                // different amount for each kind of search.
                refined[i].source = "refined-" + starts[i]->source;
                refined[i].origin = "refined from " + starts[i]->origin;
            }
        });
    for (std::thread& worker : workers)
        worker.join();
    std::vector<Candidate> found;
    for (Candidate& candidate : refined)
        if (!candidate.columns.empty()) found.push_back(std::move(candidate));
    return found;
}
