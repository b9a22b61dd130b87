// One small result record whose counts are known by hand, and sequences holding its
// words, shared by the export's reader and format tests.
#pragma once

#include <string>
#include <vector>

#include "exportResults.h"

// Two species, width 3, three genes; species 0 has ACG, ACG, AAG, species 1 ACT twice
// (none in g2). The profile is (0.5 + count) / (2 + letters) of the words, as the
// program prints it.
inline const std::string smallRecord = ">motif0\t-1.234500e+01\t3\n"
                                       "ACG\tACT\t\n"
                                       "0.700 0.100 0.100 0.100 \t0.625 0.125 0.125 0.125 \t\n"
                                       "0.300 0.500 0.100 0.100 \t0.125 0.625 0.125 0.125 \t\n"
                                       "0.100 0.100 0.700 0.100 \t0.125 0.125 0.125 0.625 \t\n"
                                       "g1\tACG\t2\tACT\t-1\t\n"
                                       "g2\tACG\t-3\tna\tna\t\n"
                                       "g3\tAAG\t1\tACT\t4\t\n";

// Sequences holding every word of smallRecord at its position.
inline const std::vector<SequenceGene> smallSequences = {
    {"g1", {"TACGT", "CCAGT"}},
    {"g2", {"CGTAA", "AAAAA"}},
    {"g3", {"AAGCC", "CCCACT"}},
};
