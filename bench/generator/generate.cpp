// gestrel-generate: writes a synthetic benchmark dataset for gestrel. Gene families
// evolve down the ladder species tree from a random root sequence under F81, and a
// chosen fraction of them carry a planted motif whose sites evolve more slowly.
// Output depends only on the arguments: the random numbers come from mt19937_64,
// whose sequence the language fixes, turned into bounded integers by our own code.

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "model/model.h"
#include "options.h"
#include "random.h"
#include "substitution.h"

namespace {

constexpr const char* program = "gestrel-generate";
// Upper bound for --length only. The lower bound depends on the motif width, so readSettings
// checks that once all options are read.
constexpr int longestSequence = 100000; // gestrel's limit
constexpr int keepSiteOutOf = 27;       // an instance keeps the consensus base 27 times in 30
// The three values left over, 27 to 29, each select a different one of the other bases, so every
// wrong base has a chance of 1 in 30.
constexpr int siteChoices = 30;
// The position in this string is the base code used everywhere below: A 0, C 1, G 2, T 3. The
// order matters, because it makes 3 - code the complement.
constexpr const char* letters = "ACGT";

// Ranges, defaults and control row numbers in this text are written out by hand. They must be kept
// in step with Settings, readSettings and the control.txt rows in main.
void printUsage() {
    std::printf(
        "Usage: gestrel-generate --genes G --species C --length L [options]\n"
        "\n"
        "Writes a synthetic dataset for gestrel into a folder: control.txt, params.txt,\n"
        "seqs.txt and truth.tsv (the planted sites). Every gene family evolves down the\n"
        "ladder species tree from a random root sequence under F81; in a fraction of the\n"
        "genes a motif is planted in the root, on a random strand and at a random place,\n"
        "before evolution. The same arguments always give the same files.\n"
        "\n"
        "  --genes G                    gene families (1 to 1000000)\n"
        "  --species C                  species, 2 to 4\n"
        "  --length L                   sequence length (motif width to 100000)\n"
        "  --seed S                     random seed, 0 or more (default 1)\n"
        "  --planted-fraction F         share of genes carrying the motif (default 0.7)\n"
        "  --motif-width W              planted motif width, 5 to 20 (default 8)\n"
        "  --out DIR                    output folder, created if missing (default .)\n"
        "  --runs R                     control row 8, seeds to refine (default 10)\n"
        "  --iterations I               control row 9, sweeps per seed (default 100)\n"
        "  --min-width N                control row 6, 5 or 6 (default 5)\n"
        "  --max-width N                control row 7, 5 to 20 (default 12)\n"
        "  --background-from-sequences 0|1  control row 10 (default 0)\n"
        "  --background A,C,G,T         base frequencies (default 0.3,0.2,0.2,0.3)\n"
        "  --branch-lengths B1,...      2C-2 branch lengths in substitutions per site, in\n"
        "                               the order of the node each branch leads to\n"
        "                               (default 0.1 for internal branches and for species 0\n"
        "                               and 1, 0.1*s for species s >= 2)\n"
        "  --motif-scale F              motif sites evolve with length * F (default 0.2)\n"
        "  --help                       this text\n"
        "\n"
        "Run gestrel inside the folder: cd DIR && gestrel control.txt\n");
}

// The zeros in genes, species and length mean "not given". No accepted value for these three is 0,
// so readSettings can use it to detect a missing option.
struct Settings {
    int genes = 0;
    int species = 0;
    int length = 0;
    std::uint64_t seed = 1;
    double plantedFraction = 0.7;
    int motifWidth = 8;
    std::string out = ".";
    long long runs = 10;
    long long iterations = 100;
    int minWidth = 5;
    int maxWidth = 12;
    int backgroundFromSequences = 0;
    std::array<double, 4> background{0.3, 0.2, 0.2, 0.3};
    std::vector<double> branchLengths; // empty: the defaults
    double motifScale = defaultMotifScale;
};

// Options may come in any order, so checks that involve two settings wait until the loop is done.
// Help is handled first and exits with status 0, before required options are looked for.
Settings readSettings(int argc, char** argv) {
    bool help = false;
    const std::vector<OptionValue> options =
        splitOptions(argc, argv, program,
                     {"genes", "species", "length", "seed", "planted-fraction", "motif-width",
                      "out", "runs", "iterations", "min-width", "max-width",
                      "background-from-sequences", "background", "branch-lengths", "motif-scale"},
                     help);
    if (help) {
        printUsage();
        std::exit(0);
    }
    Settings settings;
    // Points into options, which is const and outlives every use of the pointer.
    const OptionValue* lengthsOption = nullptr;
    for (const OptionValue& option : options) {
        const std::string& name = option.name;
        if (name == "genes") {
            settings.genes = int(integerInRange(program, option, 1, 1000000));
        } else if (name == "species") {
            settings.species = int(integerInRange(program, option, 2, 4));
        } else if (name == "length") {
            settings.length = int(integerInRange(program, option, 1, longestSequence));
        } else if (name == "seed") {
            settings.seed = std::uint64_t(integerInRange(program, option, 0, INT64_MAX));
        } else if (name == "planted-fraction") {
            settings.plantedFraction = numberOption(program, option);
            if (settings.plantedFraction < 0.0 || settings.plantedFraction > 1.0)
                failArgument(program, "--planted-fraction must be from 0 to 1 (got %g)",
                             settings.plantedFraction);
        } else if (name == "motif-width") {
            settings.motifWidth = int(integerInRange(program, option, 5, 20));
        } else if (name == "out") {
            settings.out = option.value;
        } else if (name == "runs") {
            settings.runs = integerInRange(program, option, 0, 1000000);
        } else if (name == "iterations") {
            settings.iterations = integerInRange(program, option, 0, 1000000000);
        } else if (name == "min-width") {
            settings.minWidth = int(integerInRange(program, option, 5, 6));
        } else if (name == "max-width") {
            settings.maxWidth = int(integerInRange(program, option, 5, 20));
        } else if (name == "background-from-sequences") {
            settings.backgroundFromSequences = int(integerInRange(program, option, 0, 1));
        } else if (name == "background") {
            settings.background = backgroundOption(program, option);
        } else if (name == "branch-lengths") {
            // Only remembered here: the number of lengths expected depends on --species, which may
            // come later on the command line.
            lengthsOption = &option;
        } else if (name == "motif-scale") {
            settings.motifScale = numberOption(program, option);
            if (settings.motifScale <= 0.0)
                failArgument(program, "--motif-scale must be greater than 0 (got %g)",
                             settings.motifScale);
        }
    }
    if (settings.genes == 0) failArgument(program, "missing --genes (see --help)");
    if (settings.species == 0) failArgument(program, "missing --species (see --help)");
    if (settings.length == 0) failArgument(program, "missing --length (see --help)");
    // Needed for the site draw in main, where length - width + 1 is the number of possible starts
    // and has to be at least 1.
    if (settings.length < settings.motifWidth)
        failArgument(program, "--length (%d) must be at least the motif width (%d)",
                     settings.length, settings.motifWidth);
    if (lengthsOption) {
        settings.branchLengths = branchLengthsOption(program, *lengthsOption, settings.species);
    } else {
        const int c = settings.species;
        // k is the node a branch leads to. Node 0 is the root and has no branch, and species s is
        // node c - 1 + s, so s is negative for internal nodes. With 4 species, k runs from 1 to 6,
        // s from -2 to 3, and the lengths are 0.1, 0.1, 0.1, 0.1, 0.2, 0.3.
        for (int k = 1; k < 2 * c - 1; ++k) {
            const int s = k - (c - 1);
            settings.branchLengths.push_back(s >= 2 ? 0.1 * s : 0.1);
        }
    }
    return settings;
}

// The consensus comes from its own stream; words that gestrel's low-complexity rule
// would reject (a base in 60 % or more of the positions) are drawn again.
std::string drawConsensus(std::uint64_t seed, int width) {
    // Stream 0 is reserved for the consensus; gene g uses stream g + 1. Redrawn words therefore
    // shift no gene's random numbers.
    Random random(streamSeed(seed, 0));
    while (true) {
        std::string word;
        int counts[4] = {0, 0, 0, 0};
        for (int j = 0; j < width; ++j) {
            const int b = int(random.below(4));
            ++counts[b];
            word += letters[b];
        }
        int most = 0;
        for (int count : counts)
            if (count > most) most = count;
        // The 60 % test in whole numbers, free of rounding. At width 8 a base seen 4 times passes
        // (20 < 24) and 5 times fails (25 < 24 is false); at width 5, 3 times is exactly 60 % and
        // fails (15 < 15 is false).
        if (5 * most < 3 * width) return word;
    }
}

std::FILE* openOutput(const std::filesystem::path& path) {
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (!file) failArgument(program, "cannot write %s: %s", path.c_str(), std::strerror(errno));
    return file;
}

void closeOutput(std::FILE* file, const std::filesystem::path& path) {
    // Read before fclose, after which the stream may no longer be used. fclose is tested as well
    // because it flushes the buffer, so a full disk may show up only there.
    const bool failed = std::ferror(file) != 0;
    if (std::fclose(file) != 0 || failed)
        failArgument(program, "error while writing %s", path.c_str());
}

} // namespace

