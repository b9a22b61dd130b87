// gestrel-scan: finds the windows of FASTA sequences that a motif file's motifs match
// with a small p-value, on both strands; or, with --orthologs, each gene's best match in
// every species and whether it is conserved.
#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include <sys/stat.h>

#include "driver/version.h"
#include "fasta.h"
#include "hitStore.h"
#include "motif.h"
#include "options.h"
#include "orthologs.h"
#include "scanner.h"
#include "scoreDistribution.h"

namespace {

// Turns a motif file and FASTA files into a table of matches on standard output. main reads the
// options, the motifs and then the background, since prepareMotifs needs all three to make integer
// score matrices and a threshold for both strands. From there scanAll or scanOrthologs drives one
// RecordScanner whose matrices are numbered 2 * motif + strand, and the callbacks decode that
// number. P-values are not stored with hits: they are worked out from strand and score once the
// scan is over. Input errors end in failInput, and the scans hold back their output until the
// FASTA files are read.
constexpr const char* program = "gestrel-scan";

// readCommandLine gets this function as a callback. The text is itself the printf format and no
// arguments follow, so a percent sign added to it has to be written twice.
void printUsage() {
    std::printf(
        "Usage: gestrel-scan [options] MOTIF_FILE SEQUENCES...\n"
        "       gestrel-scan --orthologs [--map FILE] [options] MOTIF_FILE SPECIES0.fa "
        "SPECIES1.fa [...]\n"
        "\n"
        "Scans FASTA files (plain or gzip-compressed; - for standard input) for the motifs\n"
        "of MOTIF_FILE (MEME minimal, JASPAR or TRANSFAC, told apart by content) on both\n"
        "strands, and prints every window whose log-odds score has a p-value at most\n"
        "--pvalue. The p-value of a window is the probability that a random word of the\n"
        "background scores at least as high on that strand; it is exact for scores rounded\n"
        "to 1/1000 bit (coarser for very wide motifs), from the dynamic program over the\n"
        "score distribution. It is a per-window value: a sequence of n bases holds\n"
        "2(n - w + 1) windows of a motif of width w, so expect about that many times the\n"
        "p-value by chance. A small p-value does not guarantee a positive score: a skewed\n"
        "background or near-zero matrix entries (columns of probabilities 0 and 1) put the\n"
        "threshold below 0 bits; --min-score asks for a score too. A motif whose best word\n"
        "is commoner than --pvalue (width 6 or less at 1e-4: 4^-6 = 0.000244) can never\n"
        "hit; standard error says so, with the smallest p-value it can reach.\n"
        "\n"
        "A count matrix (any whose columns do not each sum to 1, as in most JASPAR and\n"
        "TRANSFAC files) becomes probabilities as (n + 0.25) / (N + 1), n the base's count\n"
        "and N the column's; the pseudocount below is added after that.\n"
        "\n"
        "Output, tab-separated with one header line, sorted by motif (file order),\n"
        "sequence (input order) and start:\n"
        "  motif     the motif's identifier\n"
        "  sequence  first word of the FASTA header\n"
        "  start     1-based first base of the window on the forward strand\n"
        "  end       1-based last base, inclusive, on the forward strand\n"
        "  strand    + or -\n"
        "  score     log-odds score in bits, log2(motif / background) summed over the window\n"
        "  pvalue    as above\n"
        "  qvalue    Benjamini-Hochberg over all windows of the motif, both strands\n"
        "  matched   the window as read on its strand (5' to 3'), letters as in the file\n"
        "  file      with more than one FASTA file only: the file the sequence is in\n"
        "\n"
        "  --pvalue P                  report windows with p-value at most P (default 1e-4)\n"
        "  --min-score BITS            and a score at least BITS\n"
        "  --background uniform|FILE|A,C,G,T\n"
        "                              base frequencies of the background: uniform, a MEME\n"
        "                              background file (lines 'A 0.3'; longer words are\n"
        "                              ignored), a file of four numbers A C G T, or four\n"
        "                              numbers; default: the motif file's, else uniform\n"
        "  --background-from-sequences the frequencies of the scanned bases of both strands,\n"
        "                              counted over all files first (plus one per base)\n"
        "  --skip-lowercase            lower-case letters never match (soft-masked repeats);\n"
        "                              by default they are scanned as bases\n"
        "  --pseudocount X             added to every column, spread by the background, as\n"
        "                              X sites among the motif's nsites (20 if not given)\n"
        "                              before log-odds are taken (default 0.1)\n"
        "  --bed                       BED6 instead: sequence, 0-based start, end, motif,\n"
        "                              score min(1000, round(-100 log10 p-value)), strand\n"
        "                              (and the file, with more than one); sorted by\n"
        "                              sequence name (byte order), start, end, as\n"
        "                              sort -k1,1 -k2,2n and genome tools want\n"
        "  --orthologs                 one FASTA file per species, species 0 first, as\n"
        "                              gestrel-prepare takes them (see below)\n"
        "  --map FILE                  with --orthologs: one line per gene naming its\n"
        "                              sequence in each species (# starts a comment line);\n"
        "                              without it orthologs share their sequence name\n"
        "  --memory MB                 memory for hits before they go to temporary files\n"
        "                              (in TMPDIR, else /tmp), sorted, and are merged at\n"
        "                              the end (default 32)\n"
        "  --naive                     score every window in full (for checking the fast\n"
        "                              scan; same output, slower)\n"
        "  --threads N                 scan the motifs of a piece of sequence on N threads\n"
        "                              (default: GESTREL_THREADS, else every core); the\n"
        "                              output is the same for every N\n"
        "  --help, --version\n"
        "\n"
        "N and every letter other than A, C, G, T (either case) never match: windows holding\n"
        "one are not scored and not counted as tests.\n"
        "\n"
        "--orthologs prints one line per motif and gene (every species-0 sequence, or every\n"
        "map line), sorted by motif then gene in file order, with the columns\n"
        "  motif            the motif's identifier\n"
        "  gene             the species-0 sequence name\n"
        "  species_with_hit number of species whose sequence has a passing window\n"
        "  conserved        1 when species 0 and at least one other species have one, else 0\n"
        "and for each species S = 0, 1, ... the best passing window (highest score, then\n"
        "the first) of that species' sequence:\n"
        "  sequence_S start_S end_S strand_S score_S pvalue_S matched_S\n"
        "as above; all but sequence_S are na without a passing window, and sequence_S is\n"
        "na as well when the species' file lacks the sequence. Standard error gets one\n"
        "line per motif: the genes with a hit in species 0, and those conserved.\n"
        "\n"
        "Sequences are read piece by piece and hits beyond --memory wait in temporary\n"
        "files, so memory grows with neither the files nor the hits. Header lines longer\n"
        "than 65,536 characters are refused. Problems with the input end the program with\n"
        "one line on standard error, 'gestrel-scan: FILE:LINE: what is wrong', and exit\n"
        "status 1, before anything is printed.\n");
}

struct Settings {
    std::string motifFile;
    std::vector<std::string> sequenceFiles;
    double pvalue = 1e-4;
    // Needed beside the value because 0 and negative numbers are valid minimum scores, so no value
    // of minScore could mean "not given".
    bool hasMinScore = false;
    double minScore = 0;
    std::string background; // empty: the motif file's
    bool backgroundFromSequences = false;
    bool skipLowercase = false;
    double pseudocount = defaultPseudocount;
    bool bed = false;
    bool orthologs = false;
    std::string map;
    bool naive = false;
    unsigned threads = 0; // 0: GESTREL_THREADS, else every core
    std::size_t memoryBytes = defaultHitMemory;
};

// The option wins over the environment, and the environment over the core count. Text in
// GESTREL_THREADS that atoi reads as 0 or below, such as "many" or "-2", counts as not set.
// hardware_concurrency may return 0 when it cannot tell, hence the final 1.
unsigned threadCount(const Settings& settings) {
    if (settings.threads > 0) return settings.threads;
    const char* setting = std::getenv("GESTREL_THREADS");
    const int asked = setting != nullptr ? std::atoi(setting) : 0;
    const unsigned cores = std::thread::hardware_concurrency();
    return asked > 0 ? unsigned(asked) : (cores > 0 ? cores : 1);
}

// Checks a value where it is read, and combinations of options only after the loop, so the order
// of options on the command line does not matter. When a valued option is repeated, the last one
// stands.
Settings readSettings(int argc, char** argv) {
    const CommandLine line = readCommandLine(
        argc, argv, program, gestrelVersion, printUsage,
        {"pvalue", "min-score", "background", "pseudocount", "map", "threads", "memory"},
        {"background-from-sequences", "skip-lowercase", "bed", "orthologs", "naive"});
    Settings settings;
    const std::vector<std::string>& files = line.files;
    for (const OptionValue& option : line.options) {
        if (option.name == "background-from-sequences") settings.backgroundFromSequences = true;
        if (option.name == "skip-lowercase") settings.skipLowercase = true;
        if (option.name == "bed") settings.bed = true;
        if (option.name == "orthologs") settings.orthologs = true;
        if (option.name == "naive") settings.naive = true;
        if (option.name == "pvalue") {
            settings.pvalue = numberOption(program, option);
            // Written as a negated condition so that a NaN, for which both comparisons are false,
            // would be refused too.
            if (!(settings.pvalue > 0 && settings.pvalue <= 1))
                failArgument(program, "--pvalue must be above 0 and at most 1 (got %s)",
                             option.value.c_str());
        }
        if (option.name == "min-score") {
            settings.minScore = numberOption(program, option);
            settings.hasMinScore = true;
        }
        if (option.name == "pseudocount") {
            settings.pseudocount = numberOption(program, option);
            if (!(settings.pseudocount > 0))
                failArgument(program, "--pseudocount must be above 0 (got %s)",
                             option.value.c_str());
        }
        if (option.name == "threads") {
            const long long threads = integerOption(program, option);
            if (threads < 1 || threads > 1024)
                failArgument(program, "--threads must be from 1 to 1024 (got %s)",
                             option.value.c_str());
            settings.threads = unsigned(threads);
        }
        if (option.name == "memory") {
            const long long megabytes = integerOption(program, option);
            // The upper limit keeps the byte count within the 32-bit record offsets of HitStore:
            // 2047 << 20 is 2,146,435,072, just under 2^31. Raising it means looking at the type
            // of those offsets first.
            if (megabytes < 1 || megabytes > 2047)
                failArgument(program, "--memory must be from 1 to 2047 megabytes (got %s)",
                             option.value.c_str());
            settings.memoryBytes = std::size_t(megabytes) << 20;
        }
        if (option.name == "background") settings.background = option.value;
        if (option.name == "map") settings.map = option.value;
    }
    if (files.size() < 2)
        failArgument(program, "give a motif file and at least one FASTA file (see --help)");
    // The first plain argument is the motif file and the rest are sequences in the order given.
    // With --orthologs that order is the species number.
    settings.motifFile = files[0];
    settings.sequenceFiles.assign(files.begin() + 1, files.end());
    if (settings.orthologs && settings.sequenceFiles.size() < 2)
        failArgument(program, "--orthologs needs one FASTA file per species, at least two");
    if (settings.orthologs && settings.bed)
        failArgument(program, "--bed and --orthologs do not go together");
    if (!settings.map.empty() && !settings.orthologs)
        failArgument(program, "--map needs --orthologs");
    // Standard input can be read through once only, so a second "-" would find nothing left. The
    // same reason rules out counting the background first, which reads the files before the scan
    // does.
    const auto inputs = std::count(settings.sequenceFiles.begin(), settings.sequenceFiles.end(),
                                   std::string(standardInput));
    if (inputs > 1) failArgument(program, "standard input (-) can be named once only");
    if (inputs > 0 && settings.backgroundFromSequences)
        failArgument(program, "--background-from-sequences reads the sequences twice, which "
                              "standard input (-) cannot give");
    if (settings.backgroundFromSequences && !settings.background.empty())
        failArgument(program, "give --background or --background-from-sequences, not both");
    return settings;
}

// Ends the program without unwinding, so destructors of the callers' locals do not run. The hit
// store's temporary files leave nothing behind even so, because they are removed from the
// directory as soon as they are made. [[noreturn]] lets callers use it as a guard with no return
// after it.
[[noreturn]] void failInput(const std::string& text) {
    std::fprintf(stderr, "%s: %s\n", program, text.c_str());
    std::exit(1);
}

// ---- Background ----------------------------------------------------------------

bool parseNumber(const std::string& text, double& value) {
    if (text.empty()) return false;
    // strtod sets errno on a range error but never clears it, so an old value would make a good
    // number look bad.
    errno = 0;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    // The whole text must be the number: "0.3" passes, "0.3x" stops at the x and fails. isfinite
    // turns away "inf" and "nan", which strtod accepts without an error. `value` may have been
    // changed even when the answer is false.
    return errno == 0 && *end == '\0' && std::isfinite(value);
}

// Splits at runs of separators and never yields an empty word, so "0.3,,0.2" split at commas gives
// two words, not three. A line of separators alone gives an empty list.
std::vector<std::string> wordsOf(const std::string& line, const char* separators) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && std::strchr(separators, line[i]))
            ++i;
        const std::size_t start = i;
        while (i < line.size() && !std::strchr(separators, line[i]))
            ++i;
        if (i > start) words.push_back(line.substr(start, i - start));
    }
    return words;
}

