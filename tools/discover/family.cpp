// Gene families and parameter files as the searches see them.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <unordered_map>

#include "discover.h"
#include "orthologs.h"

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

std::vector<std::pair<int, int>> genesSharingSequence(const Family& family) {
    std::unordered_map<std::string, int> firstGene;
    std::set<std::pair<int, int>> pairs;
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
            std::string back(word.rbegin(), word.rend());
            for (char& letter : back)
                letter = letter == 'A' ? 'T' : letter == 'C' ? 'G' : letter == 'G' ? 'C' : 'A';
            const std::string& key = std::min(word, back);
            const auto found = firstGene.emplace(key, g);
            if (!found.second && found.first->second != g) pairs.emplace(found.first->second, g);
        }
    }
    return std::vector<std::pair<int, int>>(pairs.begin(), pairs.end());
}

namespace {

// A gene's name in gestrel's sequence file: its number in file order.
std::string numberedName(std::size_t g) {
    char name[32];
    std::snprintf(name, sizeof name, "g%05zu", g + 1);
    return name;
}

} // namespace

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

std::string namesFileText(const Family& family) {
    std::vector<std::string> numbered;
    for (std::size_t g = 0; g < family.seqs.size(); ++g)
        numbered.push_back(numberedName(g));
    return namesFileText(numbered, family.names, family.fastaPaths);
}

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

int parentNode(int k, int speciesCount) {
    if (k < speciesCount - 1) return k - 1; // internal nodes form the ladder's spine
    const int s = k - (speciesCount - 1);
    if (s <= 1) return speciesCount - 2;
    return speciesCount - 1 - s;
}

const double* backgroundMatrix(const TreeParameters& tree, int k) {
    const int nodes = 2 * tree.speciesCount - 1;
    return tree.values.data() + 4 * nodes + 16 * (nodes - 1) + 16 * (k - 1);
}