int main(int argc, char** argv) {
    const Settings settings = readSettings(argc, argv);
    const int c = settings.species;
    // Nodes of the tree: 0 to c - 2 are internal, with the root at 0, and c - 1 to 2c - 2 are the
    // leaves in species order.
    const int n = 2 * c - 1;
    const int length = settings.length;
    const int width = settings.motifWidth;

    const std::filesystem::path folder(settings.out);
    std::error_code error;
    // The error_code overload reports failure without throwing, and a folder that already exists
    // is not an error.
    std::filesystem::create_directories(folder, error);
    if (error)
        failArgument(program, "cannot create folder %s: %s", folder.c_str(),
                     error.message().c_str());

    std::FILE* control = openOutput(folder / "control.txt");
    // The order of the rows is the format: folder, sequence file, parameter file, genes, species,
    // minimum and maximum width, runs, iterations, background flag. The "./" is why gestrel has to
    // be run inside the output folder.
    std::fprintf(control, "./\nseqs.txt\nparams.txt\n%d\n%d\n%d\n%d\n%lld\n%lld\n%d\n",
                 settings.genes, c, settings.minWidth, settings.maxWidth, settings.runs,
                 settings.iterations, settings.backgroundFromSequences);
    closeOutput(control, folder / "control.txt");

    const ParameterSet parameters =
        makeParameterSet(c, settings.background.data(), settings.branchLengths,
                         SubstitutionModel::f81, defaultKappa, settings.motifScale);
    std::FILE* params = openOutput(folder / "params.txt");
    writeParameterSet(params, parameters);
    closeOutput(params, folder / "params.txt");

    // Sampling tables, from exactly the values written to params.txt.
    std::array<int, 4> rootSums{};
    // Running sums for drawBase: shares of 0.3, 0.2, 0.2, 0.3 become 0.3, 0.5, 0.7 and 1.0 of
    // microUnits.
    for (int b = 0, sum = 0; b < 4; ++b)
        rootSums[b] = sum += parameters.background[b];
    std::vector<std::array<int, 16>> motifSums, backgroundSums;
    // Each branch has a 4 by 4 matrix of 16 consecutive integers. The root has none, so the branch
    // to node k sits at index k - 1 here and in both table vectors.
    for (int k = 1; k < n; ++k) {
        motifSums.push_back(cumulativeRows(parameters.motifMatrices.data() + (k - 1) * 16));
        backgroundSums.push_back(
            cumulativeRows(parameters.backgroundMatrices.data() + (k - 1) * 16));
    }

    const std::string consensus = drawConsensus(settings.seed, width);
    std::vector<unsigned char> consensusCodes;
    for (char letter : consensus)
        consensusCodes.push_back((unsigned char)(std::strchr(letters, letter) - letters));
    // Adding 0.5 rounds to the nearest unit, since the cast alone would cut off the fraction.
    const int plantedMicros = int(settings.plantedFraction * microUnits + 0.5);

    std::FILE* seqs = openOutput(folder / "seqs.txt");
    std::FILE* truth = openOutput(folder / "truth.tsv");
    std::fprintf(truth, "#seq\tstart\twidth\tstrand\tword\n");
    std::fprintf(truth, "# consensus: %s\n", consensus.c_str());
    std::fprintf(truth, "# start: 0-based on the given strand; word: the window on the given "
                        "strand; seq: gene|species\n");

    // One gene at a time: every node's sequence as base codes, then the leaves' lines.
    std::vector<unsigned char> codes(std::size_t(n) * length);
    std::vector<unsigned char> instance(width);
    std::string line(length, 'A');
    int plantedGenes = 0;
    for (int g = 0; g < settings.genes; ++g) {
        // Draw order per gene: the root, the plant decision, the site (start, strand,
        // instance bases; drawn even when nothing is planted, so that the planted fraction
        // changes nothing else), then every branch in node order, one draw per position.
        Random random(streamSeed(settings.seed, std::uint64_t(g) + 1));
        for (int i = 0; i < length; ++i)
            codes[i] = drawBase(random, rootSums.data(), microUnits);
        // The draw lies below microUnits, so a fraction of 0 never plants and a fraction of 1
        // always does.
        const bool planted = int(random.below(microUnits)) < plantedMicros;
        // Starts run from 0 to length - width inclusive; when the motif fills the whole sequence,
        // the only start is 0.
        const int start = int(random.below(std::uint64_t(length - width + 1)));
        const bool reverse = random.below(2) == 1;
        for (int j = 0; j < width; ++j) {
            const int v = int(random.below(siteChoices));
            const int b = consensusCodes[j];
            // A v of 27, 28 or 29 steps 1, 2 or 3 bases onward and wraps round, so it never lands
            // on b again. For b = 2 (G), these give T, A and C.
            instance[j] = (unsigned char)(v < keepSiteOutOf ? b : (b + 1 + v - keepSiteOutOf) % 4);
        }
        if (planted) {
            ++plantedGenes;
            for (int j = 0; j < width; ++j) {
                // On the reverse strand the reverse complement is written: order reversed, each
                // code c turned into 3 - c. With start 10 and width 8, instance[0] = A is stored
                // as T at position 17.
                if (reverse)
                    codes[start + width - 1 - j] = (unsigned char)(3 - instance[j]);
                else
                    codes[start + j] = instance[j];
            }
        }
        // With -1 the test i < siteEnd fails for every position, so an unplanted gene evolves with
        // the background tables throughout.
        const int siteEnd = planted ? start + width : -1;
        // Node order matters: a parent's sequence must be complete before its child is drawn from
        // it.
        for (int k = 1; k < n; ++k) {
            const unsigned char* parent = codes.data() + std::size_t(parentOf(k, c)) * length;
            unsigned char* child = codes.data() + std::size_t(k) * length;
            const int* backgroundRows = backgroundSums[k - 1].data();
            const int* motifRows = motifSums[k - 1].data();
            for (int i = 0; i < length; ++i) {
                // Evolution only substitutes bases, so the site keeps the same coordinates in
                // every node. Either table costs one draw, which keeps the random stream aligned
                // whether or not a motif was planted.
                const int* rows = (i >= start && i < siteEnd) ? motifRows : backgroundRows;
                // Each parent base selects its own row of four running sums.
                child[i] = drawBase(random, rows + parent[i] * 4, microUnits);
            }
        }

        // Five digits is a minimum width, so gene 100000 and later simply get longer names.
        // truth.tsv uses the same format, which lets its rows be matched to these.
        std::fprintf(seqs, ">g%05d\n", g);
        for (int s = 0; s < c; ++s) {
            const unsigned char* leaf = codes.data() + std::size_t(c - 1 + s) * length;
            for (int i = 0; i < length; ++i)
                line[i] = letters[leaf[i]];
            std::fwrite(line.data(), 1, line.size(), seqs);
            std::fputc('\n', seqs);
            // One row per species, with the word taken from the evolved leaf. It can therefore
            // differ between species and from the planted instance, and for a '-' site it reads as
            // the reverse complement of the motif.
            if (planted)
                std::fprintf(truth, "g%05d|%d\t%d\t%d\t%c\t%.*s\n", g, s, start, width,
                             reverse ? '-' : '+', width, line.data() + start);
        }
    }
    // End marker, written once after the last gene.
    std::fprintf(seqs, "$$$\n");
    // Both files are closed and checked before the summary is printed, so a write error is
    // reported in place of success.
    closeOutput(seqs, folder / "seqs.txt");
    closeOutput(truth, folder / "truth.tsv");

    std::printf("%s: wrote %s: %d genes of %d species, length %d, motif %s planted in %d\n",
                program, folder.c_str(), settings.genes, c, length, consensus.c_str(),
                plantedGenes);
    return 0;
}
