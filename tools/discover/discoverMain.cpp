// gestrel-discover: motifs shared by the promoters of orthologous genes, from one FASTA
// file per species to a folder of ranked motifs with E-values, in one command.
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "discover.h"
#include "driver/version.h"
#include "options.h"
#include "orthologs.h"

namespace {

// Turns the command line into one checked DiscoverSettings and hands it to runDiscovery, whose
// status becomes the exit status. The options are first collected in a loop, then checked against
// each other, because they may come in any order and some checks need the number of FASTA files.
// Later stages rely on these checks, so a bad setting has to be stopped here. main then adds what
// the options don't hold: the program's own path, used to find programs beside it, and the command
// line quoted for a shell.
constexpr const char* program = "gestrel-discover";
// Every round after the first repeats all the preset's runs on a masked copy of the input, so the
// time grows about in step with this number. It is an int to match the %d of the message below.
constexpr int mostRounds = 10;

// Passed to readCommandLine as a callback. The text repeats limits that the code holds elsewhere,
// such as 2 to 4 files (readSettings) and at least 3 genes (fewestGenes in discovery.cpp), so they
// have to be changed together.
void printUsage() {
    // The text is itself the printf format, so a per cent sign added to it must be written twice.
    std::printf(
        "Usage: gestrel-discover --out DIR [--params FILE | --branch-lengths L1,L2,...]\n"
        "                        [--map FILE] [--known NAME|FILE]... [--preset "
        "quick|default|thorough]\n"
        "                        [--threads N] [--rounds N]\n"
        "                        SPECIES0.fa SPECIES1.fa [SPECIES2.fa [SPECIES3.fa]]\n"
        "\n"
        "Finds motifs shared by the upstream regions of orthologous genes and writes them,\n"
        "ranked by E-value (the number of motifs at least this good to expect in data\n"
        "without a shared motif), into DIR:\n"
        "  report.html    one page: what was found (the motifs at E <= 0.05) first, then\n"
        "                 the ranked motifs, logos, where the sites lie, which genes and\n"
        "                 species carry them, how each was found, what to do next\n"
        "  summary.tsv    one row per motif: rank, motif, consensus, width, sites, genes,\n"
        "                 evalue, best_match, best_match_evalue, origin, source, statistic,\n"
        "                 members, known_matches (the three closest known motifs, E <= 10)\n"
        "  sites.tsv      one row per site: motif, gene, species, sequence, start, end,\n"
        "                 strand, word, score; start and end 1-based, inclusive, on the\n"
        "                 forward strand of the sequence as given in its FASTA file\n"
        "  sites.bed      the same sites, one track per species, sorted\n"
        "  motifs.meme    the motifs in rank order with their E-values, each matrix the\n"
        "                 sites of sites.tsv counted plus a pseudocount of 1 per column\n"
        "  motifs/        motifN.jaspar, each motif's counts of those sites; motifN.svg,\n"
        "                 motifN_rc.svg, its logos\n"
        "  candidates.tsv every candidate scored, and the motif it was merged into\n"
        "  runs/          every gestrel run (cd runs/NAME && gestrel control.txt repeats it;\n"
        "                 gestrel-export on its results names the genes) and glam2's\n"
        "  log.txt        what was run and what it printed\n"
        "\n"
        "Give 2 to 4 FASTA files, one per species, in the order of the tree's leaves, the\n"
        "reference species first; orthologs are matched by sequence name or --map, with the\n"
        "checks of gestrel-prepare. At least 3 genes must be left.\n"
        "\n"
        "  --out DIR              folder to write; it must not exist or be empty, must not\n"
        "                         be the current folder or a symbolic link, and its parent\n"
        "                         must exist. It is written as DIR.partial, locked against a\n"
        "                         second run, and renamed when complete\n"
        "  --params FILE          gestrel parameter file of the tree (76, 148 or 220 numbers)\n"
        "  --branch-lengths L,... instead of --params: 2C-2 branch lengths as for\n"
        "                         gestrel-params; the background comes from the sequences and\n"
        "                         the runs try more than one motif scale\n"
        "                         Without either, the branch lengths are estimated from the\n"
        "                         sequences (pairwise alignments, corrected for multiple\n"
        "                         hits); with either, a branch more than 2x off the\n"
        "                         estimate is warned of\n"
        "  --map FILE             one line per gene naming its sequence in each species\n"
        "  --background-genes FILE  promoters of other genes of the same species, one FASTA\n"
        "                         file per species in the order of the input's (give the\n"
        "                         option once per species): candidates are scored against\n"
        "                         them instead of model sequence, so motifs common to all\n"
        "                         promoters are not called; genes of the input are left out\n"
        "  --known NAME|FILE      known motifs to match each motif against (its three best\n"
        "                         matches): a MEME, JASPAR or TRANSFAC file, or a collection\n"
        "                         bundled with gestrel-compare (yeast, jaspar-insects,\n"
        "                         jaspar-vertebrates); may be given more than once\n"
        "  --preset NAME          quick, default or thorough (more runs, seeds and sweeps)\n"
        "  --threads N            cores to use: programs run side by side, and cores left\n"
        "                         over go to the gestrel runs (default: every core this\n"
        "                         process may run on)\n"
        "  --rounds N             search N times, each time with the sites of the best\n"
        "                         motif not yet masked turned into N, for motifs the first\n"
        "                         one overshadows (default 1; each round takes about as\n"
        "                         long as the first)\n"
        "  --gestrel PROGRAM      the gestrel program to run (default: the one beside this\n"
        "                         program, else gestrel on PATH)\n"
        "  --trim-to N            keep the last N bases of longer sequences (the first N\n"
        "                         with --trim-from-start); sites are still given in the\n"
        "                         FASTA files' own coordinates\n"
        "  --trim-from-start      with --trim-to, for sequences that start at the gene\n"
        "  --uppercase            upper-case the sequences; by default lower-case letters\n"
        "                         are masked\n"
        "  --strip-gaps           remove the gaps '-' and '.' of aligned FASTA files\n"
        "  --peer-time-limit S    seconds each glam2 run may take before it is stopped and\n"
        "                         its candidates left out (default 3600)\n"
        "  --help                 this text\n"
        "  --version              the version\n"
        "\n"
        "Needs the gestrel program beside this one or on PATH; glam2, when installed, adds\n"
        "its alignments as further candidates. Exit status 0 when DIR was written, 1 on\n"
        "any error (a failed run's folder is kept in DIR.partial).\n");
}

// Collects the options first and checks how they fit together afterwards. The code after each
// failArgument call takes the tested condition as met, for example when it narrows a number to
// int.
DiscoverSettings readSettings(int argc, char** argv) {
    // The first list names the options whose value is read below, the second those that only
    // switch something on. A new option needs an entry here and a line in the loop: the loop
    // passes over a name it doesn't know without a message.
    const CommandLine line =
        readCommandLine(argc, argv, program, gestrelVersion, printUsage,
                        {"out", "params", "branch-lengths", "map", "preset", "threads", "rounds",
                         "trim-to", "known", "gestrel", "background-genes", "peer-time-limit"},
                        {"trim-from-start", "uppercase", "strip-gaps"}, " (see --help)");
    DiscoverSettings settings;
    // Kept as text until the number of species has been checked, since that decides how many
    // lengths are expected.
    std::string branchLengthsText;
    settings.files = line.files;
    // Options are applied in the order they stand in the list, so a later value replaces an
    // earlier one, except for known and background-genes, which gather every value.
    for (const OptionValue& option : line.options) {
        if (option.name == "trim-from-start") settings.trimFromStart = true;
        if (option.name == "uppercase") settings.uppercase = true;
        if (option.name == "strip-gaps") settings.stripGaps = true;
        const std::string& name = option.name;
        if (name == "out") settings.out = option.value;
        if (name == "params") settings.params = option.value;
        if (name == "branch-lengths") branchLengthsText = option.value;
        if (name == "map") settings.map = option.value;
        if (name == "preset") settings.preset = option.value;
        if (name == "known") settings.known.push_back(option.value);
        // The order is kept because these files are paired with the species by position.
        if (name == "background-genes") settings.backgroundGenes.push_back(option.value);
        if (name == "gestrel") settings.gestrel = option.value;
        if (name == "threads") {
            const long long threads = integerOption(program, option);
            // Tested as long long, before the cast: 4294967297 would turn into 1 as a 32-bit int
            // and pass. Zero is refused because discoverInto takes a thread count of 0 as "use
            // every usable core".
            if (threads < 1 || threads > 1024)
                failArgument(program, "--threads must be from 1 to 1024 (got %lld)", threads);
            settings.threads = int(threads);
        }
        if (name == "rounds") {
            const long long rounds = integerOption(program, option);
            // At least 1, because discoverInto takes a value of 0 as "use the preset's number of
            // rounds". An explicit 1 therefore overrides the preset.
            if (rounds < 1 || rounds > mostRounds)
                failArgument(program, "--rounds must be from 1 to %d (got %lld)", mostRounds,
                             rounds);
            settings.rounds = int(rounds);
        }
        // Reaches only the glam2 jobs; the gestrel runs are given no time limit from it.
        if (name == "peer-time-limit")
            settings.peerSeconds = double(integerInRange(program, option, 1, 1000000));
        if (name == "trim-to") {
            const long long trim = integerOption(program, option);
            // longestSequence is unsigned, so the cast keeps the comparison signed. The range
            // starts at 1 because a trimTo of 0 stands for no --trim-to in the check further down.
            if (trim < 1 || trim > (long long)longestSequence)
                failArgument(program, "--trim-to must be from 1 to %zu (got %lld)", longestSequence,
                             trim);
            settings.trimTo = trim;
        }
    }
    if (settings.out.empty()) failArgument(program, "missing --out (see --help)");
    // Has to come before the checks below, which use the number of files as the number of species.
    if (settings.files.size() < 2 || settings.files.size() > 4)
        failArgument(program, "give 2 to 4 FASTA files, one per species (got %zu)",
                     settings.files.size());
    // An empty list is fine: candidates are then scored against model families. Otherwise each
    // species needs its own file, so three species with two background files are refused.
    if (!settings.backgroundGenes.empty() &&
        settings.backgroundGenes.size() != settings.files.size())
        failArgument(program,
                     "give --background-genes once per species, as the input (%zu FASTA files), "
                     "got %zu",
                     settings.files.size(), settings.backgroundGenes.size());
    // discoverInto takes its runs from the parameter file whenever there is one, so lengths given
    // beside it would have no effect on them. An empty value counts as not given.
    if (!settings.params.empty() && !branchLengthsText.empty())
        failArgument(program, "give --params or --branch-lengths, not both (see --help)");
    // A tree of C species takes 2C-2 lengths, so three FASTA files call for four. Without this
    // option branchLengths stays empty, which, when there is no --params either, makes
    // discoverInto estimate the tree.
    if (!branchLengthsText.empty()) {
        OptionValue option{"branch-lengths", branchLengthsText};
        settings.branchLengths = branchLengthsOption(program, option, int(settings.files.size()));
    }
    // Looked up only to check the name, and then dropped. discoverInto looks it up again without
    // testing the result, so an unknown name must not get past this point.
    Preset preset;
    if (!presetNamed(settings.preset, preset))
        failArgument(program, "--preset must be quick, default or thorough (got '%s')",
                     echoed(settings.preset).c_str());
    // The flag only chooses which end of a longer sequence is kept, which means nothing without a
    // length to keep.
    if (settings.trimFromStart && settings.trimTo == 0)
        failArgument(program, "--trim-from-start needs --trim-to");
    // Standard input can be read once: by one file only (as gestrel-prepare says).
    std::size_t fromStandardInput = settings.params == "-" ? 1 : 0;
    for (const std::string& file : settings.files)
        fromStandardInput += file == "-" ? 1 : 0;
    // With --params - and one species file given as -, the count is 2 and the run is refused;
    // either one alone gives 1 and passes.
    if (fromStandardInput > 1)
        failArgument(program, "standard input (-) can be only one of the files: give the "
                              "others by name");
    return settings;
}

// Quotes a word so that a POSIX shell reads it back as the same single argument.
std::string shellWord(const std::string& word) {
    // Only words made wholly of these characters stay bare; a space, $, * or ~ brings quotes. The
    // empty word is sent on too, since it must appear as '' to remain an argument.
    if (!word.empty() && word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVW"
                                                "XYZ0123456789._-/=,") == std::string::npos)
        return word;
    std::string out = "'";
    // Nothing can be escaped inside single quotes, so a quote in the word closes them, adds an
    // escaped quote and opens them again: it's becomes 'it'\''s'.
    for (char letter : word)
        out += letter == '\'' ? std::string("'\\''") : std::string(1, letter);
    return out + "'";
}

} // namespace

int main(int argc, char** argv) {
    // Over a file-size limit a write then fails with its reason, as on a full disk,
    // instead of the signal ending the program without a word.
    std::signal(SIGXFSZ, SIG_IGN);
    DiscoverSettings settings = readSettings(argc, argv);
    // discoverInto uses this path to look for gestrel, glam2 and the bundled motif collections
    // beside this program.
    settings.self = executablePath(argv[0]);
    // The result goes into log.txt and the report's provenance. The arguments --out and "my dir"
    // come out as --out 'my dir', with no space before the first word.
    for (int i = 0; i < argc; ++i)
        settings.commandLine += (i ? " " : "") + shellWord(argv[i]);
    // A RunFailure has already been printed by runDiscovery and comes back as status 1, so nothing
    // more is said here.
    return runDiscovery(settings).status;
}
