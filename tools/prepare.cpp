// gestrel-prepare: turns one FASTA file per species into a folder gestrel runs in as it
// is: the sequence file, the control file and a copy of the parameter file. Orthologs are
// matched by sequence name or through a mapping file; genes that cannot be used are left
// out and reported, anything wrong with the input ends the program with one line.

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "driver/version.h"
#include "options.h"
#include "orthologs.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* program = "gestrel-prepare";
constexpr std::size_t longestName = 19; // gestrel keeps 20 header characters, marker included

constexpr const char* sequenceFileName = "sequences.txt";
constexpr const char* controlFileName = "control.txt";
constexpr const char* namesFileName = "names.txt";

// A name from the input shown in a message: at most 100 bytes of it.
std::string shownName(const std::string& name) {
    return name.size() <= 100 ? name : name.substr(0, 100) + "...";
}

void printUsage() {
    std::printf(
        "Usage: gestrel-prepare --out DIR --params FILE [options] SPECIES0.fa SPECIES1.fa "
        "[...]\n"
        "\n"
        "Writes a folder that gestrel runs in as it is (cd DIR && gestrel control.txt):\n"
        "sequences.txt, control.txt, a copy of the parameter file and names.txt (each gene's\n"
        "name in sequences.txt and its sequence name in every species file, after a line\n"
        "#species naming the species by their files).\n"
        "\n"
        "Give 2 to 4 FASTA files, one per species, in the order of the tree's leaves, the\n"
        "reference species first; gzip-compressed files (.gz) are read as they are. A gene\n"
        "is a species-0 sequence; its orthologs are the\n"
        "sequences of the same name (the first word of the header) in the other files, or\n"
        "those the --map file names. Genes missing in any species, with an empty sequence\n"
        "or with one longer than gestrel's 100000 bases are left out, one line each on\n"
        "standard error, followed by a line \"kept N of M genes\".\n"
        "\n"
        "  --out DIR                 folder to write; it must not exist or be empty, and must\n"
        "                            not be the current folder or a symbolic link\n"
        "  --params FILE             parameter file, 4n + 32(n-1) numbers from 0 to 1 for\n"
        "                            n = 2C-1 tree nodes and C species (76, 148 or 220), for\n"
        "                            example from gestrel-params; copied into DIR under its\n"
        "                            own name (- reads standard input, copied as params.txt)\n"
        "  --map FILE                one line per gene naming its sequence in each species,\n"
        "                            whitespace-separated, species in the order of the files;\n"
        "                            lines starting with # are ignored. Without it,\n"
        "                            sequences are matched by name\n"
        "  --min-width N             control row 6, smallest motif width, 5 or 6 (default 5)\n"
        "  --max-width N             control row 7, largest motif width, 6 to 20 (default 12);\n"
        "                            gestrel's seeds are hexamers, so its widths start at 6\n"
        "  --runs N                  control row 8, seeds refined and reported (default 10)\n"
        "  --sweeps N                control row 9, sweeps per refined seed (default 100)\n"
        "  --background-from-sequences 0|1\n"
        "                            control row 10: 1 estimates the background from the\n"
        "                            sequences, 0 takes it from the parameter file (default 1,\n"
        "                            which found planted motifs better in the discovery\n"
        "                            benchmark)\n"
        "  --uppercase               upper-case the sequences; by default lower-case letters\n"
        "                            stay, and gestrel treats them as masked\n"
        "  --trim-to N               cut every sequence longer than N bases (1 to 100000) to\n"
        "                            its last N bases, the ones next to the gene: upstream\n"
        "                            regions are taken to run towards the gene and end at it\n"
        "  --trim-from-start         with --trim-to, keep the first N bases instead, for\n"
        "                            files whose sequences start at the gene\n"
        "  --rename                  name the genes g00001, g00002, ... in file order instead\n"
        "                            of by their species-0 names\n"
        "  --strip-gaps              remove the gaps '-' and '.' of aligned FASTA files\n"
        "  --help                    this text\n"
        "  --version                 the version\n"
        "\n"
        "Gene names are the species-0 sequence names (the map's first column). gestrel keeps\n"
        "19 characters of a name: longer names are shortened to their first 19 characters\n"
        "when the shortened names stay distinct, otherwise the program stops and --rename\n"
        "is needed (a name is never cut inside a UTF-8 character). Sequences may hold letters\n"
        "only (blanks within a line are skipped); any other character stops the program,\n"
        "naming the file and the line.\n"
        "\n"
        "Exit status 0 when at least one gene was written, 1 otherwise and on every error,\n"
        "in which case DIR is not created.\n");
}

