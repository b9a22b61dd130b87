// The shipped calibration of gestrel-discover's E-values, one table per preset: per
// candidate source the mean and standard deviation of the conserved-hit statistic on
// null families, and the tail of the reported motifs' standardised statistic. The tables
// (calibration<Preset>.h) are written by tools/discover/calibrate.py; see that script for
// how the families are made and the constants fitted.
#pragma once

#include <cstddef>
#include <iterator>
#include <string>

struct SourceCalibration {
    const char* source; // a candidate source, "other" for any source not listed
    double mean;        // of the statistic over that source's candidates on null families
    double sd;
    // The source's own tail, exp(a - b z) motifs as good per null run counted over every
    // source, where its null runs reported enough motifs to fit one; b = 0: none, the
    // "other" row's tail serves (or, without that, the preset's pooled one).
    double tailIntercept = 0.0;
    double tailSlope = 0.0;
};

struct PresetCalibration {
    const char* preset;
    const SourceCalibration* sources; // the "other" row first
    std::size_t sourceCount;
    // Reported motifs per null run whose standardised statistic reaches z, every source
    // pooled: exp(a - b z); the tail of a source that has none of its own.
    double tailIntercept;
    double tailSlope;
    // Candidates scored per calibration run (low-complexity ones left out): E-values of
    // a run with more candidates are scaled up in proportion.
    double candidates;
};

// A source's row of a table: its own, the "refined" row for a refined source
// ("refined-gestrel") without one, else the "other" row.
const SourceCalibration& calibrationRow(const PresetCalibration& table, const std::string& source);
// exp(a - b z) from the source's own tail, else the "other" row's, else the pooled one.
double tailOf(const PresetCalibration& table, const std::string& source, double z);

#include "calibrationDefault.h"
#include "calibrationQuick.h"

// A preset without a table of its own (thorough: its null runs take hours) uses the
// default preset's, scaled by its number of candidates.
constexpr const PresetCalibration* presetCalibrations[] = {&defaultCalibration, &quickCalibration};
