// discbench-tree: the branch lengths gestrel-discover would estimate from FASTA files,
// one per species, beside the true ones, so that the estimate can be judged on families
// of known trees. Sequences match by name, cut at the first '|' (simulate.py names them
// GENE|S); a gene missing from a species is left out.
//
//   discbench-tree [--truth L1,L2,...] SPECIES0.fa SPECIES1.fa [...]
//
// Prints the estimated lengths, the pairwise path lengths of the estimate and, with
// --truth, those of the true tree and the relative differences.
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "options.h"
#include "orthologs.h"
#include "treeEstimate.h"

namespace {

constexpr const char* program = "discbench-tree";

std::string geneOf(const std::string& name) { return name.substr(0, name.find('|')); }

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> files;
    std::string truthText;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--truth" && i + 1 < argc)
            truthText = argv[++i];
        else
            files.push_back(argument);
    }
    if (files.size() < 2 || files.size() > 4)
        failArgument(program, "usage: discbench-tree [--truth L1,L2,...] SPECIES0.fa SPECIES1.fa "
                              "[SPECIES2.fa [SPECIES3.fa]]");
    const int speciesCount = int(files.size());
    std::vector<FastaFile> fastas;
    for (const std::string& path : files)
        fastas.push_back(readFasta(program, path, false));
    std::vector<std::unordered_map<std::string, const std::string*>> byGene(files.size());
    for (std::size_t s = 0; s < files.size(); ++s)
        for (const FastaRecord& record : fastas[s].records)
            byGene[s][geneOf(record.name)] = &record.sequence;
    Family family;
    family.speciesCount = speciesCount;
    for (const FastaRecord& record : fastas[0].records) {
        std::vector<std::string> seqs;
        for (std::size_t s = 0; s < files.size(); ++s) {
            const auto found = byGene[s].find(geneOf(record.name));
            if (found == byGene[s].end()) break;
            seqs.push_back(*found->second);
        }
        if (seqs.size() != files.size()) continue;
        family.geneNames.push_back(record.name);
        family.seqs.push_back(seqs);
    }
    const TreeEstimate estimate = estimateTree(family, baseComposition(family), 4);
    if (!estimate.ok) failArgument(program, "no estimate: %s", estimate.problem.c_str());
    std::printf("estimated\t%s\n", branchLengthsText(estimate.branchLengths).c_str());
    const std::vector<double> paths = pathLengths(estimate.branchLengths, speciesCount);
    std::printf("paths\t%s\n", branchLengthsText(paths).c_str());
    if (!truthText.empty()) {
        OptionValue option{"truth", truthText};
        const std::vector<double> truth = branchLengthsOption(program, option, speciesCount);
        const std::vector<double> truePaths = pathLengths(truth, speciesCount);
        std::printf("true_paths\t%s\n", branchLengthsText(truePaths).c_str());
        std::string differences;
        for (std::size_t p = 0; p < paths.size(); ++p) {
            char number[32];
            std::snprintf(number, sizeof number, "%s%+.3f", p ? "," : "",
                          (paths[p] - truePaths[p]) / truePaths[p]);
            differences += number;
        }
        std::printf("relative\t%s\n", differences.c_str());
    }
    return 0;
}
