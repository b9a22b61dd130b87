// gestrel-export's reader of results files (final or per-seed): parseResults on the
// fuzzer's bytes, then the instance counts every output is made from.
#include <cmath>
#include <cstdint>
#include <string>

#include "exportResults.h"
#include "harness.h"

// An input ends in one of two ways: a refusal, judged by its InputError alone, or a parsed file,
// checked record by record and then through countInstances.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    ResultsFile results;
    InputError error;
    if (!parseResults(text, results, error)) {
        require(!error.message.empty(), "a refusal without a message");
        require(error.message.find('\n') == std::string::npos, "a message of more than one line");
        require(error.message.size() <= 300, "a message that echoes too much of its input");
        require(error.line >= 0, "a negative line");
        return 0;
    }
    // A file without records is accepted, and the read of records[0] below needs at least one.
    if (results.records.empty()) return 0;
    const int c = results.speciesCount;
    require(c >= 2 && c <= 4, "species count");
    const std::size_t geneCount = results.records[0].genes.size();
    for (const ResultRecord& record : results.records) {
        require(record.width >= 1 && record.width <= 23, "width");
        require(record.consensus.size() == std::size_t(c), "consensus words");
        // One value per position, species and base: width 8 with 3 species needs 8 * 3 * 4 = 96.
        require(record.profile.size() == std::size_t(record.width) * c * 4, "profile size");
        require(record.genes.size() == geneCount, "gene count differs between records");
        for (const ResultGene& gene : record.genes)
            require(gene.words.size() == std::size_t(c) && gene.positions.size() == std::size_t(c),
                    "a gene line without a word and a position per species");
        for (int s = 0; s < c; ++s) {
            const InstanceCounts counts = countInstances(record, s);
            // For one species a gene may add at most one site, and a record may have none at all.
            require(counts.sites >= 0 && std::size_t(counts.sites) <= geneCount, "site count");
            require(counts.counts.size() == std::size_t(record.width), "count positions");
            for (const auto& frequencies : counts.freq) {
                const double sum =
                    frequencies[0] + frequencies[1] + frequencies[2] + frequencies[3];
                // The tolerance covers rounding in the four divisions and additions. A NaN fails
                // as well, since its comparison is false, so a 0/0 from a record without sites
                // would be caught here.
                require(std::fabs(sum - 1.0) < 1e-9, "frequencies that do not sum to 1");
            }
        }
    }
    return 0;
}
