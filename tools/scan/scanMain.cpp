// gestrel-scan: finds the windows of FASTA sequences that a motif file's motifs match
// with a small p-value, on both strands; or, with --orthologs, each gene's best match in
// every species and whether it is conserved.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "driver/version.h"
#include "fasta.h"
#include "motif.h"
#include "options.h"
#include "orthologs.h"
#include "scanner.h"
#include "scoreDistribution.h"

namespace {

// Turns a motif file and FASTA files into one sorted report. main reads settings, motifs and
// background in that order, since each step may need the one before, then builds a score matrix, a
// score distribution and an integer threshold for each motif and strand. Both modes feed those
// matrices to a RecordScanner that pulls letters from a FastaReader, and hitOf turns its raw finds
// into Hit values. scanAll keeps all hits, because q-values and sorting need them together, while
// scanOrthologs keeps one best hit per sequence and motif. Results go to standard output only
// after the last input has been read.
constexpr const char* program = "gestrel-scan";

// Handed to readCommandLine as the function that prints the help. The column lists, defaults and
// limits in this text are written out by hand, so a change to printTable, printBed, scanOrthologs
// or the Settings defaults has to be made here as well.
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
        "p-value by chance. A small p-value does not guarantee a positive score where the\n"
        "background is skewed; --min-score asks for that too.\n"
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
        "                              score min(1000, round(-100 log10 p-value)), strand;\n"
        "                              sorted by sequence name (byte order), start, end,\n"
        "                              as sort -k1,1 -k2,2n and genome tools want\n"
        "  --orthologs                 one FASTA file per species, species 0 first, as\n"
        "                              gestrel-prepare takes them (see below)\n"
        "  --map FILE                  with --orthologs: one line per gene naming its\n"
        "                              sequence in each species (# starts a comment line);\n"
        "                              without it orthologs share their sequence name\n"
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
        "Sequences are read piece by piece, so memory grows with the hits, not with the\n"
        "files. Problems with the input end the program with one line on standard error,\n"
        "'gestrel-scan: FILE:LINE: what is wrong', and exit status 1, before anything is\n"
        "printed.\n");
}

// The checked command line. readSettings fills it and enforces the rules between options, so the
// later stages read it without repeating those checks.
struct Settings {
    std::string motifFile;
    std::vector<std::string> sequenceFiles;
    double pvalue = 1e-4;
    // Kept apart from minScore because every number, 0 and negatives included, is a usable bound;
    // no value of minScore could stand for "not given".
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
};

// Picks the thread count in order of precedence: the option, then the environment variable, then
// the number of cores.
unsigned threadCount(const Settings& settings) {
    if (settings.threads > 0) return settings.threads;
    const char* setting = std::getenv("GESTREL_THREADS");
    // atoi gives 0 for text that does not start with a number, so GESTREL_THREADS=many counts as
    // unset and falls through to the cores, as do 0 and negative values.
    const int asked = setting != nullptr ? std::atoi(setting) : 0;
    const unsigned cores = std::thread::hardware_concurrency();
    // hardware_concurrency may return 0 when the number of cores is unknown; the scan then gets
    // one thread.
    return asked > 0 ? unsigned(asked) : (cores > 0 ? cores : 1);
}

