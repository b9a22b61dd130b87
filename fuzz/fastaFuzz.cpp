// gestrel-prepare's FASTA reader (shared with gestrel-discover) through the real file
// path: the bytes after the first are written to a file of a scratch folder and read
// back with readFasta, so opening, fstat, zlib (a gzip header is decompressed) and the
// buffering all run. The first byte: bit 0 upper-cases, bit 1 strips gaps.
#include <cstdint>
#include <string>

#include "harness.h"
#include "options.h"
#include "orthologs.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    enterScratchFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return -1;
    const bool uppercase = (data[0] & 1) != 0;
    const bool stripGaps = (data[0] & 2) != 0;
    writeFile("input.fa", std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
    FastaFile fasta;
    try {
        fasta = readFasta("gestrel-prepare", "input.fa", uppercase, stripGaps);
    } catch (const ArgumentFailure& failure) {
        checkToolFailure(failure.line, "gestrel-prepare");
        return 0;
    }
    require(fasta.byName.size() == fasta.records.size(), "names not distinct");
    for (std::size_t r = 0; r < fasta.records.size(); ++r) {
        const FastaRecord& record = fasta.records[r];
        require(!record.name.empty() && record.name.size() <= 1000, "name length");
        for (char c : record.name)
            require(c != ' ' && c != '\t' && c != '\n' && c != '\0', "a blank in a name");
        const auto found = fasta.byName.find(record.name);
        require(found != fasta.byName.end() && found->second == r, "name index");
        for (char c : record.sequence) {
            const bool upper = c >= 'A' && c <= 'Z';
            require(upper || (!uppercase && c >= 'a' && c <= 'z'), "a sequence character");
        }
    }
    return 0;
}
