// gestrel-params: prints a parameter file for gestrel from branch lengths, so that
// nobody has to type 4n + 32(n-1) numbers by hand.

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "driver/version.h"
#include "options.h"
#include "substitution.h"

namespace {

constexpr const char* program = "gestrel-params";

// The ranges and defaults below are typed out by hand, while main checks the ranges with numbers
// of its own and takes two defaults from defaultKappa and defaultMotifScale. A change on either
// side has to be repeated on the other.
void printUsage() {
    std::printf(
        "Usage: gestrel-params --species C --branch-lengths B1,...,B(2C-2)\n"
        "                      [--background A,C,G,T] [--model f81|hky85] [--kappa K]\n"
        "                      [--motif-scale F]\n"
        "\n"
        "Prints a gestrel parameter file to standard output: the background frequencies of\n"
        "every tree node, then one motif and one background substitution matrix per branch.\n"
        "\n"
        "  --species C            number of species, 2 to 4\n"
        "  --branch-lengths ...   2C-2 lengths in substitutions per site (each 0 or from\n"
        "                         0.000001 to 1000), one per branch, in\n"
        "                         the order of the node each branch leads to (node 1 first).\n"
        "                         Internal nodes are 0 (root) to C-2, node k under k-1; the\n"
        "                         leaf of species s is node C-1+s; species 0 and 1 hang under\n"
        "                         node C-2, species s >= 2 under node C-1-s. For 4 species:\n"
        "                         root>1, 1>2, 2>species0, 2>species1, 1>species2,\n"
        "                         root>species3\n"
        "  --background A,C,G,T   base frequencies of every node, each from 0.000001 to 1,\n"
        "                         summing to 1\n"
        "                         (default 0.25,0.25,0.25,0.25)\n"
        "  --model f81|hky85      substitution model (default f81)\n"
        "  --kappa K              HKY85 transition/transversion rate ratio, 0.001 to 1000\n"
        "                         (default 2.0)\n"
        "  --motif-scale F        motif branches get length * F, F from 0.001 to 100\n"
        "                         (default 0.2): motif sites\n"
        "                         evolve five times more slowly than the background, since\n"
        "                         binding sites are under purifying selection and about a\n"
        "                         fifth of the background rate matches the conservation\n"
        "                         typically reported between yeast species\n"
        "  --help                 this text\n"
        "  --version              the version\n"
        "\n"
        "Values have six decimals; every matrix row sums to exactly 1.000000, the rounding\n"
        "residue going to the diagonal.\n");
}

} // namespace

int main(int argc, char** argv) {
    // Looked for before splitOptions sees the arguments, so --version is honoured wherever it
    // stands, even where another option's value would be, as in "--model --version".
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--version") {
            std::printf("%s %s\n", program, gestrelVersion);
            exitAfterOutput(program);
        }
    bool help = false;
    const std::vector<OptionValue> options = splitOptions(
        argc, argv, program,
        {"species", "branch-lengths", "background", "model", "kappa", "motif-scale"}, help);
    if (help) {
        printUsage();
        exitAfterOutput(program);
    }

    // Null means not given. Both point into options, which lives unchanged until main returns.
    // Only the pointers are kept in the loop because the number of lengths to expect depends on
    // the species count, and the two options may come in either order.
    const OptionValue* speciesOption = nullptr;
    const OptionValue* lengthsOption = nullptr;
    std::array<double, 4> background{0.25, 0.25, 0.25, 0.25};
    SubstitutionModel model = SubstitutionModel::f81;
    double kappa = defaultKappa;
    // Kept apart from the value, since a kappa typed in may equal the default. It is tested after
    // the loop because --model may follow --kappa.
    bool kappaGiven = false;
    double motifScale = defaultMotifScale;
    // Where a name occurs twice in options, the later value replaces the earlier one.
    for (const OptionValue& option : options) {
        if (option.name == "species") {
            speciesOption = &option;
        } else if (option.name == "branch-lengths") {
            lengthsOption = &option;
        } else if (option.name == "background") {
            background = backgroundOption(program, option);
        } else if (option.name == "model") {
            // The comparison is exact, so "F81" in capitals is refused.
            if (option.value == "f81")
                model = SubstitutionModel::f81;
            else if (option.value == "hky85")
                model = SubstitutionModel::hky85;
            else
                failArgument(program, "--model must be f81 or hky85 (got '%s')",
                             option.value.c_str());
        } else if (option.name == "kappa") {
            // Beyond these the transition and transversion rates differ so much that
            // the rounded matrices stop depending on kappa.
            kappa = numberInRange(program, option, 0.001, 1000.0);
            kappaGiven = true;
        } else if (option.name == "motif-scale") {
            // Scales the motif branches only: with 0.2, a branch of length 0.5 is 0.1 long for the
            // motif matrices and stays 0.5 for the background ones.
            motifScale = numberInRange(program, option, 0.001, 100.0);
        }
    }
    if (!speciesOption) failArgument(program, "missing --species (see --help)");
    // Stays a long long until the range check has passed, so that the casts to int further down
    // cannot change the value.
    const long long species = integerOption(program, *speciesOption);
    if (species < 2 || species > 4)
        failArgument(program, "--species must be 2, 3 or 4 (got %lld)", species);
    if (!lengthsOption) failArgument(program, "missing --branch-lengths (see --help)");
    // A tree of C leaves has 2C-1 nodes, and each but the root ends one branch: 2, 4 or 6 lengths
    // for 2, 3 or 4 species. With 3 species the order is root>1, 1>species0, 1>species1,
    // root>species2.
    const std::vector<double> lengths = branchLengthsOption(program, *lengthsOption, int(species));
    // A kappa with F81 is almost certainly a forgotten --model hky85.
    if (kappaGiven && model != SubstitutionModel::hky85)
        failArgument(program, "--kappa needs --model hky85");

    // Each node has 4 frequencies and each branch two 4x4 matrices. For 4 species that is 7 nodes
    // and 6 branches: 28 + 192 = 220 numbers.
    const ParameterSet parameters =
        makeParameterSet(int(species), background.data(), lengths, model, kappa, motifScale);
    // Status 0 is returned only after the whole set is reported as written, so a script can tell a
    // cut-off parameter file from a complete one.
    if (!writeParameterSet(stdout, parameters))
        failArgument(program, "could not write to standard output");
    return 0;
}
