// Run setup on a fuzzed control file, parameter file and sequence file: everything up
// to and including the sequence reader. The input is the three files joined by a
// line "%%" ("control\n%%\nparameters\n%%\nsequences"), each written under the name
// the control file gives it; a file left out is missing.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#include "driver/driver.h"
#include "harness.h"

// The program's own fopen and fclose calls go through these (the link wraps them), so
// that the streams a failed setup leaves open can be closed before the next input.
extern "C" std::FILE* __real_fopen(const char* path, const char* mode);
extern "C" int __real_fclose(std::FILE* stream);

namespace {

const std::string separator = "\n%%\n";
bool tracking = false;
std::set<std::FILE*> openStreams;

// The first three control values, as run setup splits them.
std::vector<std::string> pathRows(const std::string& control) {
    std::vector<std::string> rows;
    std::size_t at = 0;
    while (rows.size() < 3) {
        while (at < control.size() && std::isspace(static_cast<unsigned char>(control[at])))
            ++at;
        if (at >= control.size()) break;
        const std::size_t begin = at;
        while (at < control.size() && !std::isspace(static_cast<unsigned char>(control[at])))
            ++at;
        rows.push_back(control.substr(begin, at - begin));
    }
    return rows;
}

// Only names inside the working folder are run, so that the fuzzer neither reads nor
// creates files anywhere else: no '/' except a directory row of exactly "./".
bool namesStayInFolder(const std::vector<std::string>& rows) {
    for (std::size_t r = 0; r < rows.size(); ++r)
        if (rows[r].find('/') != std::string::npos && !(r == 0 && rows[r] == "./")) return false;
    return true;
}

// Writes a part under the name the control file gives it, when that is a plain file
// of the working folder other than the control file.
void placeFile(const std::vector<std::string>& rows, std::size_t row, const std::string& text) {
    if (rows.size() <= row) return;
    std::string name = rows[0] + rows[row];
    if (name.rfind("./", 0) == 0) name.erase(0, 2);
    if (name.empty() || name == "." || name == ".." || name == "control.txt" ||
        name.find('\0') != std::string::npos || name.size() > 200)
        return;
    writeFile(name.c_str(), text);
}

} // namespace

extern "C" std::FILE* __wrap_fopen(const char* path, const char* mode) {
    std::FILE* stream = __real_fopen(path, mode);
    if (tracking && stream != nullptr) openStreams.insert(stream);
    return stream;
}

extern "C" int __wrap_fclose(std::FILE* stream) {
    openStreams.erase(stream);
    return __real_fclose(stream);
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    enterScratchFolder();
    captureStandardOutput();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::string parts[3];
    int count = 0;
    std::size_t at = 0;
    while (count < 3) {
        const std::size_t cut = count < 2 ? input.find(separator, at) : std::string::npos;
        parts[count++] = input.substr(at, cut == std::string::npos ? std::string::npos : cut - at);
        if (cut == std::string::npos) break;
        at = cut + separator.size();
    }
    const std::vector<std::string> rows = pathRows(parts[0]);
    if (!namesStayInFolder(rows)) return -1;
    emptyScratchFolder(); // every input starts from an empty folder
    writeFile("control.txt", parts[0]);
    if (count > 1) placeFile(rows, 2, parts[1]);
    if (count > 2) placeFile(rows, 1, parts[2]);

    char program[] = "gestrel";
    char controlName[] = "control.txt";
    char* argv[] = {program, controlName, nullptr};
    MotifWorkspace ws;
    std::FILE* tempFile = nullptr;
    bool failed = false;
    tracking = true;
    try {
        setUpRun(2, argv, ws, &tempFile);
    } catch (const RunFailure&) {
        failed = true;
    }
    tracking = false;
    checkOutput(takeStandardOutput(), failed);

    if (!failed) {
        require(tempFile != nullptr, "no per-seed file after setup");
        require(ws.speciesCount >= 2 && ws.speciesCount <= 4, "species count out of range");
        require(ws.nodeCount == 2 * ws.speciesCount - 1, "node count");
        require(ws.minWidth >= 5 && ws.minWidth <= 6 && ws.maxWidth <= 20, "motif widths");
        require(ws.geneCount >= 0 && ws.geneCount <= ws.maxGenes, "gene count");
        require(ws.sequences.length.size() == std::size_t(ws.geneCount) * ws.speciesCount,
                "sequence count");
        for (int length : ws.sequences.length)
            require(length >= 0 && length < maxSeqLength, "sequence length");
        // The background estimated from the sequences may be 0/0; the values read may not.
        for (const std::vector<double>* values :
             {&ws.background, &ws.motifMatrices, &ws.backgroundMatrices})
            if (values != &ws.background || !ws.backgroundFromSequences)
                for (double value : *values)
                    require(value >= 0.0 && value <= 1.0, "a parameter that is not a probability");
    }
    // A failed setup ends the process in the program; here its streams are closed by
    // hand (the per-seed file it may have created goes with the next input's folder).
    // The per-seed file is opened from a descriptor, outside the wrapped fopen.
    if (tempFile != nullptr && openStreams.count(tempFile) == 0) __real_fclose(tempFile);
    while (!openStreams.empty())
        __wrap_fclose(*openStreams.begin());
    releasePerSeedLock();
    return 0;
}
