// The straightforward form, kept as the reference the fast one is checked against.
#include <algorithm>
#include <cstring>
#include <vector>

#include "model/model.h"
#include "reference.h"

namespace reference {

namespace {
// Scratch kept for the run: grown to the largest gene seen, reused for every call.
std::vector<int> leafPresentScratch;
std::vector<double> leaveOneOutProfiles; // n blocks of width x 4
// Used twice per leaf: first for the raw weights, shifted up by one slot, then in place for the
// cumulative bounds.
std::vector<double> windowBounds;        // slot 0, one per window, one spare
std::vector<int> windowStrands;          // 1 = reverse strand
std::vector<char> forwardWord;
std::vector<char> reverseWord;

constexpr char leafScratchMessage[] = "Space allocation problem #102\n";
constexpr char leafPresentMessage[] = "Space allocation problem #103\n";

// Node k's profile of the words it carries in every gene but g, pseudocount 0.01 per
// entry, each row normalised by its own sum.
void buildLeaveOneOutProfiles(int g, int geneCount, const int* present, const char* instances,
                              int width, int nodeCount, double* profiles) {
    const int entries = nodeCount * width * 4;
    // The pseudocount keeps each row's sum above 0 for the division below. With no other gene to
    // count, a row is 0.01 / 0.04 = 0.25 for each letter.
    for (int e = 0; e < entries; ++e)
        profiles[e] = 0.01;
    for (int k = 0; k < nodeCount; ++k) {
        double* block = profiles + std::size_t(k) * width * 4;
        for (int j = 0; j < geneCount; ++j) {
            // Gene g's own words are left out, so the word about to be redrawn does not favour
            // itself.
            if (j == g) continue;
            // present and instances share this index, gene by gene and then node by node; in
            // instances each slot is wordSlot characters wide.
            const std::size_t slot = std::size_t(j) * nodeCount + k;
            updateFrequencyInWeightMatrix(instances + slot * wordSlot, present[slot], block, width);
        }
        for (int p = 0; p < width; ++p) {
            double* row = block + p * 4;
            const double sum = row[0] + row[1] + row[2] + row[3];
            for (int b = 0; b < 4; ++b)
                row[b] = row[b] / sum;
        }
    }
}

// One letter from a normalised profile row. The bounds are not divided by their total,
// so a draw at or above the summed row (rounding, or a draw of exactly 1.0) gives T.
char drawLetterFromRow(const double* row) {
    static const char letters[4] = {'A', 'C', 'G', 'T'};
    const double u = uniformDraw();
    double before = 0.0;
    for (int b = 0; b < 4; ++b) {
        const double after = before + row[b];
        // Half-open intervals give a letter of probability 0 no chance and a draw on a bound to
        // the next letter: with four entries of 0.25, a draw of 0.25 gives C.
        if (before <= u && u < after) return letters[b];
        before = after;
    }
    return 'T';
}

// Weight and parent-to-background ratio of one strand's word; both 0 when the word is
// impossible under the background.
void weighWord(const char* word, const char* parentWord, const double* leafProfile,
               const double* motifMatrix, const double* leafBackground,
               const double* rootBackground, const double* backgroundMatrix, int width,
               double presence, double& weight, double& ratio) {
    const double m = probabilityOfAMotif(word, leafProfile, width);
    const double e = probabilityOfEvolutionOfASegment(word, parentWord, motifMatrix);
    // The leaf background is one row of four for the node, not a row per position, and 0 is passed
    // where the leaf profile takes width.
    const double b = probabilityOfAMotif(word, leafBackground, 0);
    const double gBack =
        probabilityOfEvolutionOfABackgroundSegment(word, rootBackground, backgroundMatrix);
    const double h = probabilityOfEvolutionOfASegment(word, parentWord, backgroundMatrix);
    // Guards both divisions, also when the product underflows to 0. With m 0.01, e 0.02, b 0.001,
    // gBack 0.004, h 0.008 and presence 0.5, weight is 0.0002 / 0.000004 * 0.5 = 25 and ratio is
    // 2.
    if (b * gBack != 0) {
        weight = ((m * e) / (b * gBack)) * presence;
        ratio = h / gBack;
    } else {
        weight = 0.0;
        ratio = 0.0;
    }
}

// Writes the window starting at i as read on each strand; the reverse word runs from the window's
// last letter back, complemented, so ACT gives AGT. Both buffers need width + 1 characters for the
// terminator.
void copyWindow(const char* sequence, int i, int width, char* forward, char* reverse) {
    for (int p = 0; p < width; ++p) {
        forward[p] = sequence[i + p];
        reverse[p] = complementary(sequence[i + width - 1 - p]);
    }
    forward[width] = '\0';
    reverse[width] = '\0';
}

// Null means no probe is called.
LeafWeightsProbe leafWeightsProbe = nullptr;
} // namespace

void setLeafWeightsProbe(LeafWeightsProbe probe) { leafWeightsProbe = probe; }

// Redraws gene g's words over the tree: ancestors first, from the leaf flags of the previous
// state, then the leaves given those ancestors. The order matters because the leaf step clears the
// flags that the ancestor step reads.
void updateMotifInstace(int g, const SequenceStore& sequences, const double* background,
                        int* present, int* positions, char* instances, int motifWidth,
                        const double* motifMatrices, const double* backgroundMatrices,
                        const double* presenceProb, int geneCount, char* flanks, int speciesCount) {
    // Nodes 0 to speciesCount - 2 are ancestors and the rest are leaves: with 3 species, ancestors
    // 0 and 1 and leaves 2, 3 and 4.
    const int nodeCount = 2 * speciesCount - 1;
    growOrFail(leafPresentScratch, std::size_t(speciesCount), leafPresentMessage);
    int* leafPresent = leafPresentScratch.data();
    bool anyCarrying = false;
    for (int s = 0; s < speciesCount; ++s) {
        const int flag = present[std::size_t(g) * nodeCount + speciesCount - 1 + s];
        leafPresent[s] = flag != 0 ? 1 : 0;
        if (leafPresent[s] == 1) anyCarrying = true;
    }
    if (anyCarrying) {
        reference::updateAncestorMotifInstance(g, leafPresent, present, instances, motifWidth,
                                               motifMatrices, geneCount, flanks, speciesCount);
    } else {
        // No leaf carries a word, so the ancestors are marked empty; the leaf step then draws
        // stand-by words for them.
        for (int k = 0; k < speciesCount - 1; ++k)
            present[std::size_t(g) * nodeCount + k] = 0;
    }
    reference::updateMotifInstanceAtLeaves(geneCount, g, sequences, background, present, positions,
                                           instances, motifWidth, motifMatrices, backgroundMatrices,
                                           presenceProb, flanks, speciesCount);
}

// Redraws the word of each leaf of gene g: weighs every window on both strands against having no
// instance, turns the weights into cumulative bounds and picks with one uniform draw. Ancestor
// flags are read but not changed.
void updateMotifInstanceAtLeaves(int geneCount, int g, const SequenceStore& sequences,
                                 const double* background, int* present, int* positions,
                                 char* instances, int motifWidth, const double* motifMatrices,
                                 const double* backgroundMatrices, const double* presenceProb,
                                 char* flanks, int speciesCount) {
    const int nodeCount = 2 * speciesCount - 1;
    const int width = motifWidth;
    const std::size_t geneBase = std::size_t(g) * nodeCount;

    // Room for the widest word at once, so width moves do not regrow it.
    growOrFail(leaveOneOutProfiles, std::size_t(nodeCount) * std::max(width, wordSlot) * 4,
               leafScratchMessage);
    growOrFail(forwardWord, std::size_t(width) + 1, leafScratchMessage);
    growOrFail(reverseWord, std::size_t(width) + 1, leafScratchMessage);
    double* profiles = leaveOneOutProfiles.data();
    char* forward = forwardWord.data();
    char* reverse = reverseWord.data();

    // Each leaf starts as absent, so every continue in the leaf loop leaves it so. Its old
    // position, word and flanks then stay in place, and present tells whether they count.
    for (int s = 0; s < speciesCount; ++s)
        present[geneBase + speciesCount - 1 + s] = 0;

    buildLeaveOneOutProfiles(g, geneCount, present, instances, width, nodeCount, profiles);

    // Empty ancestors still need a word for the leaves below them to evolve from.
    for (int k = 0; k < speciesCount - 1; ++k) {
        // A drawn word does not set the flag: the ancestor stays empty. Carried words are kept as
        // they are.
        if (present[geneBase + k] != 0) continue;
        char* word = instances + (geneBase + k) * wordSlot;
        const double* block = profiles + std::size_t(k) * width * 4;
        for (int p = 0; p < width; ++p)
            word[p] = drawLetterFromRow(block + p * 4);
        word[width] = '\0';
    }

    // The root is node 0, so its row is the first one.
    const double* rootBackground = background;
    for (int s = 0; s < speciesCount; ++s) {
        const int k = speciesCount - 1 + s;
        const int q = parentOf(k, speciesCount);
        const char* parentWord = instances + (geneBase + q) * wordSlot;
        const char* sequence = sequences.of(g, s);
        const int length = sequences.lengthOf(g, s);
        // A sequence of 10 with width 8 has 3 windows; one shorter than the word has none, and its
        // leaf is passed over without using a draw.
        const int windows = length - width + 1;
        if (windows <= 0) continue;

        growOrFail(windowBounds, std::size_t(windows) + 2, leafScratchMessage);
        growOrFail(windowStrands, std::size_t(windows) + 1, leafScratchMessage);
        // Taken after growing, since growth can move the storage.
        double* bounds = windowBounds.data();
        int* strands = windowStrands.data();

        const double* leafProfile = profiles + std::size_t(k) * width * 4;
        // One 4 x 4 matrix per node other than the root, hence k - 1: node 1 has the first.
        const double* motifMatrix = motifMatrices + std::size_t(k - 1) * 16;
        const double* backgroundMatrix = backgroundMatrices + std::size_t(k - 1) * 16;
        const double* leafBackground = background + std::size_t(k) * 4;
        const double presence = presenceProb[k];

        // Weights go to bounds[i + 1] and become the cumulative bounds afterwards.
        double largestRatio = 0.0;
        bounds[0] = 0.0;
        for (int i = 0; i < windows; ++i) {
            copyWindow(sequence, i, width, forward, reverse);
            double forwardWeight = 0.0;
            double forwardRatio = 0.0;
            double reverseWeight = 0.0;
            double reverseRatio = 0.0;
            weighWord(forward, parentWord, leafProfile, motifMatrix, leafBackground, rootBackground,
                      backgroundMatrix, width, presence, forwardWeight, forwardRatio);
            weighWord(reverse, parentWord, leafProfile, motifMatrix, leafBackground, rootBackground,
                      backgroundMatrix, width, presence, reverseWeight, reverseRatio);
            // A tie, palindromes included, stays on the given strand.
            if (reverseWeight > forwardWeight) {
                strands[i] = 1;
                bounds[i + 1] = reverseWeight;
            } else {
                strands[i] = 0;
                bounds[i + 1] = forwardWeight;
            }
            // Both strands count, including the one that lost the window.
            if (forwardRatio > largestRatio) largestRatio = forwardRatio;
            if (reverseRatio > largestRatio) largestRatio = reverseRatio;
        }
        // No ratio rose above 0, so there is nothing to divide by; the leaf stays absent and no
        // draw is used.
        if (largestRatio == 0.0) continue;

        double total = 0.0;
        // With weights 2 and 6, a largest ratio of 4 and presence 0.5, the weights become 0.5 and
        // 1.5 and the total 2.5. The bounds are then 0, 0.2 and 0.8, and a draw from 0.8 up means
        // no instance.
        for (int i = 0; i < windows; ++i) {
            bounds[i + 1] = bounds[i + 1] / largestRatio;
            total += bounds[i + 1];
        }
        // The no-instance weight is not rescaled by the largest ratio.
        total += 1 - presence;
        // Called here because the slots still hold single weights; the next loop overwrites them.
        if (leafWeightsProbe != nullptr) {
            std::vector<unsigned char> flags(strands, strands + windows);
            leafWeightsProbe(bounds + 1, flags.data(), windows, total);
        }
        // Must run upwards: bounds[i] is already cumulative while bounds[i + 1] is still a weight.
        for (int i = 0; i < windows; ++i)
            bounds[i + 1] = bounds[i] + bounds[i + 1] / total;

        const double u = uniformDraw();
        int chosen = -1;
        for (int i = 0; i < windows; ++i) {
            // A window of weight 0 has equal bounds and cannot be chosen. A draw at or past the
            // last bound matches none and leaves chosen at -1.
            if (bounds[i] <= u && u < bounds[i + 1]) {
                chosen = i;
                break;
            }
        }
        if (chosen < 0) continue;

        const int i = chosen;
        char* flankPair = flanks + (geneBase + k) * 2;
        char* word = instances + (geneBase + k) * wordSlot;
        // The weighing loop left the last window's words in the buffers, so the chosen window is
        // copied again.
        copyWindow(sequence, i, width, forward, reverse);
        // The sign of the position tells the strand and 0 is not used: with 3 windows the given
        // strand has 1, 2, 3 and the reverse strand -3, -2, -1.
        if (strands[i] == 0) {
            positions[std::size_t(g) * speciesCount + s] = i + 1;
            flankPair[0] = i == 0 ? '-' : sequence[i - 1];
            flankPair[1] = i == windows - 1 ? '-' : sequence[i + width];
            std::memcpy(word, forward, std::size_t(width) + 1);
        } else {
            positions[std::size_t(g) * speciesCount + s] = i - windows;
            // Read on the reverse strand, the letter before the word is the complement of the one
            // after the window, so the flanks swap sides. A '-' marks an end of the sequence.
            flankPair[0] = i == windows - 1 ? '-' : complementary(sequence[i + width]);
            flankPair[1] = i == 0 ? '-' : complementary(sequence[i - 1]);
            // The terminator is copied too, so a slot must hold width + 1 characters.
            std::memcpy(word, reverse, std::size_t(width) + 1);
        }
        present[geneBase + k] = 1;
    }
}

} // namespace reference
