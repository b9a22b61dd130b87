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

struct Motif {
    std::string id;              // first word after MOTIF, or the JASPAR/TRANSFAC ID
    std::string name;            // the rest of the name, where the format has one
    std::vector<Column> columns; // probabilities, one column per position
    double sites = 0;            // number of sites behind it (nsites= or the count total), 0 if unknown
    std::string source;          // file it was read from
    int line = 0;                // line of that file where the motif starts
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
// Reads a MEME minimal (version 4), JASPAR (plain four-row or bracketed) or TRANSFAC
// matrix file, telling the format from the content. Count matrices become probabilities
// with the pseudocount documented in the implementation. Throws MotifError.
MotifSet readMotifFile(const std::string& path);
// Writes MEME minimal format version 4.
void writeMemeFile(const std::string& path, const MotifSet& set);

// ---- Matrices (matrix.cpp) ----
Motif reverseComplement(const Motif& motif);
// IUPAC consensus of the columns.
std::string consensus(const std::vector<Column>& columns);