// Works in two passes: the loop checks each option by itself, then the tests below it check
// combinations, which cannot be judged until all options are stored. All of this happens before
// any file is opened.
Settings readSettings(int argc, char** argv) {
    const CommandLine line = readCommandLine(
        argc, argv, program, gestrelVersion, printUsage,
        {"pvalue", "min-score", "background", "pseudocount", "map", "threads"},
        {"background-from-sequences", "skip-lowercase", "bed", "orthologs", "naive"});
    Settings settings;
    const std::vector<std::string>& files = line.files;
    // The names tested here must match the two lists given to readCommandLine above. A later entry
    // for the same option overwrites an earlier one.
    for (const OptionValue& option : line.options) {
        if (option.name == "background-from-sequences") settings.backgroundFromSequences = true;
        if (option.name == "skip-lowercase") settings.skipLowercase = true;
        if (option.name == "bed") settings.bed = true;
        if (option.name == "orthologs") settings.orthologs = true;
        if (option.name == "naive") settings.naive = true;
        if (option.name == "pvalue") {
            settings.pvalue = numberOption(program, option);
            // Written as a negated condition so that NaN, which fails every comparison, is
            // rejected too. The pseudocount test below has the same form for the same reason.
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
        if (option.name == "background") settings.background = option.value;
        if (option.name == "map") settings.map = option.value;
    }
    // The first file is the motif file and the rest are sequences, so two is the minimum in either
    // mode; --orthologs raises it to three below.
    if (files.size() < 2)
        failArgument(program, "give a motif file and at least one FASTA file (see --help)");
    settings.motifFile = files[0];
    settings.sequenceFiles.assign(files.begin() + 1, files.end());
    if (settings.orthologs && settings.sequenceFiles.size() < 2)
        failArgument(program, "--orthologs needs one FASTA file per species, at least two");
    if (settings.orthologs && settings.bed)
        failArgument(program, "--bed and --orthologs do not go together");
    if (!settings.map.empty() && !settings.orthologs)
        failArgument(program, "--map needs --orthologs");
    // A stream can be consumed only once, so "-" may stand for one sequence file at most, and for
    // none when countedBackground has to read the sequences ahead of the scan.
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

// Ends the program with status 1 and one line on standard error. Callers rely on it not returning:
// they go on to use the value they have just checked without an else branch.
[[noreturn]] void failInput(const std::string& text) {
    std::fprintf(stderr, "%s: %s\n", program, text.c_str());
    std::exit(1);
}

// ---- Background ----------------------------------------------------------------

bool parseNumber(const std::string& text, double& value) {
    // Needed because strtod on an empty text stops at its terminator, which the end test below
    // would take for a fully read number.
    if (text.empty()) return false;
    // strtod sets errno on overflow or underflow but does not clear it on success, so a leftover
    // value from an earlier call would make a good number look bad.
    errno = 0;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    // The end test rejects trailing text such as "0.3x", and isfinite rejects "inf" and "nan",
    // which strtod accepts. On failure value may already have been overwritten, so callers must
    // not use it.
    return errno == 0 && *end == '\0' && std::isfinite(value);
}

// Splits at any character of separators and treats a run of them as one, so no empty words come
// out: "A \t0.3\n" gives "A" and "0.3", and a blank line gives an empty list.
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
    // Each frequency must be above 0 because log-odds scores divide by it. The negated test also
    // catches NaN.
    double sum = 0;
    for (int b = 0; b < 4; ++b) {
        if (!(values[b] > 0))
            failInput(where + ": background frequency of " + "ACGT"[b] + " must be above 0 (got " +
                      std::to_string(values[b]) + ")");
        sum += values[b];
    }
    // The tolerance lets rounded input through: 0.3, 0.2, 0.2, 0.295 sums to 0.995 and passes, and
    // the division below turns the first value into about 0.3015.
    if (std::fabs(sum - 1) > 0.01)
        failInput(where + ": background frequencies must sum to 1 (they sum to " +
                  std::to_string(sum) + ")");
    Column background;
    for (int b = 0; b < 4; ++b)
        background[b] = values[b] / sum;
    return background;
}

// A MEME background file (order-0 lines "A 0.3"; higher orders ignored) or four numbers.
Column readBackgroundFile(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr) failInput(path + ": cannot read: " + std::strerror(errno));
    // -1 marks a base that no line has set. It keeps a missing base apart from one given as 0,
    // which passes the test at the end of this function and is then refused by checkedBackground
    // with its own message.
    double values[4] = {-1, -1, -1, -1};
    std::vector<double> plain;
    bool lettered = false;
    long lineNumber = 0;
    char buffer[4096];
    std::string line;
    while (std::fgets(buffer, sizeof buffer, file)) {
        line = buffer;
        if (line.empty() || line.back() != '\n') {
            // A line longer than the buffer holds no background entry worth reading.
            if (!std::feof(file)) continue;
        }
        ++lineNumber;
        const std::vector<std::string> words = wordsOf(line, " \t\r\n,");
        // Blank lines and # lines are skipped after being counted, so that the line numbers in
        // messages still match the file.
        if (words.empty() || words[0][0] == '#') continue;
        const std::string where = path + ":" + std::to_string(lineNumber);
        double value = 0;
        if (std::isalpha(static_cast<unsigned char>(words[0][0]))) {
            // The number is parsed before the length of the word is looked at, so a malformed
            // frequency on a higher-order line also ends the program, although its value would be
            // ignored.
            if (words.size() < 2 || !parseNumber(words[1], value))
                failInput(where + ": expected a letter and its frequency, as 'A 0.3'");
            if (words[0].size() != 1) continue; // a longer word: higher order
            const char* at = std::strchr("ACGT", std::toupper(words[0][0]));
            if (at == nullptr) failInput(where + ": '" + words[0] + "' is not a base A, C, G or T");
            values[at - "ACGT"] = value;
            lettered = true;
            continue;
        }
        // Bare numbers are collected across lines, so "0.3 0.2 0.2 0.3" on one line and the same
        // four numbers on four lines read alike. Their order is A, C, G, T.
        for (const std::string& word : words) {
            if (!parseNumber(word, value)) failInput(where + ": '" + word + "' is not a number");
            plain.push_back(value);
        }
    }
    std::fclose(file);
    // With both forms in one file it would be unclear which numbers count, so neither is
    // preferred.
    if (lettered && !plain.empty())
        failInput(path + ": mixes lettered lines ('A 0.3') with bare numbers");
    // Also reached by a file holding only longer words: these do not set lettered, so the file is
    // reported as having 0 numbers.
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

// Reads every sequence file once, ahead of the scan, and counts its bases in chunks of at most
// chunkLetters letters, so no whole sequence is held in memory.
Column countedBackground(const Settings& settings) {
    // Starting at 1 keeps every frequency above 0 even if a base never occurs, as the log-odds
    // need. The counts are doubles, and so is all the arithmetic on them below.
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
                    // Passes on the same skipLowercase setting as the scanner gets, so the
                    // background is counted under the same rule for lower-case letters as the
                    // scan.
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
    // at and cg are each the mean of a pair and stand for two bases, hence the factor 2. Final
    // counts A 5, C 2, G 4, T 3 give at 4, cg 3 and total 14, so A and T get 4/14, and C and G
    // 3/14.
    const double total = 2 * (at + cg);
    return {at / total, cg / total, cg / total, at / total};
}

// Settles the background by precedence: counted from the sequences, the word uniform, a readable
// file, four numbers, then the motif file's own, and uniform if it has none. The result is used
// both for the log-odds and for the p-values.
Column chosenBackground(const Settings& settings, const MotifSet& set) {
    if (settings.backgroundFromSequences) return countedBackground(settings);
    if (settings.background == "uniform") return {0.25, 0.25, 0.25, 0.25};
    if (!settings.background.empty()) {
        // Trying the name as a file comes before parsing it as numbers, so a file that happens to
        // be called "0.3,0.2,0.2,0.3" wins over the numbers. Text that cannot be opened is not yet
        // an error here.
        std::FILE* probe = std::fopen(settings.background.c_str(), "r");
        if (probe != nullptr) {
            std::fclose(probe);
            return readBackgroundFile(settings.background);
        }
        const std::vector<std::string> words = wordsOf(settings.background, ",");
        double values[4];
        // The loop stops at the first word that fails to parse, and values is filled completely
        // only when numbers is still true after it.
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
    // Copied into a plain array so that the motif file's background passes through the same
    // positivity and sum checks as one given by the user.
    std::copy(set.background.begin(), set.background.end(), values);
    return checkedBackground(values, settings.motifFile + " (its background; see --background)");
}

// ---- Motifs as scanned ---------------------------------------------------------

struct PreparedMotif {
    // Index 0 is the forward strand and 1 the reverse in all three arrays. The scanner works from
    // scanned, while p-values and printed scores are looked up in laws and strands, so all three
    // must describe the same integer scores.
    ScoreMatrix strands[2];    // forward, reverse complement
    ScoreDistribution laws[2]; // score distribution of each
    StrandMatrix scanned[2];   // with the thresholds
};

// Returns one entry per motif in file order. That position is the motif index used in Hit, in the
// window counts and in the output order, so no motif may be dropped here; an unusable one ends the
// program instead.
std::vector<PreparedMotif> prepareMotifs(const MotifSet& set, const Column& background,
                                         const Settings& settings) {
    std::vector<PreparedMotif> prepared(set.motifs.size());
    for (std::size_t m = 0; m < set.motifs.size(); ++m) {
        const Motif& motif = set.motifs[m];
        if (motif.columns.empty())
            failInput(motif.source + ":" + std::to_string(motif.line) + ": motif " + motif.id +
                      " has no columns");
        if (motif.columns.size() > 65535)
            failInput(motif.source + ":" + std::to_string(motif.line) + ": motif " + motif.id +
                      " is wider than 65535 columns");
        PreparedMotif& p = prepared[m];
        p.strands[0] = roundedScoreMatrix(logOddsMatrix(motif, background, settings.pseudocount));
        // Derived from the rounded matrix rather than from the motif, so both strands carry the
        // same rounded scores and scoreInBits can convert either strand's score with the forward
        // matrix.
        p.strands[1] = reverseComplementScores(p.strands[0]);
        for (int strand = 0; strand < 2; ++strand) {
            // Each strand needs its own distribution because the background may be skewed. With A
            // at 0.4 and T at 0.1, a one-column motif favouring A gets its top score with
            // probability 0.4 on the forward strand but 0.1 on the reverse, where the window must
            // hold T.
            p.laws[strand] = scoreDistribution(p.strands[strand], background);
            int threshold = thresholdForPvalue(p.laws[strand], settings.pvalue);
            // Taking the larger of the two integer thresholds makes a hit satisfy both limits. If
            // the p-value asks for 5200 and --min-score for 6000, the scan uses 6000.
            if (settings.hasMinScore)
                threshold = std::max(threshold, scoreAtLeast(p.strands[strand], settings.minScore));
            p.scanned[strand].scores = p.strands[strand].scores;
            p.scanned[strand].threshold = threshold;
            // Comes last because thresholdForPvalue above needs the distribution first. From here
            // on it is asked only for p-values of reported windows, whose scores are at or above
            // the threshold.
            keepTailFrom(p.laws[strand], threshold);
        }
    }
    return prepared;
}

// ---- Hits ----------------------------------------------------------------------

struct Hit {
    // Position of the motif in MotifSet::motifs and in the prepared motifs, which share one order.
    std::uint32_t motif;
    std::uint32_t sequence; // index into the list of scanned sequences
    std::uint64_t start;    // 0-based, forward strand
    // In the integer units of the rounded matrix, so comparisons are exact; scoreInBits converts
    // it for printing only.
    int score;
    char strand;
    double pvalue;
    double qvalue;
    std::string matched; // as read on its strand
};

// Reverses the word first and then complements each letter in place. Case is kept so that
// soft-masking stays visible, and other letters pass through unchanged: "AAcG" is reversed to
// "GcAA" and becomes "CgTT".
std::string reverseComplementLetters(const std::string& letters) {
    std::string out(letters.rbegin(), letters.rend());
    for (char& c : out) {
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
    }
    return out;
}

// Translates a scanner result, which knows only a matrix index, into a motif, a strand and a
// p-value. The start stays a forward-strand position for both strands; only the letters are turned
// round.
Hit hitOf(const RecordHit& found, std::uint32_t sequence,
          const std::vector<PreparedMotif>& motifs) {
    Hit hit;
    // Undoes the layout of strandMatrices, where motif m has matrices 2m and 2m + 1: matrix 5 is
    // motif 2 on the reverse strand.
    hit.motif = std::uint32_t(found.matrix / 2);
    hit.sequence = sequence;
    hit.start = found.start;
    hit.score = found.score;
    const int strand = int(found.matrix % 2);
    hit.strand = strand == 0 ? '+' : '-';
    hit.pvalue = pvalueOfScore(motifs[hit.motif].laws[strand], found.score);
    // A placeholder until assignQvalues has seen all hits. The ortholog mode leaves it at 1 and
    // does not print it.
    hit.qvalue = 1;
    hit.matched = strand == 0 ? found.letters : reverseComplementLetters(found.letters);
    return hit;
}

// Lays the matrices out as forward, reverse, forward, reverse in motif order. hitOf and the
// summing of window counts in scanAll depend on exactly this order.
std::vector<StrandMatrix> strandMatrices(const std::vector<PreparedMotif>& motifs) {
    std::vector<StrandMatrix> matrices;
    for (const PreparedMotif& motif : motifs) {
        matrices.push_back(motif.scanned[0]);
        matrices.push_back(motif.scanned[1]);
    }
    return matrices;
}

// Benjamini-Hochberg over all tests of each motif. The windows not reported all have
// larger p-values; the minimum over ranks is taken over the reported ones only, which
// can only make a q-value larger than the full computation would.
void assignQvalues(std::vector<Hit>& hits, const std::vector<std::uint64_t>& tests) {
    // Sorts indices instead of the hits themselves, so the q-values can be written back while the
    // caller's order stays untouched.
    std::vector<std::size_t> order(hits.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [&hits](std::size_t a, std::size_t b) {
        if (hits[a].motif != hits[b].motif) return hits[a].motif < hits[b].motif;
        return hits[a].pvalue < hits[b].pvalue;
    });
    // Walks the sorted order from the back, one motif at a time; begin and end enclose the hits of
    // the current motif. With no hits at all the loop does not run.
    std::size_t end = order.size();
    while (end > 0) {
        const std::uint32_t motif = hits[order[end - 1]].motif;
        std::size_t begin = end;
        while (begin > 0 && hits[order[begin - 1]].motif == motif)
            --begin;
        const double m = double(tests[motif]);
        // Starts at 1 so that no q-value exceeds 1. Going from the worst rank to the best, the
        // running minimum keeps q-values from falling as p-values rise, and gives hits with equal
        // p-values the same q-value.
        double running = 1;
        for (std::size_t r = end; r-- > begin;) {
            const double rank = double(r - begin + 1);
            // With 1000 tests and p-values 1e-5, 4e-5 and 5e-5, rank 3 gives 0.0167; rank 2 gives
            // 0.02, which the minimum lowers to 0.0167; rank 1 gives 0.01.
            running = std::min(running, hits[order[r]].pvalue * m / rank);
            hits[order[r]].qvalue = running;
        }
        end = begin;
    }
}

struct Output {
    std::FILE* out = stdout;
    void check() {
        // printf only fills a buffer, so a full disk or closed pipe may not show until the flush.
        // The stream's error flag also stays set after an earlier failure, which is why one check
        // after the last line of output is enough.
        if (std::fflush(out) != 0 || std::ferror(out))
            failInput(std::string("cannot write standard output: ") + std::strerror(errno));
    }
};

// Prints the hits in the order given, so scanAll has to sort them and assign their q-values first.
void printTable(const std::vector<Hit>& hits, const MotifSet& set,
                const std::vector<PreparedMotif>& motifs, const std::vector<std::string>& names) {
    std::printf("motif\tsequence\tstart\tend\tstrand\tscore\tpvalue\tqvalue\tmatched\n");
    for (const Hit& hit : hits) {
        const ScoreMatrix& matrix = motifs[hit.motif].strands[0];
        // A 0-based start plus the width is both the 1-based inclusive end and the 0-based
        // exclusive end. A window of 6 at start 9 prints as 10 to 15 here and as 9 to 15 in
        // printBed.
        std::printf("%s\t%s\t%llu\t%llu\t%c\t%.3f\t%.3g\t%.3g\t%s\n",
                    tsvCell(set.motifs[hit.motif].id).c_str(), tsvCell(names[hit.sequence]).c_str(),
                    (unsigned long long)(hit.start + 1),
                    (unsigned long long)(hit.start + hit.matched.size()), hit.strand,
                    scoreInBits(matrix, hit.score), hit.pvalue, hit.qvalue, hit.matched.c_str());
    }
}

// Maps a p-value to the BED score range of 0 to 1000: 1e-4 gives 400, 3e-6 gives 552, and
// everything from 1e-10 down gives 1000.
int bedScore(double pvalue) {
    if (pvalue <= 0) return 1000;
    // The cap is applied before the conversion to int, so the cast only ever sees a value that
    // fits.
    return int(std::min(1000.0, std::round(-100 * std::log10(pvalue))));
}

void printBed(std::vector<Hit>& hits, const MotifSet& set, const std::vector<std::string>& names) {
    // Compares names rather than sequence indices, so sequences with the same name from different
    // files are sorted together. With equal starts, comparing the widths is the same as comparing
    // the ends. Motif and strand then settle windows that cover the same bases.
    std::sort(hits.begin(), hits.end(), [&names](const Hit& a, const Hit& b) {
        const int byName = names[a.sequence].compare(names[b.sequence]);
        if (byName != 0) return byName < 0;
        if (a.start != b.start) return a.start < b.start;
        if (a.matched.size() != b.matched.size()) return a.matched.size() < b.matched.size();
        if (a.motif != b.motif) return a.motif < b.motif;
        return a.strand < b.strand;
    });
    for (const Hit& hit : hits)
        std::printf("%s\t%llu\t%llu\t%s\t%d\t%c\n", names[hit.sequence].c_str(),
                    (unsigned long long)hit.start,
                    (unsigned long long)(hit.start + hit.matched.size()),
                    set.motifs[hit.motif].id.c_str(), bedScore(hit.pvalue), hit.strand);
}

// The plain scan: every hit of every sequence of every file.
void scanAll(const Settings& settings, const MotifSet& set,
             const std::vector<PreparedMotif>& motifs) {
    RecordScanner scanner(strandMatrices(motifs), settings.skipLowercase, settings.naive,
                          threadCount(settings));
    std::vector<std::string> names;
    std::vector<Hit> hits;
    std::vector<RecordHit> found;
    // Lives outside both loops and is not cleared between records, unlike found, because it is
    // read after the last file as the total number of scored windows per matrix.
    std::vector<std::uint64_t> windowCounts;
    try {
        for (const std::string& path : settings.sequenceFiles) {
            FastaReader reader(path);
            while (reader.nextRecord()) {
                const std::uint32_t sequence = std::uint32_t(names.size());
                // The index is the position in names, so a name that occurs twice still gives two
                // separate sequences in the table.
                names.push_back(reader.name());
                found.clear();
                // The scanner pulls the letters through this callback, piece by piece, so a long
                // chromosome is not loaded whole. The callback holds the reader by reference and
                // must not outlive this call.
                scanner.scanRecord(
                    [&reader](std::string& letters, std::size_t limit) {
                        return reader.readLetters(letters, limit);
                    },
                    found, windowCounts);
                for (const RecordHit& one : found)
                    hits.push_back(hitOf(one, sequence, motifs));
            }
        }
    } catch (const MotifError& error) {
        failInput(error.what());
    }
    std::vector<std::uint64_t> tests(motifs.size(), 0);
    for (std::size_t m = 0; m < motifs.size(); ++m)
        tests[m] = windowCounts[2 * m] + windowCounts[2 * m + 1];
    // Has to wait until every file is read, since both the ranks and the number of tests cover the
    // whole input.
    assignQvalues(hits, tests);
    // These four keys tell any two hits apart, so the output does not depend on the order in which
    // they were found. '+' comes before '-' in character order.
    std::sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
        if (a.motif != b.motif) return a.motif < b.motif;
        if (a.sequence != b.sequence) return a.sequence < b.sequence;
        if (a.start != b.start) return a.start < b.start;
        return a.strand < b.strand;
    });
    if (settings.bed)
        printBed(hits, set, names);
    else
        printTable(hits, set, motifs, names);
    Output().check();
}

