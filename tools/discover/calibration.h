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
    {"other", 1.8826, 1.3262},          {"dyads", 2.6259, 1.3597},
    {"gestrel", 1.5168, 1.0495},        {"glam2-pooled", 6.3569, 3.4937},
    {"glam2-species0", 3.2737, 1.5055}, {"refined", 3.3588, 1.3810},
    {"words6", 1.2226, 1.1013},         {"words7", 1.9767, 1.0196},
    {"words8", 2.2384, 1.3811},
};

// Reported motifs per null run whose standardised statistic reaches z: exp(a - b z).
constexpr double tailIntercept = 3.8720;
constexpr double tailSlope = 1.3781;
// Candidates scored per calibration run (low-complexity ones left out): E-values of a
// run with more candidates are scaled up in proportion.
constexpr double calibrationCandidates = 114.1;
