// Small gene families made on the spot: random ancestral sequences copied into every
// species with some substitutions, and, in a share of the genes, one word planted at the
// same place in every species (on a random strand), which mutations there spare.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "discover.h"

struct FixturePlan {
    int genes = 12;
    int species = 3;
    int length = 300;
    std::string planted; // empty: a null family
    double plantedShare = 0.8;
    double mutation = 0.1; // per base and species, outside the planted word
    std::uint64_t seed = 1;
};

inline std::string reverseComplementWord(const std::string& word) {
    std::string out(word.rbegin(), word.rend());
    for (char& letter : out)
        letter = letter == 'A' ? 'T' : letter == 'C' ? 'G' : letter == 'G' ? 'C' : 'A';
    return out;
}

inline Family fixtureFamily(const FixturePlan& plan) {
    std::mt19937_64 generator(plan.seed);
    auto below = [&](int n) { return int(generator() % std::uint64_t(n)); };
    const char* letters = "ACGT";
    Family family;
    family.speciesCount = plan.species;
    for (int s = 0; s < plan.species; ++s)
        family.fastaPaths.push_back("s" + std::to_string(s) + ".fa");
    for (int g = 0; g < plan.genes; ++g) {
        std::string root;
        for (int j = 0; j < plan.length; ++j)
            root += letters[below(4)];
        int at = -1;
        if (!plan.planted.empty() && below(1000) < int(plan.plantedShare * 1000)) {
            at = below(plan.length - int(plan.planted.size()));
            root.replace(at, plan.planted.size(),
                         below(2) ? plan.planted : reverseComplementWord(plan.planted));
        }
        const std::string name = "gene" + std::to_string(g + 1);
        family.geneNames.push_back(name);
        family.names.push_back(std::vector<std::string>(plan.species, name));
        family.offsets.push_back(std::vector<std::size_t>(plan.species, 0));
        family.lengths.push_back(std::vector<std::size_t>(plan.species, root.size()));
        std::vector<std::string> seqs;
        for (int s = 0; s < plan.species; ++s) {
            std::string copy = root;
            for (int j = 0; j < plan.length; ++j) {
                const bool inWord = at >= 0 && j >= at && j < at + int(plan.planted.size());
                if (s > 0 && !inWord && below(1000) < int(plan.mutation * 1000))
                    copy[j] = letters[below(4)];
            }
            seqs.push_back(copy);
        }
        family.seqs.push_back(seqs);
    }
    return family;
}

// A FASTA file of one species of a family.
inline std::string fastaText(const Family& family, int s) {
    std::string text;
    for (std::size_t g = 0; g < family.seqs.size(); ++g) {
        text += ">" + family.names[g][s] + "\n";
        const std::string& sequence = family.seqs[g][s];
        for (std::size_t j = 0; j < sequence.size(); j += 60)
            text += sequence.substr(j, 60) + "\n";
    }
    return text;
}

// A parameter file of F81 branches of length 0.1 (motif 0.02) with a uniform background.
inline std::string uniformParameters(int species, double backgroundBranch = 0.1) {
    const int nodes = 2 * species - 1;
    std::string text;
    for (int k = 0; k < nodes; ++k)
        text += "0.25 0.25 0.25 0.25\n";
    for (double length : {0.02, backgroundBranch}) {
        const double stay = 0.25 + 0.75 * std::exp(-4.0 / 3.0 * length);
        const double move = (1.0 - stay) / 3.0;
        for (int k = 1; k < nodes; ++k)
            for (int a = 0; a < 4; ++a) {
                for (int b = 0; b < 4; ++b)
                    text += std::to_string(a == b ? stay : move) + (b < 3 ? " " : "\n");
            }
    }
    return text;
}
