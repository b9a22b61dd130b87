// The sequence file readers on fuzzed bytes. The first byte chooses the species count
// (2 + b % 3), the reader (readTheSeqFile2 when (b / 3) % 2 is 1) and the gene limit
// (b / 6, where 40 and above stand for a million); the rest is the file.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "harness.h"
#include "input/input.h"

// The capture must be on before the first input: without it takeStandardOutput returns empty text,
// and checkOutput would take a reported failure for a silent one.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    captureStandardOutput();
    return 0;
}

// A first byte of 100 gives 2 + 100 % 3 = 3 species, readTheSeqFile2 since 100 / 3 = 33 is odd,
// and a limit of 100 / 6 = 16 genes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Returning -1 asks libFuzzer not to add the input to its corpus.
    if (size == 0) return -1;
    const int speciesCount = 2 + data[0] % 3;
    const bool fromSequences = (data[0] / 3) % 2 == 1;
    // A byte reaches at most 255 / 6 = 42, so 240 to 255 select the large limit.
    const int maxGenes = data[0] / 6 < 40 ? data[0] / 6 : 1000000;
    const int nodeCount = 2 * speciesCount - 1;

    std::string tokenBuffer = "tokenBefore";
    SequenceStore sequences;
    sequences.speciesCount = speciesCount;
    std::vector<char> geneNames;
    // Starts out invalid, so a reader that returned without setting it would fail the count check
    // below.
    int geneCount = -1;
    std::vector<double> background(std::size_t(nodeCount) * 4, 0.25);
    std::vector<double> seedScores(seedCount);
    std::vector<int> seedOrder(seedCount);

    std::FILE* stream = streamOver(data + 1, size - 1);
    require(stream != nullptr, "no stream over the input");
    bool failed = false;
    try {
        if (fromSequences)
            readTheSeqFile2(stream, tokenBuffer, sequences, geneNames, geneCount, maxGenes,
                            speciesCount, background.data(), nodeCount, seedScores.data(),
                            seedOrder.data());
        else
            readTheSeqFile1(stream, tokenBuffer, sequences, geneNames, geneCount, maxGenes,
                            speciesCount, seedScores.data(), seedOrder.data());
    } catch (const RunFailure&) {
        failed = true;
    }
    // Closed on both paths, because the next input reuses the buffer under the stream.
    std::fclose(stream);
    // Taken after a failure too, which resets the capture so that this message is not charged to
    // the next input.
    checkOutput(takeStandardOutput(), failed);
    if (failed) return 0;

    require(geneCount >= 0 && geneCount <= maxGenes, "gene count beyond the limit");
    // One length per gene and species, 4 genes of 3 species giving 12; the loop below indexes by
    // both.
    require(sequences.length.size() == std::size_t(geneCount) * speciesCount, "sequence count");
    for (int g = 0; g < geneCount; ++g) {
        const char* name = &geneNames[std::size_t(g) * nameSlot];
        // A name must stay shorter than its slot to leave room for the terminating zero.
        require(std::strlen(name) >= 1 && std::strlen(name) < std::size_t(nameSlot), "name");
        for (int s = 0; s < speciesCount; ++s) {
            const int length = sequences.lengthOf(g, s);
            require(length >= 0 && length < maxSeqLength, "sequence length");
            // Differs when a zero byte sits inside the sequence or its end is not where the length
            // says.
            require(std::strlen(sequences.of(g, s)) == std::size_t(length), "stored length");
        }
    }
    std::vector<bool> seen(seedCount, false);
    for (int x = 0; x < seedCount; ++x) {
        // With seedCount entries, all in range and none repeated, each index occurs exactly once.
        // The range tests come first because they guard the index into seen.
        require(seedOrder[x] >= 0 && seedOrder[x] < seedCount && !seen[seedOrder[x]],
                "seed order is not a permutation");
        seen[seedOrder[x]] = true;
        require(std::isfinite(seedScores[x]) && seedScores[x] >= 0.0, "seed score");
        if (x > 0) require(seedScores[x - 1] <= seedScores[x], "seed scores not ascending");
    }
    if (fromSequences) {
        // Strand-symmetric and the same in every node row (NaN when no base was read).
        for (int k = 0; k < nodeCount; ++k)
            for (int b = 0; b < 4; ++b)
                require(std::memcmp(&background[k * 4 + b], &background[b], sizeof(double)) == 0,
                        "background rows differ");
        // NaN is unequal even to itself, so the equalities would fail on a background without
        // bases.
        if (!std::isnan(background[0]))
            require(background[0] == background[3] && background[1] == background[2],
                    "background not strand-symmetric");
    }
    return 0;
}
