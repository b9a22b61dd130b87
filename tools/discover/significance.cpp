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

void sourceConstants(const std::string& preset, const std::string& source, double& mean,
                     double& sd) {
    const PresetCalibration& table = calibrationOf(preset);
    mean = table.sources[0].mean;
    sd = table.sources[0].sd;
    for (std::size_t i = 0; i < table.sourceCount; ++i)
        if (source == table.sources[i].source) {
            mean = table.sources[i].mean;
            sd = table.sources[i].sd;
        }
}

double evalueOf(const std::string& preset, double z) {
    const PresetCalibration& table = calibrationOf(preset);
    return std::exp(table.tailIntercept - table.tailSlope * z);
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
        candidate.evalue = tries * evalueOf(preset, candidate.z);
    }
}
