// gestrel-prepare's map reader (shared with gestrel-discover) through the real file
// path: the bytes after the first are written to a file of a scratch folder and read
// back with readMap. The first byte: the species count, 2 + b % 3.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "harness.h"
#include "options.h"
#include "orthologs.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    enterScratchFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return -1;
    const std::size_t speciesCount = 2 + data[0] % 3;
    writeFile("input.map", std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
    std::vector<std::vector<std::string>> genes;
    try {
        genes = readMap("gestrel-prepare", "input.map", speciesCount);
    } catch (const ArgumentFailure& failure) {
        checkToolFailure(failure.line, "gestrel-prepare");
        return 0;
    }
    std::set<std::string> first;
    for (const std::vector<std::string>& names : genes) {
        require(names.size() == speciesCount, "a gene without one name per species");
        require(first.insert(names[0]).second, "a gene twice");
        for (const std::string& name : names) {
            require(!name.empty() && name.size() <= 1000, "name length");
            for (char c : name)
                require(c != ' ' && c != '\t' && c != '\n' && c != '\r', "a blank in a name");
        }
    }
    return 0;
}