// Frequencies above 0 that sum to about 1, scaled to sum to exactly 1.
Column checkedBackground(const double values[4], const std::string& where) {
    // A frequency of 0 is refused because log-odds divide by the background. The sum may be off by
    // 0.01 to allow for rounded input: 0.3, 0.2, 0.2, 0.305 sums to 1.005 and is accepted, and the
    // first becomes 0.3 / 1.005, about 0.2985.
    double sum = 0;
    for (int b = 0; b < 4; ++b) {
        if (!(values[b] > 0))
            failInput(where + ": background frequency of " + "ACGT"[b] + " must be above 0 (got " +
                      std::to_string(values[b]) + ")");
        sum += values[b];
    }
    if (std::fabs(sum - 1) > 0.01)
        failInput(where + ": background frequencies must sum to 1 (they sum to " +
                  std::to_string(sum) + ")");
    Column background;
    for (int b = 0; b < 4; ++b)
        background[b] = values[b] / sum;
    return background;
}

// The largest background file read: far more than a MEME background of order 8.
constexpr std::uint64_t largestBackgroundFile = std::uint64_t(16) << 20;

// A MEME background file (order-0 lines "A 0.3"; higher orders ignored) or four numbers.
Column readBackgroundFile(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr) failInput(path + ": cannot read: " + std::strerror(errno));
    // -1 marks a base that has had no line yet, which the check at the end of the function turns
    // into an error naming the base.
    double values[4] = {-1, -1, -1, -1};
    std::vector<double> plain;
    bool lettered = false;
    long lineNumber = 0;
    char buffer[4096];
    std::string line;
    std::uint64_t bytesRead = 0;
    while (std::fgets(buffer, sizeof buffer, file)) {
        line = buffer;
        bytesRead += line.size();
        // chosenBackground has compared the size from stat already; counting here as well bounds
        // the reading of a file that grows in the meantime.
        if (bytesRead > largestBackgroundFile) {
            std::fclose(file);
            failInput(path + ": larger than " + std::to_string(largestBackgroundFile >> 20) +
                      " MB: not a background file");
        }
        if (line.empty() || line.back() != '\n') {
            // A line longer than the buffer holds no background entry worth reading.
            if (!std::feof(file)) continue;
        }
        ++lineNumber;
        const std::vector<std::string> words = wordsOf(line, " \t\r\n,");
        if (words.empty() || words[0][0] == '#') continue;
        const std::string where = path + ":" + std::to_string(lineNumber);
        double value = 0;
        if (std::isalpha(static_cast<unsigned char>(words[0][0]))) {
            // The number is checked before the length of the word, so a higher-order line such as
            // "AC 0.06" is ignored only if its second word is a number.
            if (words.size() < 2 || !parseNumber(words[1], value))
                failInput(where + ": expected a letter and its frequency, as 'A 0.3'");
            if (words[0].size() != 1) continue; // a longer word: higher order
            const char* at = std::strchr("ACGT", std::toupper(words[0][0]));
            if (at == nullptr) failInput(where + ": '" + words[0] + "' is not a base A, C, G or T");
            values[at - "ACGT"] = value;
            lettered = true;
            continue;
        }
        // Bare numbers may stand on one line or on several, since they are gathered over the whole
        // file and counted only at its end.
        for (const std::string& word : words) {
            if (!parseNumber(word, value)) failInput(where + ": '" + word + "' is not a number");
            plain.push_back(value);
        }
    }
    std::fclose(file);
    // Mixing the two forms is an error because neither reading could be preferred: the bare
    // numbers say nothing about which bases they belong to.
    if (lettered && !plain.empty())
        failInput(path + ": mixes lettered lines ('A 0.3') with bare numbers");
    if (!lettered) {
        if (plain.size() != 4)
            failInput(path + ": expected four background frequencies A C G T, found " +
                      std::to_string(plain.size()) + " numbers");
        std::copy(plain.begin(), plain.end(), values);
    }
    for (int b = 0; b < 4; ++b)
        if (values[b] < 0) failInput(path + ": no frequency for " + std::string(1, "ACGT"[b]));
    return checkedBackground(values, path);
}

