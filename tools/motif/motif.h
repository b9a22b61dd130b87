// The motif library shared by the companion programs (gestrel-compare, gestrel-scan,
// gestrel-discover): position weight matrices, the readers and writers of the usual
// motif-file formats, score distributions and p-values, and FASTA input.
//
// Errors in input files are thrown as MotifError, whose text is one line of the form
// "file:line: what is wrong"; each program prints it as "program: <text>" and exits 1.
#pragma once

#include <array>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

// One column of a matrix: probabilities of A, C, G, T, summing to 1.
using Column = std::array<double, 4>;

// The widest motif the motif tools accept: gestrel-scan keeps a hit's width in 16 bits,
// and gestrel-compare refuses what gestrel-scan could not scan.
constexpr std::size_t maxMotifColumns = 65535;

struct Motif {
    std::string id;              // first word after MOTIF, or the JASPAR/TRANSFAC ID
    std::string name;            // the rest of the name, where the format has one
    std::vector<Column> columns; // probabilities, one column per position
    double sites = 0;   // number of sites behind it (nsites= or the count total), 0 if unknown
    std::string source; // file it was read from
    int line = 0;       // line of that file where the motif starts
};

struct MotifSet {
    std::vector<Motif> motifs;
    Column background = {0.25, 0.25, 0.25, 0.25};
    bool hasBackground = false; // the file gave background letter frequencies
};

struct MotifError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// ---- Motif files (motifFile.cpp) ----
// Reads a MEME minimal (version 4), JASPAR (plain four-row or bracketed, with or without
// a >ID NAME header), TRANSFAC matrix file, or a matrix of one row A C G T per position
// after an "ALPHABET= ACGT" line (the MacIsaac yeast .pwm files), telling the format from
// the content, not the file name. A matrix whose every column sums to about 1 is taken
// as probabilities; any other is a count matrix and becomes probabilities with
// countPseudocount. Probability rows are scaled to sum to exactly 1. Throws MotifError.
MotifSet readMotifFile(const std::string& path);
// The same for text already read; `source` names it in errors and in Motif::source.
MotifSet readMotifText(const std::string& text, const std::string& source);

// The pseudocount added to a count matrix, shared out evenly over the four bases:
// p = (n + countPseudocount / 4) / (N + countPseudocount) for a column of N counts. A
// column without counts thus becomes uniform.
constexpr double countPseudocount = 1.0;
// How far from 1 a row of probabilities may sum (rounding in files printed with two
// decimals stays within it).
constexpr double rowSumTolerance = 0.02;

enum class MotifFormat { meme, jaspar, transfac, alphabetRows, unknown };
// The format the text is in, from its content; `line` is set to the line that decided it.
MotifFormat detectMotifFormat(const std::string& text, int& line);

// Writes MEME minimal format version 4 (the background, then every motif with its
// nsites and E= 0), through a temporary file renamed into place, so a failure leaves no
// half-written file. Throws MotifError.
void writeMemeFile(const std::string& path, const MotifSet& set);
// The text writeMemeFile writes; `header` lines (without their "# ") go on top as
// comments, which MEME readers skip.
std::string memeFileText(const MotifSet& set, const std::vector<std::string>& header = {});

// ---- Matrices (matrix.cpp) ----
// The motif of the other strand: columns in reverse order, A<->T and C<->G.
Motif reverseComplement(const Motif& motif);
// IUPAC consensus of the columns, by Cavener's rules: a base alone when it has more than
// half and more than twice the next; two bases' code when together they have more than
// three quarters; N otherwise. Upper case throughout.
std::string consensus(const std::vector<Column>& columns);
