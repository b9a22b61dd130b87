// The shipped calibration: written by tools/discover/calibrate.py from gestrel-discover's
// candidates on null families (see that script for how the families are made).
#pragma once

struct SourceCalibration {
    const char* source; // a candidate source, "other" for any source not listed
    double mean;        // of the statistic over that source's candidates on null families
    double sd;
};

constexpr SourceCalibration sourceCalibration[] = {
    {"other", 2.0, 1.0},
};

// Reported motifs per null run whose standardised statistic reaches z: exp(a - b z).
constexpr double tailIntercept = 3.0;
constexpr double tailSlope = 1.0;
// Candidates scored per calibration run (low-complexity ones left out): E-values of a
// run with more candidates are scaled up in proportion.
constexpr double calibrationCandidates = 150.0;