// Reads all the sequences once before the scan opens them again. The counts start at 1 so that a
// base which never occurs still gets a frequency above 0, as log-odds need.
Column countedBackground(const Settings& settings) {
    double counts[4] = {1, 1, 1, 1};
    std::string letters;
    std::vector<unsigned char> codes;
    try {
        for (const std::string& path : settings.sequenceFiles) {
            FastaReader reader(path);
            while (reader.nextRecord()) {
                for (;;) {
                    letters.clear();
                    if (!reader.readLetters(letters, chunkLetters)) break;
                    codes.resize(letters.size());
                    // Gets the same lower-case setting as the scanner, so that --skip-lowercase
                    // applies to the background as well as to the scan.
                    encodeLetters(letters.data(), letters.size(), settings.skipLowercase,
                                  codes.data());
                    for (unsigned char code : codes)
                        if (code != notABase) counts[code] += 1;
                }
            }
        }
    } catch (const MotifError& error) {
        failInput(error.what());
    }
    // Both strands: A pairs with T, C with G.
    const double at = (counts[0] + counts[3]) / 2, cg = (counts[1] + counts[2]) / 2;
    // Worked example: sequences with three A and one C give counts 4, 2, 1, 1. Then at is 2.5, cg
    // is 1.5 and the total 8, so A and T get 0.3125 each, C and G 0.1875 each, which sums to 1.
    const double total = 2 * (at + cg);
    return {at / total, cg / total, cg / total, at / total};
}

