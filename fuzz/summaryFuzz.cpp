// The read-back of the per-seed results file on fuzzed bytes. The first byte gives
// the gene count (b % 32) and the species count (2 + (b / 32) % 3), the second the
// record count (b % 64); the rest is the file.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "harness.h"
#include "report/report.h"
#include "util/util.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    captureStandardOutput();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return -1;
    const int geneCount = data[0] % 32;
    const int speciesCount = 2 + (data[0] / 32) % 3;
    const int recordCount = data[1] % 64;
    std::vector<char> geneNames(std::size_t(geneCount) * nameSlot);
    for (int g = 0; g < geneCount; ++g)
        std::snprintf(&geneNames[std::size_t(g) * nameSlot], nameSlot, "g%02d", g);

    std::FILE* perSeedFile = streamOver(data + 2, size - 2);
    std::FILE* finalFile = memoryFile();
    require(perSeedFile != nullptr && finalFile != nullptr, "no streams");
    bool failed = false;
    try {
        summarizeMotifFinding(geneCount, geneNames.data(), perSeedFile, finalFile, recordCount,
                              speciesCount);
    } catch (const RunFailure&) {
        failed = true;
    }
    // A damaged file is reported by the result, not by a message.
    checkOutput(takeStandardOutput(), failed);
    return 0;
}
