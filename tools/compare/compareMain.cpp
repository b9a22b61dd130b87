// gestrel-compare: which known motifs does a motif resemble? Every query against every
// target, with p-, E- and q-values, as a tab-separated table.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "compare.h"
#include "driver/version.h"
#include "options.h"

namespace {

// Starts each error line written by fail and the --version line, and is handed to the option
// checks so that they can name the program too.
constexpr const char* program = "gestrel-compare";

// The text is itself the printf format, so a percent sign added to it must be doubled. Its figures
// are typed by hand: the defaults 5 and 10 repeat those of CompareOptions, and the quarter of a
// bit repeats fullWeightBits, so they must be changed together.
void printUsage() {
    std::printf("Usage: gestrel-compare [options] QUERY_FILE [TARGET_FILE...]\n"
                "\n"
                "Compares every motif of QUERY_FILE with every motif of the TARGET_FILEs (and of\n"
                "the --known collections): each query is aligned with each target at every offset\n"
                "and on both strands (the query reverse-complemented), and the best alignment of\n"
                "each pair gets a p-value. Motif files are MEME (version 4), JASPAR (plain or\n"
                "bracketed), TRANSFAC or ALPHABET= matrices, told apart by their content; count\n"
                "matrices get a pseudocount of 1 shared over the four bases.\n"
                "\n"
                "Columns are compared by the Pearson correlation of their probabilities, weighed\n"
                "by their information (full from a quarter of a bit; a flat column scores 0, so a\n"
                "query that says almost nothing matches nothing); the alignment score is the sum\n"
                "over the overlapping columns. Its p-value is the mean of the exact tails of that\n"
                "sum when the query's columns face target columns drawn at random from all the\n"
                "targets' columns and when the target's columns face such random columns; the\n"
                "best alignment has the smallest, corrected for the alignments tried.\n"
                "E-value = p-value x number of targets; q-values by Benjamini-Hochberg over each\n"
                "query's targets.\n"
                "\n"
                "Standard output: a tab-separated table with one header line: query, target,\n"
                "target_name, offset (the target column facing the query's first column, as\n"
                "aligned), strand (+, or - when the query was reverse-complemented), overlap,\n"
                "score, pvalue, evalue, qvalue, query_consensus (as aligned), target_consensus;\n"
                "sorted by query, then p-value.\n"
                "\n"
                "  --known NAME        compare with a bundled collection as well (repeatable):\n"
                "                      yeast, jaspar-vertebrates, jaspar-insects\n"
                "  --list-known        print the bundled collections and where they are\n"
                "  --min-overlap N     fewest columns aligned (default 5; fewer when a motif is\n"
                "                      narrower)\n"
                "  --max-evalue X      print only rows with an E-value at most X (default 10)\n"
                "  --best N            print only each query's N best rows\n"
                "  --help              this text\n"
                "  --version           the version\n"
                "\n"
                "A file that cannot be read, or a motif wider than 65535 columns, gets one line\n"
                "on standard error naming the file and line, and exit status 1.\n");
}

// Being noreturn, it lets callers carry on without an else: parseArguments reads the next word
// straight after the check that there is one.
[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", program, message.c_str());
    std::exit(1);
}

// Asks the system for the running executable, since argv[0] may be a bare name found through PATH
// and would not tell knownFolder where to start looking. argv[0] is only the fallback.
std::string programPath(const char* argv0) {
    char path[PATH_MAX];
    // readlink adds no terminator, so one byte is held back for it: got is at most PATH_MAX - 1
    // and path[got] stays inside the array.
    const ssize_t got = readlink("/proc/self/exe", path, sizeof path - 1);
    if (got <= 0) return argv0;
    path[got] = '\0';
    return path;
}

// The names in known are kept as typed; main checks them when it resolves each to a path.
struct Arguments {
    std::vector<std::string> files; // the query file first
    std::vector<std::string> known;
    bool listKnown = false;
    CompareOptions options;
};

// Words are taken from left to right, so a bad option before --help fails first. A repeated option
// overwrites its earlier value, except --known, which adds to the list.
Arguments parseArguments(int argc, char** argv) {
    Arguments arguments;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--help" || word == "-h") {
            printUsage();
            exitAfterOutput(program);
        }
        if (word == "--version") {
            std::printf("%s %s\n", program, gestrelVersion);
            exitAfterOutput(program);
        }
        if (word == "--list-known") {
            arguments.listKnown = true;
            continue;
        }
        // A lone "-" or an empty word counts as a file name, while "-x" is refused. A bare "--"
        // gets past this test, ends up with an empty option name and is refused below.
        if (word.size() < 2 || word.compare(0, 2, "--") != 0) {
            if (word.size() > 1 && word[0] == '-') fail("unknown option " + word + " (see --help)");
            arguments.files.push_back(word);
            continue;
        }
        OptionValue option;
        // Splits at the first '=', so a value may hold further ones: "--best=5" has equals at 6,
        // giving the name substr(2, 4) = "best" and the value "5".
        const std::size_t equals = word.find('=');
        option.name = word.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
        if (option.name != "known" && option.name != "min-overlap" && option.name != "max-evalue" &&
            option.name != "best")
            fail("unknown option " + word + " (see --help)");
        if (equals != std::string::npos) {
            option.value = word.substr(equals + 1);
        } else {
            // The following word is consumed as the value even when it starts with dashes.
            if (i + 1 >= argc) fail("--" + option.name + " needs a value");
            option.value = argv[++i];
        }
        // The name test above leaves only best for the final else. Both integer ranges fit in an
        // int, so the casts lose nothing. The range of best starts at 1: keeping all rows, which
        // is 0, comes from leaving the option out.
        if (option.name == "known")
            arguments.known.push_back(option.value);
        else if (option.name == "min-overlap")
            arguments.options.minOverlap = int(integerInRange(program, option, 1, 1000000));
        else if (option.name == "max-evalue")
            arguments.options.maxEvalue = numberInRange(program, option, 0, 1e300, true);
        else
            arguments.options.best = int(integerInRange(program, option, 1, 1000000000));
    }
    return arguments;
}