// The choice goes from the most explicit source to the least: counted, "uniform", a file, four
// numbers, the motif file's own, and uniform when that has none. "uniform" is compared before the
// file system is asked, so a file of that name has to be given with a path, as ./uniform.
Column chosenBackground(const Settings& settings, const MotifSet& set) {
    if (settings.backgroundFromSequences) return countedBackground(settings);
    if (settings.background == "uniform") return {0.25, 0.25, 0.25, 0.25};
    if (!settings.background.empty()) {
        // A name that exists is a file, and must be a plain one of a sane size: a device
        // such as /dev/zero never ends, a pipe cannot be checked before it is read.
        struct stat status {};
        if (stat(settings.background.c_str(), &status) == 0) {
            const std::string& path = settings.background;
            if (S_ISDIR(status.st_mode)) failInput(path + ": cannot read: it is a folder");
            if (!S_ISREG(status.st_mode))
                failInput(path + ": cannot read: not a plain file (a device or a pipe); " +
                          "--background takes a file of base frequencies");
            if (std::uint64_t(status.st_size) > largestBackgroundFile)
                failInput(path + ": larger than " + std::to_string(largestBackgroundFile >> 20) +
                          " MB: not a background file");
            return readBackgroundFile(path);
        }
        // Reached only when stat finds nothing by that name, so an existing file called
        // "0.3,0.2,0.2,0.3" would be read as a file.
        const std::vector<std::string> words = wordsOf(settings.background, ",");
        double values[4];
        bool numbers = words.size() == 4;
        for (std::size_t b = 0; numbers && b < 4; ++b)
            numbers = parseNumber(words[b], values[b]);
        if (!numbers)
            failArgument(program,
                         "--background %s: no such file, and not four numbers A,C,G,T either",
                         echoed(settings.background).c_str());
        return checkedBackground(values, "--background");
    }
    if (!set.hasBackground) return {0.25, 0.25, 0.25, 0.25};
    double values[4];
    std::copy(set.background.begin(), set.background.end(), values);
    return checkedBackground(values, settings.motifFile + " (its background; see --background)");
}

// ---- Motifs as scanned ---------------------------------------------------------

struct PreparedMotif {
    // Kept whole after the scan, because passingLaw builds the score distribution again from them
    // and scoreInBits needs them to print a score.
    ScoreMatrix strands[2];  // forward, reverse complement
    // What the scanner gets: the same integer scores with the lowest score that counts as a hit.
    StrandMatrix scanned[2]; // with the thresholds
    std::string warning;     // why the motif can never hit, if it cannot
};

// Said once the input has been read without fault, so that an error stays one line.
void warnOfMotifsWithoutHits(const std::vector<PreparedMotif>& motifs) {
    for (const PreparedMotif& motif : motifs)
        if (!motif.warning.empty()) std::fputs(motif.warning.c_str(), stderr);
}

// The result has one entry per motif at the motif's index in set.motifs. The scans rely on that,
// using a single index for names, matrices and counts.
std::vector<PreparedMotif> prepareMotifs(const MotifSet& set, const Column& background,
                                         const Settings& settings) {
    std::vector<PreparedMotif> prepared(set.motifs.size());
    for (std::size_t m = 0; m < set.motifs.size(); ++m) {
        const Motif& motif = set.motifs[m];
        if (motif.columns.empty())
            failInput(motif.source + ":" + std::to_string(motif.line) + ": motif " + motif.id +
                      " has no columns");
        if (motif.columns.size() > maxMotifColumns)
            failInput(motif.source + ":" + std::to_string(motif.line) + ": motif " + motif.id +
                      " is wider than " + std::to_string(maxMotifColumns) + " columns");
        PreparedMotif& p = prepared[m];
        // The scores are rounded before the distribution is made, so the p-values belong to
        // exactly the integers the scanner adds up, with no second rounding between a window and
        // its threshold.
        p.strands[0] = roundedScoreMatrix(logOddsMatrix(motif, background, settings.pseudocount));
        // The reverse strand is scanned by turning the matrix round rather than the sequence, so
        // both strands run over the same forward letters and report forward starts.
        p.strands[1] = reverseComplementScores(p.strands[0]);
        bool pvalueReachable = false, scoreReachable = false;
        double smallest = 1;
        for (int strand = 0; strand < 2; ++strand) {
            const ScoreMatrix& matrix = p.strands[strand];
            // Made for each strand, because a background in which A differs from T or C from G
            // gives the same score different probabilities on the two strands.
            ScoreDistribution law = scoreDistribution(matrix, background);
            // The highest score has the smallest p-value of its strand. The lower of the two
            // strands' values is what the warning quotes.
            smallest = std::min(smallest, pvalueOfScore(law, matrix.highest));
            int threshold = thresholdForPvalue(law, settings.pvalue);
            // A threshold above the highest score can never be met. One strand within reach is
            // enough to keep the motif from being warned about, and the test comes before
            // --min-score raises the threshold, so that the warning can name the right cause.
            pvalueReachable = pvalueReachable || threshold <= matrix.highest;
            if (settings.hasMinScore) {
                const int least = scoreAtLeast(matrix, settings.minScore);
                scoreReachable = scoreReachable || least <= matrix.highest;
                // Both conditions are lower limits on the same integer score, so the stricter one
                // covers both and the scanner has a single comparison to make.
                threshold = std::max(threshold, least);
            }
            p.scanned[strand].scores = matrix.scores;
            p.scanned[strand].threshold = threshold;
        }
        // A narrow motif's best word can be commoner than the threshold asks (4^-w under
        // a uniform background): it finds nothing, even on its own consensus.
        char text[512];
        // The p-value is named first when neither limit can be reached. With a uniform background
        // and one best word, width 6 gives 4^-6, above the default 1e-4, while width 7 gives 4^-7,
        // about 0.00006, and can hit.
        if (!pvalueReachable) {
            std::snprintf(text, sizeof text,
                          "%s: motif %s (width %zu) can never reach p <= %g: the smallest "
                          "p-value it can reach is %.3g; it gets no hit\n",
                          program, motif.id.c_str(), motif.columns.size(), settings.pvalue,
                          smallest);
            p.warning = text;
        } else if (settings.hasMinScore && !scoreReachable) {
            std::snprintf(text, sizeof text,
                          "%s: motif %s can never reach --min-score %g: its highest score is "
                          "%.3f bits; it gets no hit\n",
                          program, motif.id.c_str(), settings.minScore,
                          scoreInBits(p.strands[0], p.strands[0].highest));
            p.warning = text;
        }
    }
    return prepared;
}

// ---- Hits ----------------------------------------------------------------------

// The other strand's letters of `length` letters, as read on it (5' to 3').
void reverseComplementLetters(const char* letters, std::size_t length, std::string& out) {
    // Walks the letters from the end and swaps each base for its partner, keeping its case; other
    // letters pass through as they are. "ACg" becomes "cGT". `letters` must not point into `out`,
    // which is resized and overwritten on the way.
    out.resize(length);
    for (std::size_t i = 0; i < length; ++i) {
        char c = letters[length - 1 - i];
        switch (c) {
        case 'A':
            c = 'T';
            break;
        case 'C':
            c = 'G';
            break;
        case 'G':
            c = 'C';
            break;
        case 'T':
            c = 'A';
            break;
        case 'a':
            c = 't';
            break;
        case 'c':
            c = 'g';
            break;
        case 'g':
            c = 'c';
            break;
        case 't':
            c = 'a';
            break;
        default:
            break;
        }
        out[i] = c;
    }
}

