// Candidates from gestrel's result records.
#include <cstdlib>

#include "discover.h"
#include "exportResults.h"

// The result has width columns whatever the words' lengths: a letter past a word's end or a masked
// one adds nothing to its column.
std::vector<Column> columnsFromWords(const std::vector<std::pair<int, std::string>>& words,
                                     int width, const Column& background) {
    std::vector<Column> columns(width);
    for (int j = 0; j < width; ++j) {
        // A column that no word reaches comes out as the background itself. With a background of
        // 0.25 per base and three words reading A, A gets 3.25 / 4 = 0.8125 and the others 0.0625.
        Column counts = background; // one pseudo-count, shared as the background is
        for (const auto& word : words) {
            const int b = j < int(word.second.size()) ? baseCode(word.second[j]) : -1;
            if (b >= 0) counts[b] += 1.0;
        }
        const double total = counts[0] + counts[1] + counts[2] + counts[3];
        for (int b = 0; b < 4; ++b)
            columns[j][b] = counts[b] / total;
    }
    return columns;
}

bool candidatesFromResults(const std::string& resultsText, const Family& family,
                           const std::string& source, const std::string& originPrefix,
                           std::vector<Candidate>& candidates, std::string& problem) {
    ResultsFile results;
    InputError error;
    if (!parseResults(resultsText, results, error)) {
        problem = "line " + std::to_string(error.line) + ": " + error.message;
        return false;
    }
    // No records is a valid outcome, accepted before the species count is compared.
    if (results.records.empty()) return true;
    if (results.speciesCount != family.speciesCount) {
        problem = "results of " + std::to_string(results.speciesCount) + " species";
        return false;
    }
    const Column background = baseComposition(family);
    for (const ResultRecord& record : results.records) {
        Candidate candidate;
        candidate.source = source;
        candidate.origin = originPrefix + " " + record.label;
        for (const ResultGene& gene : record.genes) {
            // Genes are named g00001, g00002, ... in the family's order.
            const long g = std::strtol(gene.name.c_str() + 1, nullptr, 10) - 1;
            // "g00001" gives index 0; a name without digits after its first letter parses as 0,
            // becomes -1 and is refused here.
            if (g < 0 || g >= long(family.seqs.size())) {
                problem = "line " + std::to_string(gene.line) + ": unknown gene " + gene.name;
                return false;
            }
            // Only species 0's word is used, and a gene with "na" there adds no word.
            if (gene.words[0] == "na") continue;
            candidate.words.emplace_back(int(g), gene.words[0]);
        }
        // A record without a single species-0 word makes no candidate, so fewer candidates than
        // records may be added.
        if (candidate.words.empty()) continue;
        candidate.columns = columnsFromWords(candidate.words, record.width, background);
        candidates.push_back(std::move(candidate));
    }
    return true;
}