void listKnown(const std::string& self) {
    const std::string folder = knownFolder(self);
    // The path is put together without checking the single file. The temporary string behind
    // c_str() lives until printf has returned.
    for (const KnownCollection& collection : knownCollections())
        std::printf("%s\t%s\t%s\n", collection.name,
                    folder.empty() ? "(not found)" : (folder + "/" + collection.file).c_str(),
                    collection.description);
}

} // namespace

int main(int argc, char** argv) {
    const Arguments arguments = parseArguments(argc, argv);
    const std::string self = programPath(argv[0]);
    // With files given as well, the list is printed first and the comparison follows on the same
    // output.
    if (arguments.listKnown) {
        listKnown(self);
        if (arguments.files.empty()) exitAfterOutput(program);
    }
    // A single file is the query and needs at least one --known to supply targets; two files are
    // enough by themselves.
    if (arguments.files.empty() || (arguments.files.size() == 1 && arguments.known.empty())) {
        std::fprintf(stderr, "Usage: gestrel-compare [options] QUERY_FILE TARGET_FILE... "
                             "(or --known NAME; see --help)\n");
        return 1;
    }
    std::vector<Motif> queries;
    std::vector<Motif> targets;
    try {
        queries = readMotifFile(arguments.files[0]).motifs;
        // Targets keep command-line order, files before collections. That order shows in the
        // table, because selectMatches breaks ties in p-value by target index.
        for (std::size_t f = 1; f < arguments.files.size(); ++f)
            for (Motif& motif : readMotifFile(arguments.files[f]).motifs)
                targets.push_back(std::move(motif));
        // Each collection adds to targets.size(), which multiplies every E-value, and its columns
        // join those the null pool is drawn from.
        for (const std::string& name : arguments.known)
            for (Motif& motif : readMotifFile(knownCollectionPath(name, self)).motifs)
                targets.push_back(std::move(motif));
    } catch (const MotifError& error) {
        fail(error.what());
    }
    // A wider motif would cost memory and time by the column for nothing gestrel-scan
    // could use.
    for (const std::vector<Motif>* motifs : {&queries, &targets})
        for (const Motif& motif : *motifs)
            if (motif.columns.size() > maxMotifColumns)
                fail(motif.source + ":" + std::to_string(motif.line) + ": motif " + motif.id +
                     " is " + std::to_string(motif.columns.size()) + " columns wide; at most " +
                     std::to_string(maxMotifColumns) + " are accepted, as by gestrel-scan");
    // The rows hold indexes into queries and targets, so matchTable must be given these same
    // vectors, unchanged. With no row left, the table is just its header and the exit status is
    // still 0.
    const std::vector<Match> rows = compareAndSelect(queries, targets, arguments.options);
    const std::string table = matchTable(rows, queries, targets);
    // fwrite may only fill the buffer; the flush brings out a late failure such as a full disk
    // while the exit status can still report it.
    if (std::fwrite(table.data(), 1, table.size(), stdout) != table.size() ||
        std::fflush(stdout) != 0)
        fail("cannot write the table to standard output");
    return 0;
}
