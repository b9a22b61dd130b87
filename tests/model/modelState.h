// A small chain state for the model's tests, shared by the per-gene step's and the
// leaf update's tests.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "model/model.h"

// A small run state with every array the per-gene step reads, background 0.25
// everywhere, motif matrices 0.7 on the diagonal and 0.1 elsewhere, background
// matrices 0.25 everywhere and presence probabilities 0.5.
struct LeafState {
    int c;
    int n;
    int geneCount;
    int width;
    SequenceStore sequences;
    std::vector<double> background;
    std::vector<double> motifMatrices;
    std::vector<double> backgroundMatrices;
    std::vector<double> presenceProb;
    std::vector<char> instances;
    std::vector<char> flanks;
    std::vector<int> present;
    std::vector<int> positions;

    LeafState(int speciesCount, int genes, int w)
        : c(speciesCount), n(2 * speciesCount - 1), geneCount(genes), width(w),
          background(std::size_t(n) * 4, 0.25), motifMatrices(std::size_t(n) * 16, 0.0),
          backgroundMatrices(std::size_t(n) * 16, 0.0), presenceProb(std::size_t(n), 0.5),
          instances(std::size_t(genes) * n * wordSlot, '\0'),
          flanks(std::size_t(genes) * n * 2, '\0'), present(std::size_t(genes) * n, 0),
          positions(std::size_t(genes) * speciesCount, 0) {
        sequences.speciesCount = speciesCount;
        for (int b = 0; b + 1 < n; ++b)
            setMatrix(motifMatrices, b, 0.7, 0.1);
        for (int b = 0; b + 1 < n; ++b)
            setMatrix(backgroundMatrices, b, 0.25, 0.25);
    }

    static void setMatrix(std::vector<double>& matrices, int block, double diagonal,
                          double offDiagonal) {
        for (int x = 0; x < 4; ++x)
            for (int y = 0; y < 4; ++y)
                matrices[std::size_t(block) * 16 + x * 4 + y] = x == y ? diagonal : offDiagonal;
    }

    // Sequences gene by gene, species by species.
    void addSequences(const std::vector<std::string>& texts) {
        for (const std::string& text : texts)
            sequences.append(text.c_str(), text.size());
    }

    char* word(int g, int k) { return instances.data() + (std::size_t(g) * n + k) * wordSlot; }
    int& flag(int g, int k) { return present[std::size_t(g) * n + k]; }
    char* flankPair(int g, int k) { return flanks.data() + (std::size_t(g) * n + k) * 2; }
    int& position(int g, int s) { return positions[std::size_t(g) * c + s]; }
    int leaf(int s) const { return c - 1 + s; }

    void setWord(int g, int k, const char* text, int carrying) {
        std::strcpy(word(g, k), text);
        flag(g, k) = carrying;
    }

    void updateLeaves(int g) {
        updateMotifInstanceAtLeaves(geneCount, g, sequences, background.data(), present.data(),
                                    positions.data(), instances.data(), width, motifMatrices.data(),
                                    backgroundMatrices.data(), presenceProb.data(), flanks.data(),
                                    c);
    }

    // With counts, as a sweep steps its genes; without, counting the other genes afresh.
    void updateGene(int g, LetterCounts* counts = nullptr) {
        updateMotifInstace(g, sequences, background.data(), present.data(), positions.data(),
                           instances.data(), width, motifMatrices.data(), backgroundMatrices.data(),
                           presenceProb.data(), geneCount, flanks.data(), c, counts);
    }
};
