// gestrel-export's outputs, each built as text from checked inputs: MEME and JASPAR
// motif files, SVG sequence logos, a site table, BED and FASTA for genome browsers,
// and one self-contained HTML page.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "exportResults.h"

// What the page and the files say about where their numbers came from.
struct ExportSources {
    std::string resultsName;    // the results file as named on the command line
    std::string parametersName; // empty: uniform background
    std::string sequencesName;  // empty: reverse-strand starts are unknown
    std::array<double, 4> background{0.25, 0.25, 0.25, 0.25};
};

// The name of the motif of species s in a record, as used for files and motif ids:
// "motif3_s1".
std::string motifName(const ResultRecord& record, int s);

// MEME minimal motif format, version 4: one letter-probability matrix per record and
// species, in file order and species 0 first, each the instance frequencies with
// nsites the number of instances.
std::string memeText(const ResultsFile& results, const std::array<double, 4>& background);

// JASPAR format: the instance counts of one species, rows A C G T.
std::string jasparText(const ResultRecord& record, int s);

// A sequence logo of the instance frequencies: letter heights are frequency times the
// position's information content, 2 + sum f log2 f bits. The title is drawn above the
// logo unless empty.
std::string logoSvg(const InstanceCounts& counted, const std::string& title);

// One row per instance: record, consensus, gene, species, 1-based start and end on
// the given strand ("na" for a reverse-strand site without sequences), strand, word.
std::string sitesTsv(const ResultsFile& results, const std::vector<SequenceGene>* sequences);

// BED6 of every site whose start is known: reference "gene|species", 0-based
// half-open window on the given strand, name "motif3_CONSENSUS", score 1000 times the
// share of species that carry the motif in that gene, strand.
std::string sitesBed(const ResultsFile& results, const std::vector<SequenceGene>* sequences);

// The sequences under the BED file's reference names, 60 letters a line.
std::string sequencesFasta(const std::vector<SequenceGene>& sequences);

// The page: the motifs by score, their logos per species, and their instances.
std::string reportHtml(const ResultsFile& results, const std::vector<SequenceGene>* sequences,
                       const ExportSources& sources);
