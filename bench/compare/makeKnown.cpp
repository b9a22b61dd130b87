// makeKnown: converts the source matrices of the bundled known-motif collections into
// the MEME files of data/known/, once; see data/known/SOURCES.md for how it was run.
//
//   makeKnown yeast OUT.meme FILE.pwm...     MacIsaac .pwm files, id from the file name
//   makeKnown jaspar-vertebrates OUT.meme FILE
//   makeKnown jaspar-insects OUT.meme FILE
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "motif.h"

namespace {

// These lines go into the file header as they stand, without passing through format(), so a
// percent sign here needs no doubling. The nsites value quoted in the last lines has to agree with
// motif.sites in main().
const char* yeastHeader[] = {
    "Saccharomyces cerevisiae transcription factor matrices of MacIsaac et al. 2006,",
    "\"An improved map of conserved regulatory sites for Saccharomyces cerevisiae\",",
    "BMC Bioinformatics 7:113 (doi:10.1186/1471-2105-7-113).",
    "Source: the position probability matrices (*_macisaac.pwm, one row A C G T per",
    "position) of GitHub kevinlkx/MILLIPEDE, data/yeast_data/pwm_macisaac/, commit",
    "5d0075a94c772f0d8ff3e32a243676f6905972a9; no licence is stated there.",
    "Converted by gestrel's bench/compare/makeKnown.cpp: probabilities unchanged (rows",
    "scaled to sum to 1, printed with 6 decimals), id = the factor's name in capitals",
    "from the file name; uniform background. The number of sites is not known:",
    "nsites= 20 is the customary stand-in, which some MEME readers need.",
};

// Each line is a printf format that format() expands with a single word, so it may hold at most
// one %s, and a literal percent sign must be written %%. main() fills the source line by its
// index, 8, counted from 0; adding or removing a line above it means changing that index too.
const char* jasparHeader[] = {
    "JASPAR CORE %s transcription factor binding profiles of an older JASPAR",
    "release (not JASPAR 2022): the one PWMEnrich redistributes, whose highest IDs",
    "are MA0600.1 (vertebrates) and MA0460.1 (insects), versions .1 to .3; the files",
    "do not name the release. JASPAR, the open-access database of transcription",
    "factor binding profiles: https://jaspar.elixir.no; Portales-Casamar et al.",
    "2010, Nucleic Acids Res. 38:D105-D110.",
    "JASPAR data are licensed under CC BY 4.0",
    "(https://creativecommons.org/licenses/by/4.0/).",
    "Source: the count matrices %s of the Debian package r-bioc-pwmenrich 4.34.0-1",
    "(PWMEnrich, LGPL-2+), as distributed there.",
    "Converted by gestrel's bench/compare/makeKnown.cpp: counts n of a column of N",
    "sites became (n + 0.25) / (N + 1) (a pseudocount of 1 shared over the four",
    "bases), nsites = N; uniform background.",
};

// A line without %s comes back unchanged, since printf ignores surplus arguments. Results are cut
// at 255 characters.
std::string format(const char* text, const char* word) {
    char line[256];
    std::snprintf(line, sizeof line, text, word);
    return line;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: makeKnown yeast|jaspar-vertebrates|jaspar-insects OUT "
                             "FILE...\n");
        return 1;
    }
    const std::string kind = argv[1];
    MotifSet set;
    std::vector<std::string> header;
    try {
        if (kind == "yeast") {
            std::vector<std::string> files(argv + 3, argv + argc);
            // Sorted by whole path, so the order of motifs in the output does not depend on the
            // order of the arguments.
            std::sort(files.begin(), files.end());
            for (const std::string& file : files) {
                // Only the first matrix of each file is used; at(0) throws if there is none, which
                // ends the run through the handler below.
                Motif motif = readMotifFile(file).motifs.at(0);
                std::string id = std::filesystem::path(file).filename().string();
                // "Abf1_macisaac.pwm" gives "Abf1", then "ABF1". Without the suffix, find()
                // returns npos and the whole file name, extension included, becomes the id.
                id = id.substr(0, id.find("_macisaac"));
                for (char& letter : id)
                    letter = char(std::toupper(static_cast<unsigned char>(letter)));
                motif.id = id;
                motif.name = "MacIsaac2006";
                motif.sites = 20;
                set.motifs.push_back(motif);
            }
            header.assign(std::begin(yeastHeader), std::end(yeastHeader));
        } else if (kind == "jaspar-vertebrates" || kind == "jaspar-insects") {
            if (argc != 4) throw MotifError("one source file expected");
            set = readMotifFile(argv[3]);
            const bool vertebrates = kind == "jaspar-vertebrates";
            for (const char* line : jasparHeader)
                header.push_back(format(line, vertebrates ? "vertebrate" : "insect"));
            // The loop above put the word for the species group into this line as well; it is
            // rebuilt here with the path of the source file.
            header[8] =
                format(jasparHeader[8], vertebrates ? "PWMEnrich/extdata/pfm_vertebrates.txt"
                                                    : "PWMEnrich/extdata/jaspar-insecta.jaspar");
        } else {
            throw MotifError("unknown collection " + kind);
        }
        // Set for every kind, replacing whatever background the reader may have left in the set.
        set.background = {0.25, 0.25, 0.25, 0.25};
        set.hasBackground = true;
        // The text is complete before the output is opened, so a failed conversion leaves an
        // existing file untouched.
        const std::string text = memeFileText(set, header);
        std::FILE* out = std::fopen(argv[2], "wb");
        // The close is checked as well, because buffered bytes may fail to be written only at that
        // point.
        if (out == nullptr || std::fwrite(text.data(), 1, text.size(), out) != text.size() ||
            std::fclose(out) != 0)
            throw MotifError(std::string(argv[2]) + ": cannot write");
    } catch (const std::exception& error) {
        std::fprintf(stderr, "makeKnown: %s\n", error.what());
        return 1;
    }
    return 0;
}
