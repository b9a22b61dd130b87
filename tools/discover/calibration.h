// The shipped calibration of gestrel-discover's E-values, one table per preset: per
// candidate source the mean and standard deviation of the conserved-hit statistic on
// null families, and the tail of the reported motifs' standardised statistic. The tables
// (calibration<Preset>.h) are written by tools/discover/calibrate.py; see that script for
// how the families are made and the constants fitted.
#pragma once

#include <cstddef>
#include <iterator>

struct SourceCalibration {
    const char* source; // a candidate source, "other" for any source not listed
    double mean;        // of the statistic over that source's candidates on null families
    double sd;
};

struct PresetCalibration {
    const char* preset;
    const SourceCalibration* sources; // the "other" row first
    std::size_t sourceCount;
    // Reported motifs per null run whose standardised statistic reaches z: exp(a - b z).
    double tailIntercept;
    double tailSlope;
    // Candidates scored per calibration run (low-complexity ones left out): E-values of
    // a run with more candidates are scaled up in proportion.
    double candidates;
};

#include "calibrationDefault.h"
#include "calibrationQuick.h"

// A preset without a table of its own (thorough: its null runs take hours) uses the
// default preset's, scaled by its number of candidates.
constexpr const PresetCalibration* presetCalibrations[] = {&defaultCalibration, &quickCalibration};
