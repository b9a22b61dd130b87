// gestrel-export: turns a gestrel results file into files other tools read (MEME,
// JASPAR, BED, TSV, SVG logos) and one HTML page to look at.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "driver/version.h"
#include "exportFormats.h"
#include "exportResults.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* program = "gestrel-export";
// Marks a folder as this program's output, so that a later export may replace it.
constexpr const char* markerName = ".gestrel-export";

void printUsage() {
    std::printf(
        "Usage: gestrel-export RESULTS [OUTDIR] [--params PARAMFILE] [--sequences SEQFILE]\n"
        "\n"
        "Reads a gestrel results file (the final ..._MotifFound.txt or the per-seed\n"
        "..._Temp.txt) and writes into OUTDIR, for every record and species:\n"
        "  motifs.meme          MEME minimal motif format, version 4: one motif per record\n"
        "                       and species (id motifN_sS), the instance frequencies with\n"
        "                       nsites the number of instances\n"
        "  motifN_sS.jaspar     JASPAR count matrix of the instances\n"
        "  motifN_sS.svg        sequence logo, information content in bits\n"
        "  sites.tsv            record, consensus, gene, species, start, end, strand, word;\n"
        "                       start and end are 1-based, inclusive, on the given strand\n"
        "  sites.bed            BED6: reference GENE|SPECIES (e.g. g000|0), 0-based\n"
        "                       half-open start and end, name motifN_CONSENSUS, score 1000\n"
        "                       times the share of species carrying the motif in that gene,\n"
        "                       strand\n"
        "  sequences.fa         with --sequences: the sequences under the BED reference names\n"
        "  report.html          one self-contained page of the motifs by score, their logos\n"
        "                       and instances\n"
        "\n"
        "  OUTDIR               default: RESULTS without its .txt, followed by _export, in\n"
        "                       RESULTS's folder. An existing OUTDIR is replaced only when it\n"
        "                       is empty or an earlier export; the new folder is written\n"
        "                       beside it first, so a failed export leaves nothing behind.\n"
        "  --params PARAMFILE   the run's parameter file: its root background (the first four\n"
        "                       numbers, scaled to sum to 1) becomes the MEME background;\n"
        "                       without it the background is uniform\n"
        "  --sequences SEQFILE  the run's sequence file, checked against the results. A\n"
        "                       reverse-strand position counts windows from the sequence's\n"
        "                       end, so without this file reverse-strand sites have start and\n"
        "                       end na in sites.tsv and are left out of sites.bed\n"
        "  --help               this text\n"
        "  --version            the version\n"
        "\n"
        "A results file that cannot be read as records gets one line on standard error\n"
        "naming its line and record, and exit status 1.\n");
}

[[noreturn]] void failPlain(const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", program, message.c_str());
    std::exit(1);
}

[[noreturn]] void failInput(const std::string& name, const InputError& error) {
    if (error.line > 0) failPlain(name + ":" + std::to_string(error.line) + ": " + error.message);
    failPlain(name + ": " + error.message);
}

std::string readWholeFile(const std::string& path) {
    std::error_code status;
    if (fs::is_directory(path, status)) failPlain("cannot read " + path + ": it is a folder");
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) failPlain("cannot read " + path + ": " + std::strerror(errno));
    std::string text;
    char buffer[65536];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        text.append(buffer, got);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) failPlain("cannot read " + path);
    return text;
}

struct Arguments {
    std::string results;
    std::string outDir;
    std::string parameters;
    std::string sequences;
};

Arguments parseArguments(int argc, char** argv) {
    Arguments arguments;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--help" || word == "-h") {
            printUsage();
            std::exit(0);
        }
        if (word == "--version") {
            std::printf("%s %s\n", program, gestrelVersion);
            std::exit(0);
        }
        std::string* value = nullptr;
        std::string name;
        for (const char* option : {"--params", "--sequences"}) {
            const std::string prefix = std::string(option) + "=";
            if (word == option || word.compare(0, prefix.size(), prefix) == 0) {
                name = option;
                value = name == "--params" ? &arguments.parameters : &arguments.sequences;
            }
        }
        if (value != nullptr) {
            if (word == name) {
                if (i + 1 >= argc) failPlain(name + " needs a file name");
                *value = argv[++i];
            } else {
                *value = word.substr(name.size() + 1);
            }
            if (value->empty()) failPlain(name + " needs a file name");
        } else if (word.size() > 1 && word[0] == '-') {
            failPlain("unknown option " + word + " (see --help)");
        } else {
            positional.push_back(word);
        }
    }
    if (positional.empty() || positional.size() > 2) {
        std::fprintf(stderr, "Usage: gestrel-export RESULTS [OUTDIR] [--params PARAMFILE] "
                             "[--sequences SEQFILE]\n");
        std::exit(1);
    }
    arguments.results = positional[0];
    if (positional.size() == 2) {
        arguments.outDir = positional[1];
    } else {
        fs::path results(arguments.results);
        std::string stem = results.filename().string();
        if (stem.size() > 4 && stem.compare(stem.size() - 4, 4, ".txt") == 0)
            stem.resize(stem.size() - 4);
        arguments.outDir = (results.parent_path() / (stem + "_export")).string();
    }
    while (arguments.outDir.size() > 1 && arguments.outDir.back() == '/')
        arguments.outDir.pop_back();
    return arguments;
}

