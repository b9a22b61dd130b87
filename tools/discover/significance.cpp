// E-values: the conserved-hit statistic standardised for its source and turned into the
// number of motifs as good to expect in a family without a shared motif.
#include <algorithm>
#include <cmath>

#include "calibration.h"
#include "discover.h"

namespace {

const PresetCalibration& calibrationOf(const std::string& preset) {
    for (const PresetCalibration* table : presetCalibrations)
        if (preset == table->preset) return *table;
    return defaultCalibration;
}

} // namespace

const SourceCalibration& calibrationRow(const PresetCalibration& table, const std::string& source) {
    const SourceCalibration* refined = nullptr;
    for (std::size_t i = 0; i < table.sourceCount; ++i) {
        if (source == table.sources[i].source) return table.sources[i];
        if (std::string(table.sources[i].source) == "refined") refined = &table.sources[i];
    }
    if (refined && source.rfind("refined-", 0) == 0) return *refined;
    return table.sources[0];
}

double tailOf(const PresetCalibration& table, const std::string& source, double z) {
    const SourceCalibration& row = calibrationRow(table, source);
    if (row.tailSlope > 0.0) return std::exp(row.tailIntercept - row.tailSlope * z);
    if (table.sources[0].tailSlope > 0.0)
        return std::exp(table.sources[0].tailIntercept - table.sources[0].tailSlope * z);
    return std::exp(table.tailIntercept - table.tailSlope * z);
}

void sourceConstants(const std::string& preset, const std::string& source, double& mean,
                     double& sd) {
    const SourceCalibration& row = calibrationRow(calibrationOf(preset), source);
    mean = row.mean;
    sd = row.sd;
}

double evalueOf(const std::string& preset, const std::string& source, double z) {
    return tailOf(calibrationOf(preset), source, z);
}

void assignEvalues(std::vector<Candidate>& candidates, const std::string& preset) {
    // More candidates than the calibration runs had give chance more tries.
    std::size_t tested = 0;
    for (const Candidate& candidate : candidates)
        if (!candidate.lowComplexity && candidate.genesWithHits > 0) ++tested;
    const double tries = std::max(1.0, double(tested)) / calibrationOf(preset).candidates;
    for (Candidate& candidate : candidates) {
        double mean = 0.0, sd = 1.0;
        sourceConstants(preset, candidate.source, mean, sd);
        candidate.z = (candidate.statistic - mean) / sd;
        candidate.evalue = tries * evalueOf(preset, candidate.source, candidate.z);
    }
}