struct Settings {
    std::string out;
    std::string params;
    std::string map;
    std::vector<std::string> files; // one per species, species 0 first
    long long minWidth = 5;
    long long maxWidth = 12;
    long long runs = 10;
    long long sweeps = 100;
    long long backgroundFromSequences = 1;
    bool uppercase = false;
    long long trimTo = 0; // 0: no trimming
    bool trimFromStart = false;
    bool rename = false;
    bool stripGaps = false;
};

Settings readSettings(int argc, char** argv) {
    const CommandLine line =
        readCommandLine(argc, argv, program, gestrelVersion, printUsage,
                        {"out", "params", "map", "min-width", "max-width", "runs", "sweeps",
                         "background-from-sequences", "trim-to"},
                        {"uppercase", "trim-from-start", "rename", "strip-gaps"});
    Settings settings;
    settings.files = line.files;
    bool trimFromStartGiven = false;
    for (const OptionValue& option : line.options) {
        if (option.name == "uppercase") settings.uppercase = true;
        if (option.name == "trim-from-start") trimFromStartGiven = true;
        if (option.name == "rename") settings.rename = true;
        if (option.name == "strip-gaps") settings.stripGaps = true;
        const std::string& name = option.name;
        if (name == "out") settings.out = option.value;
        if (name == "params") settings.params = option.value;
        if (name == "map") settings.map = option.value;
        if (name == "min-width") settings.minWidth = integerInRange(program, option, 5, 6);
        if (name == "max-width") {
            // gestrel accepts a row 7 of 5, but its seeds are hexamers and fix the width
            // at 6 at the least, so a 5 would only mislead.
            const long long width = integerOption(program, option);
            if (width < 6 || width > 20)
                failArgument(program,
                             "--max-width must be from 6 to 20 (got %lld): gestrel's motif "
                             "widths start at 6 in practice, since its seeds are hexamers (a "
                             "row 7 of 5 still gives width-6 motifs)",
                             width);
            settings.maxWidth = width;
        }
        if (name == "runs") settings.runs = integerInRange(program, option, 1, INT_MAX);
        if (name == "sweeps") settings.sweeps = integerInRange(program, option, 1, INT_MAX);
        if (name == "background-from-sequences")
            settings.backgroundFromSequences = integerInRange(program, option, 0, 1);
        if (name == "trim-to")
            settings.trimTo = integerInRange(program, option, 1, (long long)longestSequence);
    }
    if (settings.out.empty()) failArgument(program, "missing --out (see --help)");
    if (settings.params.empty()) failArgument(program, "missing --params (see --help)");
    if (settings.files.size() < 2 || settings.files.size() > 4)
        failArgument(program, "give 2 to 4 FASTA files, one per species (got %zu)",
                     settings.files.size());
    if (trimFromStartGiven && settings.trimTo == 0)
        failArgument(program, "--trim-from-start needs --trim-to");
    // Standard input can be read once: by one file only.
    std::size_t fromStandardInput = settings.params == "-" ? 1 : 0;
    for (const std::string& file : settings.files)
        fromStandardInput += file == "-" ? 1 : 0;
    if (fromStandardInput > 1)
        failArgument(program, "standard input (-) can be only one of the files: give the "
                              "others by name");
    settings.trimFromStart = trimFromStartGiven;
    return settings;
}

// The copy keeps the parameter file's name, which gestrel puts into its output names; it
// must be one control-file token and must not collide with the files written beside it.
std::string parameterCopyName(const std::string& path) {
    // A parameter file read from standard input gets a name of its own.
    const std::string name =
        path == "-" ? std::string("params.txt") : fs::path(path).filename().string();
    for (char c : name)
        if (std::isspace(static_cast<unsigned char>(c)))
            failArgument(program,
                         "the parameter file name '%s' holds a blank; gestrel's control "
                         "file cannot name it",
                         name.c_str());
    if (name == sequenceFileName || name == controlFileName || name == namesFileName)
        failArgument(program,
                     "the parameter file must not be called %s: gestrel-prepare writes a "
                     "file of that name",
                     name.c_str());
    return name;
}

