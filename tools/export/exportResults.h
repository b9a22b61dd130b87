// gestrel-export's inputs: the result records a run writes (final or per-seed file),
// the root background of a parameter file and the genes of a sequence file, each read
// from its whole text and checked, so that nothing is written from a damaged file.
#pragma once

#include <array>
#include <string>
#include <unordered_map>
#include <vector>

// One gene line of a record: per species the instance word and its signed window
// position (0 where the line says "na").
struct ResultGene {
    std::string name;
    std::vector<std::string> words; // "na" when the species' leaf carries no instance
    std::vector<int> positions;
    int line = 0; // 1-based line of the results file
};

struct ResultRecord {
    std::string label;     // "motif3", the header's first word without its '>'
    std::string scoreText; // the score exactly as printed
    double score = 0.0;
    int width = 0;
    int line = 0; // line of the header
    std::vector<std::string> consensus;
    // The printed profile: (j * speciesCount + s) * 4 + b, bases in A C G T order.
    std::vector<double> profile;
    std::vector<ResultGene> genes;
};

struct ResultsFile {
    int speciesCount = 0; // 0 for a file without records
    std::vector<ResultRecord> records;
};

// Where and why a file could not be used.
struct InputError {
    int line = 0; // 0 when the problem is not on one line
    std::string message;
};

// Reads every record of a results file. A record is a header ">motifN<TAB>score<TAB>
// width", a consensus line of one word per species, `width` profile lines of four
// probabilities per species, then one line per gene with a word and a position per
// species. Every record must have the same species, genes and gene names, and its
// printed profile must be the one its instance words give; positions lie within
// gestrel's 100000 bases, and the file ends with a line break (else it was cut short).
bool parseResults(const std::string& text, ResultsFile& results, InputError& error);

// The instances of one species in one record, counted per position and base.
struct InstanceCounts {
    int width = 0;
    int sites = 0;                           // gene lines with a word for this species
    std::vector<std::array<int, 4>> counts;  // per position, A C G T; other letters add nothing
    std::vector<int> letters;                // per position, the bases counted
    std::vector<std::array<double, 4>> freq; // counts / letters, 0.25 each where none
};
InstanceCounts countInstances(const ResultRecord& record, int s);

// The first four numbers of a parameter file (the root's background), scaled to sum to
// 1. With speciesCount > 0 the file must hold exactly the 4n + 32(n - 1) numbers of that
// tree; the message names both species counts when it is the file of another tree.
bool parseRootBackground(const std::string& text, int speciesCount,
                         std::array<double, 4>& background, InputError& error);

// The genes of a sequence file: a header word whose first character is a marker, the
// rest of the header line ignored, one sequence word per species, and "$$$" at the end.
struct SequenceGene {
    std::string name;
    std::vector<std::string> sequences;
};
bool parseSequences(const std::string& text, int speciesCount, std::vector<SequenceGene>& genes,
                    InputError& error);

// A signed window position made explicit. Positive p is the 1-based start on the given
// strand; negative p is a reverse-strand window whose index is p + L - width + 1, so
// it needs the sequence length L (pass -1 when unknown: `known` is then false for it).
struct SiteCoordinates {
    bool reverse = false;
    bool known = false; // the 0-based start below is valid
    int start = 0;      // 0-based start of the window on the given strand
};
bool decodePosition(int position, int width, int sequenceLength, SiteCoordinates& site);

// Checks that the sequence file is the one the results came from: the same genes in the
// same order, every position inside its sequence and every word at its position.
// `error.line` is the results file's line.
bool matchSequences(const ResultsFile& results, const std::vector<SequenceGene>& genes,
                    InputError& error);

// The word of a window, read on the strand the site lies on.
std::string reverseComplementOf(const std::string& word);

// A control file as gestrel reads it: ten whitespace-separated values (a UTF-8
// byte-order mark at the start skipped), rows 4 to 10 whole numbers an int holds.
struct ControlFile {
    std::vector<std::string> rows; // the ten values as written
    long numbers[10] = {};         // rows 4 to 10 (indices 3 to 9) as numbers
};
bool parseControl(const std::string& text, ControlFile& control, InputError& error);

// The name of the results file a run of this control file writes, as gestrel composes
// it from rows 2, 3, 8 and 9, without row 1's folder: the final file, or the per-seed one.
std::string resultsFileName(const ControlFile& control, bool final);

// The names.txt gestrel-prepare writes beside the files of a run: per gene, its
// sequence name in every species; and the species labels of its "#species" line.
struct NamesTable {
    std::vector<std::string> species; // empty when the file has no "#species" line
    std::unordered_map<std::string, std::vector<std::string>> byGene;
};
bool parseNames(const std::string& text, NamesTable& names, InputError& error);