// Fixes the numbering that the callbacks undo: motif m is at 2m on the forward strand and 2m + 1
// on the reverse. Matrix 7 is thus motif 3, reverse. The window counts are read by the same
// numbers.
std::vector<StrandMatrix> strandMatrices(const std::vector<PreparedMotif>& motifs) {
    std::vector<StrandMatrix> matrices;
    for (const PreparedMotif& motif : motifs) {
        matrices.push_back(motif.scanned[0]);
        matrices.push_back(motif.scanned[1]);
    }
    return matrices;
}

// The distribution of a strand's scores from its threshold up, made again where the
// p-values of hits are wanted: keeping every motif's from the start would cost each the
// range of its scores (tens of thousands of steps), not its width.
ScoreDistribution passingLaw(const PreparedMotif& motif, int strand, const Column& background) {
    ScoreDistribution law = scoreDistribution(motif.strands[strand], background);
    // No hit scores below its threshold, so the part of the distribution under it is never asked
    // for.
    keepTailFrom(law, motif.scanned[strand].threshold);
    return law;
}

// Per motif and strand, how many hits had each score: the p-value is a function of
// strand and score, so this is every hit's p-value, exactly. A strand lists the scores
// hit while they are few, then turns to one slot per score from the threshold to the
// highest; either way its memory grows with the hits, not with the motif's range.
struct StrandCounts {
    bool dense = false;
    int first = 0;                     // dense: the score of slot 0 (the threshold)
    // Runs parallel to `counts` while the strand is listed: counts[k] is the number of hits with
    // scores[k]. Once the strand is dense this list is empty and the slot number alone gives the
    // score.
    std::vector<int> scores;           // listed: the scores hit, ascending
    std::vector<std::uint64_t> counts; // per slot; the q-values' bits once computed
    std::vector<double> pvalues;       // per slot, once the scan is over

    // The score must be one that was added. For a listed strand, lower_bound would otherwise
    // return the slot of the next higher score, or one past the end.
    std::size_t slotOf(int score) const {
        if (dense) return std::size_t(score - first);
        return std::size_t(std::lower_bound(scores.begin(), scores.end(), score) - scores.begin());
    }
    // Called once per hit, so `score` lies between matrix.threshold and `highest`, and the slot
    // arithmetic below depends on that. `highest` is the best score of the same strand's matrix.
    void add(int score, const StrandMatrix& matrix, int highest) {
        if (dense) {
            ++counts[std::size_t(score - first)];
            return;
        }
        const auto at = std::lower_bound(scores.begin(), scores.end(), score);
        const std::ptrdiff_t i = at - scores.begin();
        if (at != scores.end() && *at == score) {
            ++counts[std::size_t(i)];
            return;
        }
        // One slot for each score that can pass, both ends included. It is at least 1 here, since
        // a hit exists.
        const std::size_t range = std::size_t(highest - matrix.threshold) + 1;
        // A listed score costs two entries, one in each vector, so listing stops when it would
        // take more than half as many scores as there are slots. With threshold 5000 and highest
        // 5004 the range is 5: two distinct scores are listed, and the third, as 2 * 3 > 5, makes
        // the strand dense. The fixed limit bounds the cost of inserting into the middle of the
        // vectors.
        if (scores.size() < listedScores && 2 * (scores.size() + 1) <= range) {
            scores.insert(at, score);
            counts.insert(counts.begin() + i, 1);
            return;
        }
        // Carries the listed counts over before the new score is added. In the example, hits at
        // 5003, 5001 and then 5004 leave the slots 0, 1, 0, 1, 1.
        std::vector<std::uint64_t> slots(range, 0);
        for (std::size_t k = 0; k < scores.size(); ++k)
            slots[std::size_t(scores[k] - matrix.threshold)] = counts[k];
        ++slots[std::size_t(score - matrix.threshold)];
        counts.swap(slots);
        // Swapping with an empty vector gives the memory back, whereas clear() would keep the
        // capacity.
        std::vector<int>().swap(scores);
        dense = true;
        first = matrix.threshold;
    }
    // Slot by slot, from the strand's distribution.
    void fillPvalues(const ScoreDistribution& law) {
        // Meant for after the last add, which inserts slots without touching `pvalues`. It has to
        // come before qvaluesInPlace, which reads the p-value of a slot under the same index as
        // its count.
        pvalues.resize(counts.size());
        for (std::size_t k = 0; k < counts.size(); ++k)
            pvalues[k] = pvalueOfScore(law, dense ? first + long(k) : scores[k]);
    }
    // Scores listed before the strand turns to a slot per score.
    static constexpr std::size_t listedScores = 1024;
};

struct ScoreCounts {
    StrandCounts strands[2]; // empty until the motif's first hit on that strand
};

