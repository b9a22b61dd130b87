// The shipped calibration, written by tools/discover/calibrate.py from
// gestrel-discover's candidates on 15 null families (preset default); see that script
// for how the families are made and the constants fitted.
#pragma once

struct SourceCalibration {
    const char* source; // a candidate source, "other" for any source not listed
    double mean;        // of the statistic over that source's candidates on null families
    double sd;
};

constexpr SourceCalibration sourceCalibration[] = {
    {"other", 1.8180, 1.3828},          {"dyads", 2.8602, 1.5655},
    {"gestrel", 1.5895, 1.1866},        {"glam2-pooled", 6.7606, 4.5009},
    {"glam2-species0", 3.0895, 1.4084}, {"words6", 1.2576, 1.0889},
    {"words7", 1.7931, 1.1081},         {"words8", 2.1838, 1.5446},
};

// Reported motifs per null run whose standardised statistic reaches z: exp(a - b z).
constexpr double tailIntercept = 3.1390;
constexpr double tailSlope = 1.0506;
// Candidates scored per calibration run (low-complexity ones left out): E-values of a
// run with more candidates are scaled up in proportion.
constexpr double calibrationCandidates = 106.4;
