// Gene families and parameter files as the searches see them.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "discover.h"
#include "orthologs.h"

// Turns a family's sequences into what the searches need: letter frequencies, pairs of genes
// holding the same stretch, a background family drawn from FASTA files, the text of the sequence
// and names files, and places in a parameter file's flat list of numbers. Sequences are held as
// seqs[gene][species]. Reporting shared stretches and masking them go through one visitor, so both
// mean the same by shared. Masking lower-cases letters in place, and the word tests accept capital
// ACGT only, so masked stretches drop out of later calls. Base counts start at one, so no
// frequency is zero.
Column baseComposition(const Family& family) {
    std::array<double, 4> counts = {1.0, 1.0, 1.0, 1.0};
    for (const std::vector<std::string>& gene : family.seqs)
        for (const std::string& sequence : gene)
            for (char letter : sequence) {
                const int b = baseCode(letter);
                if (b >= 0) counts[b] += 1.0;
            }
    const double total = counts[0] + counts[1] + counts[2] + counts[3];
    Column frequencies;
    for (int b = 0; b < 4; ++b)
        frequencies[b] = counts[b] / total;
    return frequencies;
}

namespace {

// Anything but A, C or G turns into A, so callers must pass capital ACGT only;
// visitSharedStretches checks that first.
std::string reverseComplementOf(const std::string& word) {
    std::string back(word.rbegin(), word.rend());
    for (char& letter : back)
        letter = letter == 'A' ? 'T' : letter == 'C' ? 'G' : letter == 'G' ? 'C' : 'A';
    return back;
}

// Calls visit(g, i, firstGene) for every window of sharedStretch bases at i in gene g's
// species-0 sequence that is unmasked, not a simple repeat, and already held (either
// strand) by an earlier gene firstGene.
template <typename Visit> void visitSharedStretches(const Family& family, Visit visit) {
    // Maps a stretch to the gene that held it first; emplace leaves an existing entry alone, so
    // that gene never changes.
    std::unordered_map<std::string, int> firstGene;
    for (int g = 0; g < int(family.seqs.size()); ++g) {
        const std::string& sequence = family.seqs[g][0];
        for (std::size_t i = 0; i + sharedStretch <= sequence.size(); ++i) {
            std::string word = sequence.substr(i, sharedStretch);
            if (word.find_first_not_of("ACGT") != std::string::npos) continue;
            // A stretch of few distinct 3-mers is a simple repeat, shared by chance.
            std::set<std::string> triplets;
            for (int j = 0; j + 3 <= sharedStretch; ++j)
                triplets.insert(word.substr(j, 3));
            if (triplets.size() < 12) continue;
            const std::string back = reverseComplementOf(word);
            // One key serves both strands: AAC and its reverse complement GTT are both filed under
            // AAC.
            const std::string& key = std::min(word, back);
            const auto found = firstGene.emplace(key, g);
            // A repeat inside the first gene itself is not visited.
            if (!found.second && found.first->second != g) visit(g, i, found.first->second);
        }
    }
}

} // namespace

// Pairs link a later gene to the first holder only: a stretch in genes 0, 2 and 5 gives (0,2) and
// (0,5), not (2,5).
std::vector<std::pair<int, int>> genesSharingSequence(const Family& family) {
    std::set<std::pair<int, int>> pairs;
    visitSharedStretches(family, [&](int g, std::size_t, int first) { pairs.emplace(first, g); });
    return std::vector<std::pair<int, int>>(pairs.begin(), pairs.end());
}

// The first gene to hold a stretch keeps it unmasked. The return value counts letters, with
// overlapping stretches counted once.
std::size_t maskSharedStretches(Family& family) {
    // Marked first, masked after: a masked letter would end the stretches it lies in.
    std::vector<std::vector<bool>> marked(family.seqs.size());
    for (std::size_t g = 0; g < family.seqs.size(); ++g)
        marked[g].assign(family.seqs[g][0].size(), false);
    visitSharedStretches(family, [&](int g, std::size_t i, int) {
        for (int j = 0; j < sharedStretch; ++j)
            marked[g][i + j] = true;
    });
    std::size_t masked = 0;
    for (std::size_t g = 0; g < family.seqs.size(); ++g)
        for (std::size_t j = 0; j < marked[g].size(); ++j)
            if (marked[g][j]) {
                char& letter = family.seqs[g][0][j];
                // Marked letters are capitals, since visited windows hold only ACGT, so the shift
                // gives lower case.
                letter = char(letter - 'A' + 'a');
                ++masked;
            }
    return masked;
}