bool writeFile(const fs::path& path, const std::string& text) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    return std::fclose(file) == 0 && written;
}

// Moves the finished folder to OUTDIR. An earlier export there is swapped out and then
// removed, so OUTDIR always holds one complete export.
void putInPlace(const fs::path& finished, const fs::path& outDir) {
    std::error_code status;
    if (!fs::exists(outDir, status)) {
        if (std::rename(finished.c_str(), outDir.c_str()) != 0) {
            const std::string reason = std::strerror(errno);
            fs::remove_all(finished, status);
            failPlain("cannot create " + outDir.string() + ": " + reason);
        }
        return;
    }
    const bool replaceable =
        fs::is_directory(outDir, status) &&
        (fs::is_empty(outDir, status) || fs::exists(outDir / markerName, status));
    if (!replaceable) {
        fs::remove_all(finished, status);
        failPlain(outDir.string() +
                  " exists and is not an earlier export; remove it or name another folder");
    }
    const fs::path old = finished.string() + ".old";
    if (std::rename(outDir.c_str(), old.c_str()) != 0 ||
        std::rename(finished.c_str(), outDir.c_str()) != 0) {
        const std::string reason = std::strerror(errno);
        if (!fs::exists(outDir, status)) std::rename(old.c_str(), outDir.c_str());
        fs::remove_all(finished, status);
        failPlain("cannot replace " + outDir.string() + ": " + reason);
    }
    fs::remove_all(old, status);
}

} // namespace

int main(int argc, char** argv) {
    const Arguments arguments = parseArguments(argc, argv);

    ResultsFile results;
    InputError error;
    if (!parseResults(readWholeFile(arguments.results), results, error))
        failInput(arguments.results, error);

    ExportSources sources;
    sources.resultsName = arguments.results;
    if (!arguments.parameters.empty()) {
        if (!parseRootBackground(readWholeFile(arguments.parameters), results.speciesCount,
                                 sources.background, error))
            failInput(arguments.parameters, error);
        sources.parametersName = arguments.parameters;
    }
    std::vector<SequenceGene> sequenceGenes;
    const std::vector<SequenceGene>* sequences = nullptr;
    if (!arguments.sequences.empty()) {
        // Without a record there is no species count to read the genes by, and no site.
        if (results.speciesCount > 0) {
            if (!parseSequences(readWholeFile(arguments.sequences), results.speciesCount,
                                sequenceGenes, error))
                failInput(arguments.sequences, error);
            if (!matchSequences(results, sequenceGenes, error))
                failInput(arguments.results,
                          {error.line, error.message + " (with " + arguments.sequences + ")"});
            sequences = &sequenceGenes;
        }
        sources.sequencesName = arguments.sequences;
    }

    std::vector<std::pair<std::string, std::string>> files;
    files.emplace_back("motifs.meme", memeText(results, sources.background));
    for (const ResultRecord& record : results.records)
        for (int s = 0; s < results.speciesCount; ++s) {
            files.emplace_back(motifName(record, s) + ".jaspar", jasparText(record, s));
            files.emplace_back(motifName(record, s) + ".svg",
                               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" +
                                   logoSvg(countInstances(record, s), record.label + ", species " +
                                                                          std::to_string(s) + ": " +
                                                                          record.consensus[s]));
        }
    files.emplace_back("sites.tsv", sitesTsv(results, sequences));
    files.emplace_back("sites.bed", sitesBed(results, sequences));
    if (sequences != nullptr) files.emplace_back("sequences.fa", sequencesFasta(*sequences));
    files.emplace_back("report.html", reportHtml(results, sequences, sources));
    files.emplace_back(markerName, std::string("Written by gestrel-export ") + gestrelVersion +
                                       " from " + arguments.results + "\n");

    // Everything goes into a new folder beside OUTDIR first.
    const fs::path outDir(arguments.outDir);
    fs::path parent = outDir.parent_path();
    if (parent.empty()) parent = ".";
    std::error_code status;
    if (!fs::is_directory(parent, status))
        failPlain("cannot create " + outDir.string() + ": the folder " + parent.string() +
                  " does not exist");
    std::string pattern = (parent / ("." + outDir.filename().string() + ".partialXXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr)
        failPlain("cannot create a folder in " + parent.string() + ": " + std::strerror(errno));
    const fs::path partial(pattern);
    chmod(
        partial.c_str(), 0777 & ~[] {
            const mode_t mask = umask(0);
            umask(mask);
            return mask;
        }());
    for (const auto& [name, text] : files)
        if (!writeFile(partial / name, text)) {
            const std::string reason = std::strerror(errno);
            fs::remove_all(partial, status);
            failPlain("cannot write " + (outDir / name).string() + ": " + reason);
        }
    putInPlace(partial, outDir);

    std::printf("%zu record%s, %zu motif%s written to %s\n", results.records.size(),
                results.records.size() == 1 ? "" : "s",
                results.records.size() * std::size_t(results.speciesCount),
                results.records.size() * results.speciesCount == 1 ? "" : "s",
                outDir.string().c_str());
    return 0;
}