// ---- Orthologs -----------------------------------------------------------------

struct SpeciesHits {
    // In file order; the position of a name here is its sequence index in byName and best.
    std::vector<std::string> names;
    std::unordered_map<std::string, std::size_t> byName;
    std::vector<Hit> best; // per sequence and motif; score below any threshold: none
    // Same layout as best, and the only sign that a slot of best holds a hit. An unfilled slot
    // must not be read.
    std::vector<bool> present;
};

// Tells whether a beats b: the higher score wins, then the earlier start, then '+' over '-'. Since
// this is a strict order, the winner does not depend on the order in which the hits arrive.
bool better(const Hit& a, const Hit& b) {
    if (a.score != b.score) return a.score > b.score;
    if (a.start != b.start) return a.start < b.start;
    return a.strand < b.strand;
}

// Scans one species file and keeps only the best hit per sequence and motif, so memory grows with
// sequences times motifs and not with the number of hits. Input errors leave as MotifError, which
// scanOrthologs catches.
SpeciesHits bestHitsOf(const std::string& path, RecordScanner& scanner,
                       const std::vector<PreparedMotif>& motifs) {
    SpeciesHits species;
    std::unordered_map<std::string, long> headerLine;
    std::vector<RecordHit> found;
    std::vector<std::uint64_t> windowCounts;
    FastaReader reader(path);
    while (reader.nextRecord()) {
        const auto seen = headerLine.find(reader.name());
        // Genes are looked up by name, and byName can hold only one index per name, so a second
        // sequence of the same name would be unreachable. The line of the first one is kept just
        // for this message.
        if (seen != headerLine.end())
            throw MotifError(path + ":" + std::to_string(reader.headerLine()) + ": sequence name " +
                             reader.name() + " appears twice (first at line " +
                             std::to_string(seen->second) + ")");
        headerLine.emplace(reader.name(), reader.headerLine());
        const std::size_t sequence = species.names.size();
        species.byName.emplace(reader.name(), sequence);
        species.names.push_back(reader.name());
        // Adds one slot per motif for the new sequence. Slots are laid out sequence by sequence,
        // so growing at the end leaves the earlier ones in place.
        species.best.resize(species.names.size() * motifs.size());
        species.present.resize(species.best.size(), false);
        found.clear();
        scanner.scanRecord(
            [&reader](std::string& letters, std::size_t limit) {
                return reader.readLetters(letters, limit);
            },
            found, windowCounts);
        for (const RecordHit& one : found) {
            Hit hit = hitOf(one, std::uint32_t(sequence), motifs);
            // With 3 motifs, sequence 2 and motif 1 use slot 2 * 3 + 1 = 7. scanOrthologs computes
            // the same index when it reads the slot.
            const std::size_t slot = sequence * motifs.size() + hit.motif;
            // present is tested first because best holds no real hit until the slot has been
            // filled once.
            if (!species.present[slot] || better(hit, species.best[slot])) {
                species.best[slot] = std::move(hit);
                species.present[slot] = true;
            }
        }
    }
    return species;
}