// Not symmetric: the share is of species s's words, looked up on the same strand of the same gene
// in species t.
double sharedWordShare(const Family& family, int s, int t) {
    std::size_t words = 0, shared = 0;
    std::unordered_set<std::string_view> other;
    for (const std::vector<std::string>& gene : family.seqs) {
        const std::string& here = gene[s];
        const std::string& there = gene[t];
        // The views point into one gene's sequence, and words of another gene must not count as
        // shared.
        other.clear();
        for (std::size_t i = 0; i + identicalWord <= there.size(); ++i)
            other.insert(std::string_view(there).substr(i, identicalWord));
        for (std::size_t i = 0; i + identicalWord <= here.size(); ++i) {
            const std::string_view word = std::string_view(here).substr(i, identicalWord);
            if (word.find_first_not_of("ACGT") != std::string_view::npos) continue;
            ++words;
            if (other.count(word)) ++shared;
        }
    }
    return words == 0 ? 0.0 : double(shared) / double(words);
}

namespace {

// A gene's name in gestrel's sequence file: its number in file order.
std::string numberedName(std::size_t g) {
    char name[32];
    // Five digits is a minimum: index 0 gives g00001, index 123456 gives g123457.
    std::snprintf(name, sizeof name, "g%05zu", g + 1);
    return name;
}

} // namespace

// Fills speciesCount and seqs only; the names, paths and offsets of the result are not set here.
Family backgroundFamily(const std::vector<FastaFile>& fastas, const Family& input, long long trimTo,
                        bool trimFromStart, std::size_t most) {
    std::unordered_set<std::string> own(input.geneNames.begin(), input.geneNames.end());
    std::vector<std::vector<const std::string*>> usable;
    for (const FastaRecord& record : fastas[0].records) {
        if (own.count(record.name) || record.sequence.empty()) continue;
        std::vector<const std::string*> sequences;
        for (const FastaFile& fasta : fastas) {
            const auto found = fasta.byName.find(record.name);
            // Stopping early leaves the list short, and the size test below then drops the gene.
            if (found == fasta.byName.end() || fasta.records[found->second].sequence.empty()) break;
            sequences.push_back(&fasta.records[found->second].sequence);
        }
        if (sequences.size() == fastas.size()) usable.push_back(sequences);
    }
    Family background;
    background.speciesCount = int(fastas.size());
    const std::size_t kept = std::min(most, usable.size());
    // With 10 usable genes and 3 kept, the picks are 10/6, 30/6 and 50/6, so 1, 5 and 8. With none
    // kept the division is not reached.
    for (std::size_t i = 0; i < kept; ++i) {
        // Evenly through the file: the middle of the i-th of `kept` equal shares.
        const std::vector<const std::string*>& sequences =
            usable[(2 * i + 1) * usable.size() / (2 * kept)];
        std::vector<std::string> seqs;
        for (const std::string* sequence : sequences) {
            std::string trimmed = *sequence;
            if (trimTo > 0 && trimmed.size() > std::size_t(trimTo))
                trimmed = trimFromStart ? trimmed.substr(0, std::size_t(trimTo))
                                        : trimmed.substr(trimmed.size() - std::size_t(trimTo));
            seqs.push_back(std::move(trimmed));
        }
        background.seqs.push_back(std::move(seqs));
    }
    return background;
}

// A gene is a header and then one line per species, in species order; $$$ closes the file.
std::string sequenceFileText(const Family& family) {
    std::string text;
    for (std::size_t g = 0; g < family.seqs.size(); ++g) {
        text += ">" + numberedName(g) + "\n";
        for (const std::string& sequence : family.seqs[g])
            text += sequence + "\n";
    }
    text += "$$$\n";
    return text;
}

// Uses the same numbering as sequenceFileText, so both files must come from the same family in the
// same order.
std::string namesFileText(const Family& family) {
    std::vector<std::string> numbered;
    for (std::size_t g = 0; g < family.seqs.size(); ++g)
        numbered.push_back(numberedName(g));
    return namesFileText(numbered, family.names, family.fastaPaths);
}

// Reading stops at the first text that is not a number, where strtod leaves end at its start.
TreeParameters parseParameters(const std::string& text, int speciesCount) {
    TreeParameters tree;
    tree.speciesCount = speciesCount;
    const char* at = text.c_str();
    char* end = nullptr;
    for (double value = std::strtod(at, &end); end != at; value = std::strtod(at, &end)) {
        tree.values.push_back(value);
        at = end;
    }
    return tree;
}

// With 4 species, nodes 0 to 2 are internal and 3 to 6 are species 0 to 3, whose parents are 2, 2,
// 1 and 0. The root, node 0, gives -1.
int parentNode(int k, int speciesCount) {
    if (k < speciesCount - 1) return k - 1; // internal nodes form the ladder's spine
    const int s = k - (speciesCount - 1);
    if (s <= 1) return speciesCount - 2;
    return speciesCount - 1 - s;
}

// Skips 4 numbers per node and one block of 16 per node but the root, so k starts at 1. With 3
// species, k = 2 starts at 20 + 64 + 16 = 100.
const double* backgroundMatrix(const TreeParameters& tree, int k) {
    const int nodes = 2 * tree.speciesCount - 1;
    return tree.values.data() + 4 * nodes + 16 * (nodes - 1) + 16 * (k - 1);
}