// Benjamini-Hochberg over all tests of each motif, from the counts: the hits sorted by
// p-value have q = min over ranks r' >= r of p(r') tests / r', and hits that share a
// p-value share the q-value of the last of them. The windows not reported all have
// larger p-values; the minimum is taken over the reported ones only, which can only
// make a q-value larger than the full computation would. The q-values replace the
// counts in place, read back with qvalueAt. A strand's p-value falls as the score
// rises, so both strands are walked from the threshold up, the largest p-value first.
void qvaluesInPlace(ScoreCounts& counts, std::uint64_t tests) {
    // Starts as the number of all hits, the rank of the largest p-value, and falls as the walk
    // moves to smaller ones. With 1000 tests and two hits at 0.001 and 0.0001, the first gets
    // 0.001 * 1000 / 2 = 0.5 and the second 0.0001 * 1000 / 1 = 0.1.
    std::uint64_t rank = 0; // of the last hit with the p-value at hand
    for (const StrandCounts& strand : counts.strands)
        for (std::uint64_t count : strand.counts)
            rank += count;
    const double m = double(tests);
    // Starts at 1 so that no q-value exceeds it, and only ever falls, which makes it the minimum
    // over all the ranks passed so far.
    double running = 1;
    std::size_t at[2] = {0, 0};
    // A dense strand has slots for scores no window had. They must not set the p-value at hand:
    // after the last hit `rank` is 0, and an empty slot there would make the step divide by it.
    const auto skipEmpty = [&counts, &at](int strand) {
        const std::vector<std::uint64_t>& strandCounts = counts.strands[strand].counts;
        while (at[strand] < strandCounts.size() && strandCounts[at[strand]] == 0)
            ++at[strand];
    };
    skipEmpty(0);
    skipEmpty(1);
    for (;;) {
        // Takes the larger of the p-values at the two positions, which merges the strands into one
        // falling sequence. -1 lies below any p-value and so means that both strands are used up,
        // at once for a motif without hits.
        double pvalue = -1;
        for (int strand = 0; strand < 2; ++strand)
            if (at[strand] < counts.strands[strand].counts.size())
                pvalue = std::max(pvalue, counts.strands[strand].pvalues[at[strand]]);
        if (pvalue < 0) break;
        running = std::min(running, pvalue * m / double(rank));
        const std::uint64_t qBits = std::bit_cast<std::uint64_t>(running);
        for (int strand = 0; strand < 2; ++strand) {
            StrandCounts& side = counts.strands[strand];
            // Takes in every slot with this very p-value, on both strands, so that tied hits get
            // one q-value. The comparison is exact because `pvalue` was copied from one of these
            // slots.
            while (at[strand] < side.counts.size() && side.pvalues[at[strand]] == pvalue) {
                // The count has to leave the rank before the next line replaces it with the
                // q-value's bits; the other way round the rank would be lost.
                rank -= side.counts[at[strand]];
                side.counts[at[strand]] = side.counts[at[strand]] > 0 ? qBits : 0;
                ++at[strand];
            }
            skipEmpty(strand);
        }
    }
}

// Valid only after qvaluesInPlace; before that the slot holds a count, whose bits mean nothing as
// a double. The score must be that of a hit on this strand.
double qvalueAt(const ScoreCounts& counts, int strand, int score) {
    const StrandCounts& side = counts.strands[strand];
    return std::bit_cast<double>(side.counts[side.slotOf(score)]);
}

double pvalueAt(const ScoreCounts& counts, int strand, int score) {
    const StrandCounts& side = counts.strands[strand];
    return side.pvalues[side.slotOf(score)];
}

struct Output {
    std::FILE* out = stdout;
    // Standard output is buffered, so a full disk may show only when the buffer is written out.
    // Flushing and then asking for the error flag catches both a failure now and one during an
    // earlier printf.
    void check() {
        if (std::fflush(out) != 0 || std::ferror(out))
            failInput(std::string("cannot write standard output: ") + std::strerror(errno));
    }
};

int bedScore(double pvalue) {
    // The logarithm of 0 is minus infinity, so a p-value of 0 gets the top score directly.
    // Otherwise 1e-4 gives 400, and 1e-10 and smaller are held at 1000.
    if (pvalue <= 0) return 1000;
    return int(std::min(1000.0, std::round(-100 * std::log10(pvalue))));
}

// The plain scan: every hit of every sequence of every file, kept in the hit store (in
// memory up to --memory, then in temporary files) and printed once every file is read,
// so that a bad input prints nothing.
void scanAll(const Settings& settings, const MotifSet& set,
             const std::vector<PreparedMotif>& motifs, const Column& background) {
    RecordScanner scanner(strandMatrices(motifs), settings.skipLowercase, settings.naive,
                          threadCount(settings));
    // Declared before the store, which holds a reference to it and must be destroyed first. The
    // store sees names added later, as the reference is to the vector and not to its elements.
    std::vector<std::string> names;
    std::vector<std::uint32_t> fileOf; // per sequence
    HitStore store(settings.bed ? HitOrder::byName : HitOrder::byMotif, names,
                   settings.memoryBytes);
    std::vector<ScoreCounts> counts(motifs.size());
    std::vector<std::uint64_t> windowCounts;
    try {
        for (std::size_t f = 0; f < settings.sequenceFiles.size(); ++f) {
            FastaReader reader(settings.sequenceFiles[f]);
            while (reader.nextRecord()) {
                // The sequence's place in input order over all files. It stands for the name in
                // stored hits, so a name used twice still gives two separate sequences.
                const std::uint32_t sequence = std::uint32_t(names.size());
                names.push_back(reader.name());
                fileOf.push_back(std::uint32_t(f));
                // Pulls the record's letters through the first callback and reports hits through
                // the second. windowCounts is handed over for every record and read only after the
                // last, as the number of tests of each matrix.
                scanner.scanRecord(
                    [&reader](std::string& letters, std::size_t limit) {
                        return reader.readLetters(letters, limit);
                    },
                    [&](std::size_t matrix, std::uint64_t start, int score, const char* letters) {
                        StoredHit hit;
                        hit.motif = std::uint32_t(matrix / 2);
                        hit.sequence = sequence;
                        hit.start = start;
                        hit.score = score;
                        hit.strand = std::uint8_t(matrix % 2);
                        hit.width = std::uint16_t(motifs[hit.motif].strands[0].scores.size());
                        const PreparedMotif& motif = motifs[hit.motif];
                        // Goes to memory while the hit itself may go to a temporary file. The
                        // counts alone are enough for all the p- and q-values, so the stored hits
                        // need to be read back only once, for printing.
                        counts[hit.motif].strands[hit.strand].add(
                            score, motif.scanned[hit.strand], motif.strands[hit.strand].highest);
                        store.add(hit, letters);
                    },
                    windowCounts);
            }
        }
    } catch (const MotifError& error) {
        failInput(error.what());
    }
    // Done before the warnings and the header, so that a failure to write temporary files still
    // comes before any output.
    try {
        store.finish();
    } catch (const MotifError& error) {
        failInput(error.what());
    }
    warnOfMotifsWithoutHits(motifs);
    for (std::size_t m = 0; m < motifs.size(); ++m) {
        for (int strand = 0; strand < 2; ++strand) {
            StrandCounts& side = counts[m].strands[strand];
            // Distributions are made only for strands that were hit, and each is dropped as soon
            // as its p-values are filled in, so no two of them are held at once.
            if (!side.counts.empty()) side.fillPvalues(passingLaw(motifs[m], strand, background));
        }
        // The tests are the scored windows of both strands together, and this must follow
        // fillPvalues for both. The call overwrites the counts, so it can be made once per motif
        // only.
        qvaluesInPlace(counts[m], windowCounts[2 * m] + windowCounts[2 * m + 1]);
    }
    // With several files, hits of sequences that share a name are told apart by a last
    // column naming the file.
    const bool fileColumn = settings.sequenceFiles.size() > 1;
    std::vector<std::string> fileCells;
    for (const std::string& path : settings.sequenceFiles)
        fileCells.push_back(tsvCell(path));
    std::vector<std::string> motifCells;
    for (const Motif& motif : set.motifs)
        motifCells.push_back(tsvCell(motif.id));
    if (!settings.bed)
        std::printf("motif\tsequence\tstart\tend\tstrand\tscore\tpvalue\tqvalue\tmatched%s\n",
                    fileColumn ? "\tfile" : "");
    std::string matched;
    try {
        // Runs in the order the store was made for, with `letters` valid only within the call. p-
        // and q-values are looked up by strand and score, which were counted for this same hit
        // during the scan.
        store.forEach([&](const StoredHit& hit, const char* letters) {
            const PreparedMotif& motif = motifs[hit.motif];
            const double pvalue = pvalueAt(counts[hit.motif], hit.strand, hit.score);
            const char strand = hit.strand == 0 ? '+' : '-';
            const char* file = fileColumn ? fileCells[fileOf[hit.sequence]].c_str() : "";
            if (settings.bed) {
                // BED counts from 0 and leaves the end out, the table counts from 1 and includes
                // it. A window of width 6 at start 9 is therefore 9 to 15 here and 10 to 15 in the
                // table.
                std::printf("%s\t%llu\t%llu\t%s\t%d\t%c%s%s\n", names[hit.sequence].c_str(),
                            (unsigned long long)hit.start,
                            (unsigned long long)(hit.start + hit.width),
                            set.motifs[hit.motif].id.c_str(), bedScore(pvalue), strand,
                            fileColumn ? "\t" : "", file);
                return;
            }
            // The letters are kept as on the forward strand, so a reverse hit is turned round only
            // now, for the column that shows the window as read on its strand.
            if (hit.strand == 0)
                matched.assign(letters, hit.width);
            else
                reverseComplementLetters(letters, hit.width, matched);
            const double qvalue = qvalueAt(counts[hit.motif], hit.strand, hit.score);
            std::printf("%s\t%s\t%llu\t%llu\t%c\t%.3f\t%.3g\t%.3g\t%s%s%s\n",
                        motifCells[hit.motif].c_str(), tsvCell(names[hit.sequence]).c_str(),
                        (unsigned long long)(hit.start + 1),
                        (unsigned long long)(hit.start + hit.width), strand,
                        scoreInBits(motif.strands[0], hit.score), pvalue, qvalue, matched.c_str(),
                        fileColumn ? "\t" : "", file);
        });
    } catch (const MotifError& error) {
        failInput(error.what());
    }
    Output().check();
}