// Per gene, its sequence name in each species: from the map (read as gestrel-prepare
// reads it), or species 0's names.
std::vector<std::vector<std::string>> orthologNames(const Settings& settings,
                                                    const SpeciesHits& first) {
    const std::size_t speciesCount = settings.sequenceFiles.size();
    if (!settings.map.empty()) return readMap(program, settings.map, speciesCount);
    std::vector<std::vector<std::string>> genes;
    // Without a map a gene goes by the same name in every species, so each row is species 0's name
    // repeated speciesCount times. A sequence found only in another species gets no row.
    for (const std::string& name : first.names)
        genes.push_back(std::vector<std::string>(speciesCount, name));
    return genes;
}

// Scans every species first and then joins the results by gene. The summary goes to standard
// error, so the table on standard output stays machine-readable.
void scanOrthologs(const Settings& settings, const MotifSet& set,
                   const std::vector<PreparedMotif>& motifs) {
    // One scanner serves all species, since the matrices and thresholds do not change between
    // files.
    RecordScanner scanner(strandMatrices(motifs), settings.skipLowercase, settings.naive,
                          threadCount(settings));
    std::vector<SpeciesHits> species;
    try {
        for (const std::string& path : settings.sequenceFiles)
            species.push_back(bestHitsOf(path, scanner, motifs));
    } catch (const MotifError& error) {
        failInput(error.what());
    }
    // Runs before the header is printed, so a problem with the map that ends the program leaves no
    // partial table behind.
    const std::vector<std::vector<std::string>> genes = orthologNames(settings, species[0]);
    const std::size_t speciesCount = species.size();
    std::printf("motif\tgene\tspecies_with_hit\tconserved");
    for (std::size_t s = 0; s < speciesCount; ++s)
        std::printf("\tsequence_%zu\tstart_%zu\tend_%zu\tstrand_%zu\tscore_%zu\tpvalue_%zu"
                    "\tmatched_%zu",
                    s, s, s, s, s, s, s);
    std::printf("\n");
    std::size_t missing = 0;
    std::vector<std::size_t> inSpecies0(motifs.size(), 0), conservedGenes(motifs.size(), 0);
    for (std::size_t m = 0; m < motifs.size(); ++m) {
        const ScoreMatrix& matrix = motifs[m].strands[0];
        for (const std::vector<std::string>& names : genes) {
            std::string fields;
            int withHit = 0;
            bool inFirst = false;
            for (std::size_t s = 0; s < speciesCount; ++s) {
                const auto found = species[s].byName.find(names[s]);
                if (found == species[s].byName.end()) {
                    // The outer loop passes the same genes once per motif; counting only in the
                    // first pass counts an absent sequence once instead of once per motif.
                    if (m == 0) ++missing;
                    // Every branch adds exactly seven fields per species: seven na here, the name
                    // and six na where no window passed, or all seven values. Otherwise the
                    // columns of the later species would shift.
                    fields += "\tna\tna\tna\tna\tna\tna\tna";
                    continue;
                }
                const std::size_t slot = found->second * motifs.size() + m;
                if (!species[s].present[slot]) {
                    fields += "\t" + tsvCell(names[s]) + "\tna\tna\tna\tna\tna\tna";
                    continue;
                }
                const Hit& hit = species[s].best[slot];
                char text[128];
                std::snprintf(text, sizeof text, "\t%llu\t%llu\t%c\t%.3f\t%.3g\t",
                              (unsigned long long)(hit.start + 1),
                              (unsigned long long)(hit.start + hit.matched.size()), hit.strand,
                              scoreInBits(matrix, hit.score), hit.pvalue);
                // The matched word is appended as a string and kept out of the fixed buffer,
                // because its length is the motif's width, which may be far beyond 128.
                fields += "\t" + tsvCell(names[s]) + text + hit.matched;
                ++withHit;
                if (s == 0) inFirst = true;
            }
            // Species 0 is included in withHit, so 2 means one other species. Hits in species 1
            // and 2 alone also give withHit 2 but conserved 0, because inFirst is false.
            const bool conserved = inFirst && withHit >= 2;
            std::printf("%s\t%s\t%d\t%d%s\n", tsvCell(set.motifs[m].id).c_str(),
                        tsvCell(names[0]).c_str(), withHit, conserved ? 1 : 0, fields.c_str());
            inSpecies0[m] += inFirst;
            conservedGenes[m] += conserved;
        }
    }
    // Checked before the summary, so a failed write ends the program with an error and without the
    // closing counts.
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

// Each stage ends the program itself when its input is bad, so reaching the return means that the
// report was written.
int main(int argc, char** argv) {
    const Settings settings = readSettings(argc, argv);
    MotifSet set;
    try {
        set = readMotifFile(settings.motifFile);
    } catch (const MotifError& error) {
        failInput(error.what());
    }
    // Without this check a motif file that parses but holds no motif would lead to a scan with no
    // matrices.
    if (set.motifs.empty()) failInput(settings.motifFile + ": no motif");
    const Column background = chosenBackground(settings, set);
    const std::vector<PreparedMotif> motifs = prepareMotifs(set, background, settings);
    if (settings.orthologs)
        scanOrthologs(settings, set, motifs);
    else
        scanAll(settings, set, motifs);
    return 0;
}
