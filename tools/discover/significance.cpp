// E-values: the conserved-hit statistic standardised for its source and turned into the
// number of motifs as good to expect in a family without a shared motif.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "calibration.h"
#include "discover.h"

namespace {

// Fills in each candidate's z and E-value from the calibration table whose preset name matches, or
// the default table. The candidate's source picks a row, which gives the mean and spread for z; an
// exponential tail at z, scaled by the number of candidates tested, gives the E-value.
const PresetCalibration& calibrationOf(const std::string& preset) {
    for (const PresetCalibration* table : presetCalibrations)
        if (preset == table->preset) return *table;
    return defaultCalibration;
}

} // namespace

// An exact name wins wherever it stands; otherwise "refined-x" takes the "refined" row, and
// anything else row 0, so a table needs at least one row.
const SourceCalibration& calibrationRow(const PresetCalibration& table, const std::string& source) {
    const SourceCalibration* refined = nullptr;
    for (std::size_t i = 0; i < table.sourceCount; ++i) {
        if (source == table.sources[i].source) return table.sources[i];
        if (std::strcmp(table.sources[i].source, "refined") == 0) refined = &table.sources[i];
    }
    if (refined && source.rfind("refined-", 0) == 0) return *refined;
    return table.sources[0];
}

namespace {

double tailOfRow(const PresetCalibration& table, const SourceCalibration& row, double z) {
    const SourceCalibration& other = table.sources[0];
    // A slope of zero or less means no usable tail here: row 0's is tried next, then the
    // table-wide one.
    if (row.tailSlope > 0.0) return std::exp(row.tailIntercept - row.tailSlope * z);
    if (other.tailSlope > 0.0) return std::exp(other.tailIntercept - other.tailSlope * z);
    return std::exp(table.tailIntercept - table.tailSlope * z);
}

} // namespace

double tailOf(const PresetCalibration& table, const std::string& source, double z) {
    return tailOfRow(table, calibrationRow(table, source), z);
}

void assignEvalues(std::vector<Candidate>& candidates, const std::string& preset) {
    const PresetCalibration& table = calibrationOf(preset);
    // More candidates than the calibration runs had give chance more tries.
    std::size_t tested = 0;
    for (const Candidate& candidate : candidates)
        if (!candidate.lowComplexity && candidate.genesWithHits > 0) ++tested;
    // With table.candidates at 50, 100 tested give a factor of 2 and none gives 0.02, since the
    // count is floored at one. Uncounted candidates still get E-values below.
    const double tries = std::max(1.0, double(tested)) / table.candidates;
    for (Candidate& candidate : candidates) {
        const SourceCalibration& row = calibrationRow(table, candidate.source);
        candidate.z = (candidate.statistic - row.mean) / row.sd;
        candidate.evalue = tries * tailOfRow(table, row, candidate.z);
    }
}