// ---- Orthologs -----------------------------------------------------------------

// A sequence's best hit of a motif; its letters are kept apart, at a place fixed by the
// sequence and the motif.
struct BestHit {
    std::uint64_t start = 0;
    int score = 0;
    char strand = '+';
    // False in a new slot, which tells "no passing window" apart from a real hit with score 0 at
    // start 0.
    bool present = false;
};

struct SpeciesHits {
    std::vector<std::string> names;
    // From a name to its index in `names`, which is also the sequence number used in `best` and
    // `letters`.
    std::unordered_map<std::string, std::size_t> byName;
    // Laid out by sequence, then motif, at sequence * motifs + motif: with 3 motifs, motif 1 of
    // sequence 2 is in slot 7. Its size follows the number of sequences and motifs, however many
    // windows pass.
    std::vector<BestHit> best; // per sequence and motif
    std::vector<char> letters; // per sequence, every motif's letters one after the other,
                               // as they stand on the forward strand
};

// A strict order over hits of one motif in one sequence: higher score, then earlier start, then
// the forward strand, as '+' comes before '-' in ASCII. A window is seen once per strand, so no
// two hits tie, and the winner does not depend on the order in which they arrive.
bool better(const BestHit& a, const BestHit& b) {
    if (a.score != b.score) return a.score > b.score;
    if (a.start != b.start) return a.start < b.start;
    return a.strand < b.strand;
}

SpeciesHits bestHitsOf(const std::string& path, RecordScanner& scanner,
                       const std::vector<PreparedMotif>& motifs,
                       const std::vector<std::size_t>& letterPlace, std::size_t lettersEach) {
    SpeciesHits species;
    std::unordered_map<std::string, long> headerLine;
    std::vector<std::uint64_t> windowCounts;
    FastaReader reader(path);
    while (reader.nextRecord()) {
        // Genes are looked up by sequence name, so a name may occur once only in a species' file.
        // The line of the first one is kept just for this message.
        const auto seen = headerLine.find(reader.name());
        if (seen != headerLine.end())
            throw MotifError(path + ":" + std::to_string(reader.headerLine()) + ": sequence name " +
                             reader.name() + " appears twice (first at line " +
                             std::to_string(seen->second) + ")");
        headerLine.emplace(reader.name(), reader.headerLine());
        const std::size_t sequence = species.names.size();
        species.byName.emplace(reader.name(), sequence);
        species.names.push_back(reader.name());
        // Grown before the record is scanned, since the callback writes straight into this
        // sequence's part. New slots start with `present` false, so a sequence without hits needs
        // nothing more.
        species.best.resize(species.names.size() * motifs.size());
        species.letters.resize(species.names.size() * lettersEach);
        scanner.scanRecord(
            [&reader](std::string& letters, std::size_t limit) {
                return reader.readLetters(letters, limit);
            },
            [&](std::size_t matrix, std::uint64_t start, int score, const char* letters) {
                const std::size_t m = matrix / 2;
                BestHit hit;
                hit.start = start;
                hit.score = score;
                hit.strand = matrix % 2 == 0 ? '+' : '-';
                hit.present = true;
                BestHit& slot = species.best[sequence * motifs.size() + m];
                // Most of a sequence's hits can be dropped here without copying a letter; only a
                // new best one overwrites the slot and its letters, and the two must change
                // together.
                if (slot.present && !better(hit, slot)) return;
                slot = hit;
                std::copy(letters, letters + motifs[m].strands[0].scores.size(),
                          species.letters.begin() +
                              std::ptrdiff_t(sequence * lettersEach + letterPlace[m]));
            },
            windowCounts);
    }
    return species;
}

