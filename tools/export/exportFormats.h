// gestrel-export's outputs, each built as text from checked inputs: MEME and JASPAR
// motif files, SVG sequence logos, a site table, BED and FASTA for genome browsers,
// and one self-contained HTML page.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "exportResults.h"
#include "options.h" // tsvCell

// What the page and the files say about where their numbers came from.
struct ExportSources {
    std::string resultsName;    // the results file as named on the command line
    std::string parametersName; // empty: uniform background
    std::string sequencesName;  // empty: reverse-strand starts are unknown
    std::string controlName;    // the control file that named the run's files; empty: none
    std::vector<std::string> controlRows; // its ten values
    std::string namesName;                // the gestrel-prepare names.txt used; empty: none
    std::string version;                  // gestrel-export's
    std::array<double, 4> background{0.25, 0.25, 0.25, 0.25};
    // Per species its label (the names.txt "#species" line); empty: the species index.
    std::vector<std::string> speciesLabels;
    // Per gene, in the results' order, and species: the original sequence name; empty:
    // the gene name.
    std::vector<std::vector<std::string>> sequenceNames;
    bool track = false; // a track line opens sites.bed
};

// The label of species s: its name when known, else its index.
std::string speciesLabel(const ExportSources& sources, int s);

// The motifs (record label and species, "motif3_s1") without a single instance: they
// have no matrix, so motifs.meme, the JASPAR files and the logo files leave them out.
std::vector<std::string> motifsWithoutInstances(const ResultsFile& results);

// The BED reference of the sequence of species s in gene g, NAME|SPECIES: the original
// sequence name (else the name of gene g) and the species label (else its index), with
// '%' and '|' inside them written %25 and %7C, so the one '|' always splits the two.
std::string referenceName(const std::string& gene, std::size_t g, int s,
                          const ExportSources& sources);

// The name of the motif of species s in a record, as used for files and motif ids:
// "motif3_s1".
std::string motifName(const ResultRecord& record, int s);

// MEME minimal motif format, version 4: one letter-probability matrix per record and
// species, in file order and species 0 first, each the instance frequencies with
// nsites the number of instances; a motif without an instance is left out.
std::string memeText(const ResultsFile& results, const std::array<double, 4>& background);

// JASPAR format: the instance counts of one species, rows A C G T.
std::string jasparText(const ResultRecord& record, int s);

// A sequence logo of the instance frequencies: letter heights are frequency times the
// position's information content, 2 + sum f log2 f bits. The title is drawn above the
// logo unless empty.
std::string logoSvg(const InstanceCounts& counted, const std::string& title);

// A header line, then one row per instance: record, consensus, gene, species, 1-based
// start and end on the given strand ("na" for a reverse-strand site without
// sequences), strand, word, species name, sequence name.
std::string sitesTsv(const ResultsFile& results, const std::vector<SequenceGene>* sequences,
                     const ExportSources& sources = ExportSources());

// BED6 of every site whose start is known, sorted by reference (byte order) and start:
// reference (see referenceName), 0-based half-open window on the given strand, name
// "motif3_CONSENSUS" with the species-0 consensus for every species, score 1000 times
// the share of species that carry the motif in that gene, strand. A track line first
// only with sources.track.
std::string sitesBed(const ResultsFile& results, const std::vector<SequenceGene>* sequences,
                     const ExportSources& sources = ExportSources());

// The sequences under the BED file's reference names, 60 letters a line; gene g of
// `sequences` is gene g of the results.
std::string sequencesFasta(const std::vector<SequenceGene>& sequences,
                           const ExportSources& sources = ExportSources());

// The instance counts of a motif read on the other strand.
InstanceCounts reverseComplementCounts(const InstanceCounts& counted);

// The page: the run it came from, the motifs by score, their logos per species (and on
// the other strand), and their instances with flanking bases.
std::string reportHtml(const ResultsFile& results, const std::vector<SequenceGene>* sequences,
                       const ExportSources& sources);