// The folder to write, without a trailing separator, so that its name and parent are known.
fs::path targetFolder(const std::string& out) {
    fs::path folder = fs::absolute(fs::path(out)).lexically_normal();
    if (folder.filename().empty()) folder = folder.parent_path();
    std::error_code error;
    // The folder is put in place by renaming a new one onto it; the current folder, one
    // holding it, or a link (whose target would be replaced by a folder of the link's
    // name) must never be that target.
    const fs::path unslashed =
        out.size() > 1 && out.back() == '/' ? fs::path(out).parent_path() : fs::path(out);
    if (fs::is_symlink(unslashed, error) || fs::is_symlink(folder, error))
        failArgument(program, "--out %s is a symbolic link; give the folder itself or a new one",
                     out.c_str());
    const fs::path current = fs::current_path(error);
    const fs::path relative = fs::path(out).lexically_normal();
    if (relative == "." || relative == "./" || relative == ".." || relative == "../" ||
        folder == folder.root_path())
        failArgument(program, "--out %s: give a new folder, not the current one or above it",
                     out.c_str());
    if (!current.empty()) {
        const fs::path inside = current.lexically_relative(folder);
        if (!inside.empty() && *inside.begin() != "..")
            failArgument(program, "--out %s is the current folder or holds it; give a new folder",
                         out.c_str());
        if (fs::exists(folder, error) && fs::equivalent(folder, current, error))
            failArgument(program, "--out %s is the current folder; give a new folder", out.c_str());
    }
    if (fs::exists(folder, error)) {
        if (!fs::is_directory(folder, error))
            failArgument(program, "--out %s exists and is not a folder", out.c_str());
        if (!fs::is_empty(folder, error))
            failArgument(program,
                         "--out %s exists and is not empty; remove it or choose another "
                         "folder",
                         out.c_str());
    }
    return folder;
}

bool writeText(const fs::path& path, const std::string& text) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    return std::fclose(file) == 0 && written;
}

std::string sequenceFileText(const std::vector<Gene>& genes) {
    std::string text;
    for (const Gene& gene : genes) {
        text += '>';
        text += gene.name;
        text += '\n';
        for (std::size_t s = 0; s < gene.sequences.size(); ++s) {
            text += keptSequence(gene, s);
            text += '\n';
        }
    }
    text += "$$$\n";
    return text;
}

std::string controlFileText(const Settings& settings, const std::string& parameterName,
                            std::size_t geneCount) {
    std::string text = "./\n";
    text += std::string(sequenceFileName) + "\n";
    text += parameterName + "\n";
    for (long long row :
         {(long long)geneCount, (long long)settings.files.size(), settings.minWidth,
          settings.maxWidth, settings.runs, settings.sweeps, settings.backgroundFromSequences})
        text += std::to_string(row) + "\n";
    return text;
}

