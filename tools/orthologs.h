// One FASTA file per species turned into gene families: the readers, their checks and
// messages, and the matching of orthologs by name or through a map file, shared by
// gestrel-prepare and gestrel-discover so both accept and refuse the same input.
// Every problem ends the program through failArgument with one line naming the file
// and line.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

struct FastaRecord {
    std::string name;
    std::string sequence;
};

struct FastaFile {
    std::string path;
    std::vector<FastaRecord> records;
    std::unordered_map<std::string, std::size_t> byName;
};

// Reads a FASTA file, gzip-compressed or not, a UTF-8 byte-order mark at its start
// skipped: letters only (blanks within a line skipped; with `stripGaps` the gaps '-' and
// '.' of aligned FASTA too), distinct names (the first word of a header). `uppercase`
// upper-cases every letter. Pipes are read, devices refused; headers, names and records
// are bounded, so a file without line breaks or headers ends the program at once.
FastaFile readFasta(const char* program, const std::string& path, bool uppercase,
                    bool stripGaps = false);

// A map file: per gene one sequence name per species, whitespace-separated; lines
// starting with # are skipped.
std::vector<std::vector<std::string>> readMap(const char* program, const std::string& path,
                                              std::size_t speciesCount);

// gestrel reads exactly 4n + 32(n-1) probabilities; a file of another length belongs to
// another species count (or is broken), which gestrel itself would not notice. Returns
// the file's text (its lines, each ended by a line break); "-" reads standard input.
// A row of four numbers that does not sum to 1 within 1e-3 gets a warning.
std::string readParameterFile(const char* program, const std::string& path,
                              std::size_t speciesCount);
void checkParameterFile(const char* program, const std::string& path, std::size_t speciesCount);

// Per gene, the sequence name to look up in each species: the map's lines, or every
// species-0 name in every species.
std::vector<std::vector<std::string>>
namesToMatch(const std::vector<FastaFile>& fastas,
             const std::vector<std::vector<std::string>>* map);

struct Gene {
    std::string name;                     // as written to the sequence file
    std::vector<std::string> sourceNames; // per species
    std::vector<const std::string*> sequences;
    std::vector<std::string> trimmed;   // per species; used when not empty
    std::vector<std::size_t> keptStart; // per species, 0-based start of the kept part
};

// The sequence of species s as gestrel sees it.
inline const std::string& keptSequence(const Gene& gene, std::size_t s) {
    return gene.trimmed[s].empty() ? *gene.sequences[s] : gene.trimmed[s];
}

// The genes found in every species with a usable sequence. Sequences longer than
// trimTo (0: none) keep their last trimTo bases (the first with trimFromStart); genes
// missing somewhere, with an empty sequence or with one longer than gestrel's 100000
// bases are left out with one line each on standard error. `trimmedCount` counts the
// sequences cut.
std::vector<Gene> matchGenes(const char* program, const std::vector<FastaFile>& fastas,
                             const std::vector<std::vector<std::string>>& wanted, long long trimTo,
                             bool trimFromStart, std::size_t& trimmedCount);

constexpr std::size_t longestSequence = 100000; // gestrel's limit per sequence

// The species as their FASTA files name them: the file name without its folder, its
// .gz and its last extension (scer for sets/MBP1/scer.fa.gz), blanks turned into '_';
// where two files would give the same label, their whole names are used.
std::vector<std::string> speciesLabels(const std::vector<std::string>& files);

// The names.txt beside a run's sequence file, which gestrel-export reads: a "#species"
// line of the species' labels, then per gene its name in the sequence file followed by
// its sequence name in every species' FASTA file.
std::string namesFileText(const std::vector<std::string>& geneNames,
                          const std::vector<std::vector<std::string>>& sourceNames,
                          const std::vector<std::string>& files);
std::string namesFileText(const std::vector<Gene>& genes, const std::vector<std::string>& files);
