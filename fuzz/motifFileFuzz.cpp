// The motif-file readers (MEME, JASPAR, TRANSFAC, ALPHABET= rows) on fuzzed bytes: the
// whole input is the file. A file is either read into well-formed motifs, which the MEME
// writer's text gives back, or refused with one short line naming the file and line.
#include <cmath>
#include <cstdint>
#include <string>

#include "harness.h"
#include "motif.h"

// Only a MotifError counts as a refusal; another exception leaves the target and stops the fuzzer.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    MotifSet set;
    try {
        set = readMotifText(text, "in.motifs");
    } catch (const MotifError& error) {
        const std::string message = error.what();
        require(message.compare(0, 10, "in.motifs:") == 0, "message does not name the file");
        require(message.size() > 10 && message[10] >= '1' && message[10] <= '9',
                "message does not name a line");
        require(message.find('\n') == std::string::npos, "message of more than one line");
        require(message.size() <= 200, "message too long");
        return 0;
    }
    require(!set.motifs.empty(), "a file without motifs was read");
    double backgroundTotal = 0;
    for (double value : set.background) {
        // Strictly above 0, unlike the column probabilities below, which may be 0.
        require(std::isfinite(value) && value > 0, "background entry");
        backgroundTotal += value;
    }
    require(std::fabs(backgroundTotal - 1) < 1e-9, "background does not sum to 1");
    for (const Motif& motif : set.motifs) {
        require(!motif.id.empty(), "motif without an id");
        require(!motif.columns.empty(), "motif without columns");
        require(motif.line >= 1, "motif without a line");
        require(std::isfinite(motif.sites) && motif.sites >= 0, "site count");
        for (const Column& column : motif.columns) {
            double total = 0;
            for (double value : column) {
                require(std::isfinite(value) && value >= 0 && value <= 1, "probability");
                total += value;
            }
            require(std::fabs(total - 1) < 1e-9, "column does not sum to 1");
        }
        require(consensus(motif.columns).size() == motif.columns.size(), "consensus width");
        // Compared without a tolerance: reversing may move values to other places but may not
        // change them, even by rounding.
        require(reverseComplement(reverseComplement(motif)).columns == motif.columns,
                "reverse complement twice is not the motif");
    }
    // What the writer makes of it reads back as the same matrices.
    MotifSet back;
    try {
        back = readMotifText(memeFileText(set), "written.meme");
    } catch (const MotifError& error) {
        // The set has passed the checks above, so a refusal here is a broken invariant and not a
        // bad input.
        require(false, "the MEME text written could not be read back");
    }
    // The count, and below it each width, is checked first so that the indexing into back stays in
    // range.
    require(back.motifs.size() == set.motifs.size(), "motif count after writing");
    for (std::size_t m = 0; m < set.motifs.size(); ++m) {
        require(back.motifs[m].columns.size() == set.motifs[m].columns.size(),
                "width after writing");
        // The bound is looser than the 1e-9 above because the text holds a limited number of
        // decimals: 1/3 written as 0.333333 is off by about 3e-7 and passes, while 0.333 is off by
        // about 3e-4 and fails.
        for (std::size_t j = 0; j < set.motifs[m].columns.size(); ++j)
            for (int b = 0; b < 4; ++b)
                require(std::fabs(back.motifs[m].columns[j][b] - set.motifs[m].columns[j][b]) <
                            1e-5,
                        "probability after writing");
    }
    return 0;
}