// Everything is written into a hidden folder beside the target and renamed at the end,
// so that a failure never leaves a half-written folder behind.
void writeFolder(const fs::path& folder, const Settings& settings, const std::string& parameterName,
                 const std::string& parameters, const std::vector<Gene>& genes) {
    const fs::path parent = folder.parent_path();
    std::error_code error;
    fs::create_directories(parent, error);
    if (error)
        failArgument(program, "cannot create folder %s: %s", parent.c_str(),
                     error.message().c_str());
    // A fresh name of its own: nothing already there is ever removed or written into.
    std::string pattern = (parent / ("." + folder.filename().string() + ".partialXXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr)
        failArgument(program, "cannot create a folder in %s: %s", parent.c_str(),
                     std::strerror(errno));
    const fs::path temporary(pattern);
    // mkdtemp makes the folder for its owner only; the finished one is as any other.
    const mode_t mask = umask(0);
    umask(mask);
    chmod(temporary.c_str(), 0777 & ~mask);

    std::string problem;
    if (!writeText(temporary / sequenceFileName, sequenceFileText(genes)))
        problem = "cannot write " + (folder / sequenceFileName).string();
    else if (!writeText(temporary / controlFileName,
                        controlFileText(settings, parameterName, genes.size())))
        problem = "cannot write " + (folder / controlFileName).string();
    else if (!writeText(temporary / namesFileName, namesFileText(genes, settings.files)))
        problem = "cannot write " + (folder / namesFileName).string();
    else if (!writeText(temporary / parameterName, parameters))
        problem = "cannot write " + (folder / parameterName).string();
    if (!problem.empty()) problem += std::string(": ") + std::strerror(errno);
    // rename replaces an empty folder in one step and fails on any other, so a folder
    // that filled up meanwhile is left as it is.
    if (problem.empty() && std::rename(temporary.c_str(), folder.c_str()) != 0)
        problem = "cannot create " + folder.string() + ": " +
                  (errno == ENOTEMPTY || errno == EEXIST ? std::string("it is no longer empty")
                                                         : std::string(std::strerror(errno)));
    if (!problem.empty()) {
        fs::remove_all(temporary, error);
        failArgument(program, "%s", problem.c_str());
    }
}

} // namespace

int main(int argc, char** argv) {
    // Over a file-size limit a write then fails like one to a full disk, and the
    // half-written folder is removed, instead of the signal ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
    Settings settings = readSettings(argc, argv);
    const std::size_t speciesCount = settings.files.size();
    const fs::path folder = targetFolder(settings.out);
    const std::string parameterName = parameterCopyName(settings.params);
    // Read once and written from memory, so that a pipe works and the copy is the file
    // that was checked.
    const std::string parameters = readParameterFile(program, settings.params, speciesCount);

    std::vector<FastaFile> fastas;
    for (const std::string& path : settings.files)
        fastas.push_back(readFasta(program, path, settings.uppercase, settings.stripGaps));

    std::vector<std::vector<std::string>> map;
    if (!settings.map.empty()) map = readMap(program, settings.map, speciesCount);
    const std::vector<std::vector<std::string>> wanted =
        namesToMatch(fastas, settings.map.empty() ? nullptr : &map);

    std::size_t trimmedCount = 0;
    std::vector<Gene> kept =
        matchGenes(program, fastas, wanted, settings.trimTo, settings.trimFromStart, trimmedCount);

    // Names as gestrel will report them, distinct from one another.
    std::size_t shortenedCount = 0;
    std::unordered_map<std::string, std::size_t> owner;
    for (std::size_t g = 0; g < kept.size(); ++g) {
        Gene& gene = kept[g];
        if (settings.rename) {
            char number[32];
            std::snprintf(number, sizeof number, "g%05zu", g + 1);
            gene.name = number;
        } else if (gene.name.size() > longestName) {
            // gestrel counts bytes; the cut goes before a UTF-8 character that would not fit
            // whole.
            std::size_t cut = longestName;
            while (cut > 0 && (static_cast<unsigned char>(gene.name[cut]) & 0xC0) == 0x80)
                --cut;
            gene.name.resize(cut);
            ++shortenedCount;
        }
        const auto clash = owner.find(gene.name);
        if (clash != owner.end())
            failArgument(program,
                         "genes %s and %s would both be called %s (gestrel keeps %zu characters "
                         "of a name); use --rename to number the genes",
                         shownName(kept[clash->second].sourceNames[0]).c_str(),
                         shownName(gene.sourceNames[0]).c_str(), gene.name.c_str(), longestName);
        owner.emplace(gene.name, g);
    }

    if (trimmedCount > 0)
        std::fprintf(stderr, "%s: trimmed %zu sequences to their %s %lld bases\n", program,
                     trimmedCount, settings.trimFromStart ? "first" : "last", settings.trimTo);
    if (shortenedCount > 0)
        std::fprintf(stderr,
                     "%s: shortened %zu names to %zu characters (names.txt lists the "
                     "originals)\n",
                     program, shortenedCount, longestName);
    std::fprintf(stderr, "%s: kept %zu of %zu genes\n", program, kept.size(), wanted.size());
    if (kept.empty())
        failArgument(program, "no gene left to write; %s not created", settings.out.c_str());

    writeFolder(folder, settings, parameterName, parameters, kept);
    return 0;
}