// Per gene, its sequence name in each species: from the map (read as gestrel-prepare
// reads it), or species 0's names.
std::vector<std::vector<std::string>> orthologNames(const Settings& settings,
                                                    const SpeciesHits& first) {
    // The outer index is the gene, in output order, and the inner one the species. Without a map
    // the same name is repeated for every species, so species 0 always has the sequence and the
    // others may lack it.
    const std::size_t speciesCount = settings.sequenceFiles.size();
    if (!settings.map.empty()) return readMap(program, settings.map, speciesCount);
    std::vector<std::vector<std::string>> genes;
    for (const std::string& name : first.names)
        genes.push_back(std::vector<std::string>(speciesCount, name));
    return genes;
}

void scanOrthologs(const Settings& settings, const MotifSet& set,
                   const std::vector<PreparedMotif>& motifs, const Column& background) {
    RecordScanner scanner(strandMatrices(motifs), settings.skipLowercase, settings.naive,
                          threadCount(settings));
    // Where each motif's letters begin within a sequence's share. Widths 6, 8 and 10 give places
    // 0, 6 and 14 and a share of 24, so motif 1 of sequence 2 begins at 2 * 24 + 6 = 54. Fixed
    // places spare a string per sequence and motif.
    std::vector<std::size_t> letterPlace;
    std::size_t lettersEach = 0;
    for (const PreparedMotif& motif : motifs) {
        letterPlace.push_back(lettersEach);
        lettersEach += motif.strands[0].scores.size();
    }
    std::vector<SpeciesHits> species;
    try {
        for (const std::string& path : settings.sequenceFiles)
            species.push_back(bestHitsOf(path, scanner, motifs, letterPlace, lettersEach));
    } catch (const MotifError& error) {
        failInput(error.what());
    }
    // All species are scanned and the genes known before the header is printed.
    const std::vector<std::vector<std::string>> genes = orthologNames(settings, species[0]);
    warnOfMotifsWithoutHits(motifs);
    const std::size_t speciesCount = species.size();
    std::printf("motif\tgene\tspecies_with_hit\tconserved");
    for (std::size_t s = 0; s < speciesCount; ++s)
        std::printf("\tsequence_%zu\tstart_%zu\tend_%zu\tstrand_%zu\tscore_%zu\tpvalue_%zu"
                    "\tmatched_%zu",
                    s, s, s, s, s, s, s);
    std::printf("\n");
    std::size_t missing = 0;
    std::string matched;
    std::vector<std::size_t> inSpecies0(motifs.size(), 0), conservedGenes(motifs.size(), 0);
    for (std::size_t m = 0; m < motifs.size(); ++m) {
        const ScoreMatrix& matrix = motifs[m].strands[0];
        // Made at the motif's first hit, which many motifs never have.
        ScoreDistribution laws[2];
        bool lawsMade = false;
        for (const std::vector<std::string>& names : genes) {
            std::string fields;
            int withHit = 0;
            bool inFirst = false;
            for (std::size_t s = 0; s < speciesCount; ++s) {
                const auto found = species[s].byName.find(names[s]);
                if (found == species[s].byName.end()) {
                    // The same genes are gone through for every motif, so counting during the
                    // first one alone counts a missing sequence once.
                    if (m == 0) ++missing;
                    fields += "\tna\tna\tna\tna\tna\tna\tna";
                    continue;
                }
                const std::size_t slot = found->second * motifs.size() + m;
                const BestHit& hit = species[s].best[slot];
                if (!hit.present) {
                    fields += "\t" + tsvCell(names[s]) + "\tna\tna\tna\tna\tna\tna";
                    continue;
                }
                const std::size_t width = matrix.scores.size();
                const char* letters =
                    species[s].letters.data() + found->second * lettersEach + letterPlace[m];
                if (hit.strand == '+')
                    matched.assign(letters, width);
                else
                    reverseComplementLetters(letters, width, matched);
                // Both strands' distributions are made together at the first hit and reused for
                // the motif's other genes and species. They live inside the motif loop, so only
                // one motif's are held at a time.
                if (!lawsMade)
                    for (int strand = 0; strand < 2; ++strand)
                        laws[strand] = passingLaw(motifs[m], strand, background);
                lawsMade = true;
                const double pvalue = pvalueOfScore(laws[hit.strand == '+' ? 0 : 1], hit.score);
                // Holds the numeric columns only. The sequence name and the matched letters have
                // no fixed length and are appended as strings outside it.
                char text[128];
                std::snprintf(text, sizeof text, "\t%llu\t%llu\t%c\t%.3f\t%.3g\t",
                              (unsigned long long)(hit.start + 1),
                              (unsigned long long)(hit.start + width), hit.strand,
                              scoreInBits(matrix, hit.score), pvalue);
                fields += "\t" + tsvCell(names[s]) + text + matched;
                ++withHit;
                if (s == 0) inFirst = true;
            }
            // The count includes species 0, so two means it and at least one other. Hits in
            // species 0 and 2 are conserved; hits in 1 and 2 alone give a species_with_hit of 2
            // and a conserved of 0.
            const bool conserved = inFirst && withHit >= 2;
            std::printf("%s\t%s\t%d\t%d%s\n", tsvCell(set.motifs[m].id).c_str(),
                        tsvCell(names[0]).c_str(), withHit, conserved ? 1 : 0, fields.c_str());
            // Adds 0 or 1 from the bool, for the summary line of the motif.
            inSpecies0[m] += inFirst;
            conservedGenes[m] += conserved;
        }
    }
    // Checked before the summaries, so that they are not printed for a table that could not be
    // written.
    Output().check();
    if (missing > 0)
        std::fprintf(stderr, "%s: %zu ortholog sequences named by the genes are missing (na)\n",
                     program, missing);
    for (std::size_t m = 0; m < motifs.size(); ++m)
        std::fprintf(stderr, "%s: %s: a hit in species 0 in %zu of %zu genes, conserved in %zu\n",
                     program, set.motifs[m].id.c_str(), inSpecies0[m], genes.size(),
                     conservedGenes[m]);
}

} // namespace

int main(int argc, char** argv) {
    const Settings settings = readSettings(argc, argv);
    MotifSet set;
    try {
        // Read first because the background may come from this file and the matrices need both.
        set = readMotifFile(settings.motifFile);
    } catch (const MotifError& error) {
        failInput(error.what());
    }
    if (set.motifs.empty()) failInput(settings.motifFile + ": no motif");
    // With --background-from-sequences this reads all the FASTA files once, so a fault in them is
    // reported here, before the motifs are prepared.
    const Column background = chosenBackground(settings, set);
    const std::vector<PreparedMotif> motifs = prepareMotifs(set, background, settings);
    if (settings.orthologs)
        scanOrthologs(settings, set, motifs, background);
    else
        scanAll(settings, set, motifs, background);
    return 0;
}
