// Run setup: the command line, the ten control values, the input files, the output
// names and the workspace. The checks run in a fixed order, so only the first
// failing one is reported.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <sys/stat.h>

#include "driver/driver.h"
#include "driver/version.h"
#include "input/input.h"

namespace {

void printUsage() {
    std::printf("Input format:\n");
    std::printf("./gestrel directory\\input_file_name\n\n");
    std::printf("Format of the input file:\n");
    std::printf("Row 1. the directory where you put your sequence and your parameter file\n");
    std::printf("Row 2. the name of the sequence file\n");
    std::printf("Row 3. the name of the parameter file which includes the evolution substitution "
                "matrices\n");
    std::printf("Row 4. maximal gene number allowed in one species\n");
    std::printf("Row 5. species number\n");
    std::printf("Row 6. the minimal length of the motif we are trying to find\n");
    std::printf("Row 7. the maximal length of the motif we are trying to find\n");
    std::printf("Row 8. the number of the times you want to run the code\n");
    std::printf("Row 9. the number of the times of updating parameters and motif instances for "
                "one run of the code\n");
    std::printf("Row 10. 1 means we will calculate the background from the sequences. Otherwise "
                "use the background distribution in the parameter file\n");
    std::fflush(stdout);
}

// What --help prints: the program as it is, beyond the usage text of the bare call.
void printHelp() {
    std::printf("Usage: gestrel CONTROL_FILE\n");
    std::printf("       gestrel --help | --version\n");
    std::printf("\n");
    std::printf("Finds short DNA motifs (5 to 20 bases) shared by the promoters of orthologous\n");
    std::printf(
        "genes of 2 to 4 species, with an explicit model of their evolution. Every search\n");
    std::printf("starts from a hexamer; the best seeds are refined and reported. The same input\n");
    std::printf("gives the same output bytes every time.\n");
    std::printf("\n");
    std::printf("The control file holds ten values separated by blanks or line breaks (rows):\n");
    std::printf("   1  folder of the input files, also of the results; used as a plain prefix,\n");
    std::printf("      so end it with '/' ('./' for the current folder)\n");
    std::printf("   2  sequence file: for every gene a header line '>NAME ...' (a name of at\n");
    std::printf("      most 19 characters), then one sequence per species, species 0 first (at\n");
    std::printf("      most 100000 letters each; only upper-case A C G T count as bases); the\n");
    std::printf("      file ends with a line '$$$'\n");
    std::printf("   3  parameter file: 4n + 32(n - 1) numbers, n = 2 x species - 1 (76, 148 or\n");
    std::printf("      220): the background A C G T of every tree node, then the motif and then\n");
    std::printf("      the background substitution matrix of every branch (gestrel-params\n");
    std::printf("      writes one from branch lengths)\n");
    std::printf("   4  gene limit: the sequence file may hold up to this number plus one genes\n");
    std::printf("   5  number of species, 2, 3 or 4\n");
    std::printf("   6  smallest motif width, 5 or 6\n");
    std::printf("   7  largest motif width, at most 20; every seed is a hexamer, so a value\n");
    std::printf("      below 6 still gives width-6 motifs\n");
    std::printf("   8  number of distinct seeds to refine and report, at least 1\n");
    std::printf("   9  sweeps of the chain per refined seed, at least 1\n");
    std::printf("  10  1: estimate the background from the sequences; anything else: take it\n");
    std::printf("      from the parameter file\n");
    std::printf("\n");
    std::printf("Results, in the folder of row 1 (the sequence file's own folder when row 2\n");
    std::printf("names one), named after the sequence file less its extension (STEM), rows 8\n");
    std::printf("and 9 and the parameter file less its last four characters (PARAMS):\n");
    std::printf("  STEM_ROW8_ROW9_PARAMS_4096_1_Temp.txt        one record per refined seed\n");
    std::printf("  STEM_ROW8_ROW9_PARAMS_4096_1_MotifFound.txt  the same records, best first\n");
    std::printf("A record: '>motifN', the score and the width; the consensus of every species;\n");
    std::printf("per motif position the A C G T probabilities of every species; per gene and\n");
    std::printf("species the instance and its position (negative: on the reverse strand), or\n");
    std::printf("'na na'. gestrel-export turns a results file into MEME, JASPAR, BED and TSV\n");
    std::printf("files, logos and a report.\n");
    std::printf("\n");
    std::printf("Environment:\n");
    std::printf("  GESTREL_THREADS  threads the run may use (default: one per core): seeds are\n");
    std::printf("                   screened side by side, and the leaves of a gene and the\n");
    std::printf("                   windows of a long sequence weighed side by side; the\n");
    std::printf("                   results do not depend on it, and 1 keeps to one thread\n");
    std::printf("\n");
    std::printf("Exit status: 0 when the run completed (or for --help and --version); 1 without\n");
    std::printf("an argument (the thirteen usage lines are printed) or when a problem with the\n");
    std::printf("input or the result files ended the run: one line on standard output says what\n");
    std::printf("is wrong, and for a file that cannot be opened, read or written a second line\n");
    std::printf("on standard error gives its path and the system's reason. A run refused\n");
    std::printf("because another run is writing the same result files says so on standard\n");
    std::printf("error only.\n");
    std::printf("\n");
    std::printf("While it runs, progress is shown on standard error when that is a terminal.\n");
    std::printf("Manual: man gestrel (docs/gestrel.1 in the source tree).\n");
    std::fflush(stdout);
}

// The control file, read whole at once so that a folder or an unreadable file is
// caught before anything else is opened; its values are then taken one row at a time.
struct ControlValues {
    std::string text;
    std::size_t at = 0;

    // The next whitespace-delimited value, or false when the file holds no more.
    bool next(std::string& value) {
        while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
            ++at;
        if (at >= text.size()) return false;
        const std::size_t begin = at;
        while (at < text.size() && !std::isspace(static_cast<unsigned char>(text[at])))
            ++at;
        value.assign(text, begin, at - begin);
        return true;
    }
};

// False, with the reason, when the file cannot be opened or read.
bool readWholeFile(const char* path, std::string& text, const char*& reason) {
    OpenFile file(std::fopen(path, "rb"));
    if (!file) {
        reason = std::strerror(errno);
        return false;
    }
    struct stat info;
    if (fstat(fileno(file.get()), &info) != 0 || S_ISDIR(info.st_mode)) {
        reason = std::strerror(S_ISDIR(info.st_mode) ? EISDIR : errno);
        return false;
    }
    // Ten short values fit in far less than this; a sequence file or a genome named by
    // mistake is read no further, so that it cannot exhaust memory.
    constexpr std::size_t longestControlFile = std::size_t(1) << 20;
    char buffer[4096];
    std::size_t got;
    while (text.size() < longestControlFile &&
           (got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0)
        text.append(buffer, got);
    const bool failed = std::ferror(file.get()) != 0;
    if (failed) reason = std::strerror(errno);
    return !failed;
}

// Opens an input file for reading; none, with the reason, when it cannot be opened
// or is no file to read: a folder, or a device such as /dev/zero that never ends.
OpenFile openInputFile(const std::string& path, const char*& reason) {
    OpenFile file(std::fopen(path.c_str(), "r"));
    if (!file) {
        reason = std::strerror(errno);
        return file;
    }
    struct stat info;
    if (fstat(fileno(file.get()), &info) == 0 &&
        (S_ISDIR(info.st_mode) || S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode))) {
        reason = S_ISDIR(info.st_mode) ? std::strerror(EISDIR) : "a device, not a file";
        return OpenFile();
    }
    return file;
}

void failOnControlRow(int row) {
    failWith("The control file must hold ten values; row %d is missing or not a number\n", row);
}

std::string readTextRow(ControlValues& control, int row) {
    std::string value;
    if (!control.next(value)) failOnControlRow(row);
    return value;
}

// A numeric row must begin with an optional sign and a digit; the rest follows the
// standard text-to-integer rule, so "12abc" is 12 and "010" is 10. A value that int
// cannot hold is refused rather than wrapped round.
int readNumberRow(ControlValues& control, int row) {
    std::string value;
    if (!control.next(value)) failOnControlRow(row);
    const std::size_t digit = (value[0] == '+' || value[0] == '-') ? 1 : 0;
    if (digit >= value.size() || !std::isdigit(static_cast<unsigned char>(value[digit])))
        failOnControlRow(row);
    errno = 0;
    const long long number = std::strtoll(value.c_str(), nullptr, 10);
    if (errno == ERANGE || number < std::numeric_limits<int>::min() ||
        number > std::numeric_limits<int>::max())
        failWith("The control file's row %d is out of range\n", row);
    return int(number);
}

// No number needs more characters than this; a longer token is refused as soon as it
// is seen, so that a runaway file costs neither memory nor time.
constexpr std::size_t longestParameterValue = 1000;

// A row that should be a distribution (a node's background, or a matrix row, which
// holds the child's bases for one parent base) but does not sum to 1 is read as it
// stands; the user hears of it.
void warnUnlessDistribution(const std::string& path, const double* row, int firstValue,
                            const char* what, int node, int parentBase) {
    const double sum = row[0] + row[1] + row[2] + row[3];
    if (std::fabs(sum - 1.0) <= 1e-3) return;
    if (parentBase < 0)
        warnThat("%s: values %d to %d, the %s of node %d, sum to %g, not 1\n",
                 echoOfPath(path).c_str(), firstValue, firstValue + 3, what, node, sum);
    else
        warnThat("%s: values %d to %d, row %c of the %s of the branch into node %d, sum to %g, "
                 "not 1\n",
                 echoOfPath(path).c_str(), firstValue, firstValue + 3, "ACGT"[parentBase], what,
                 node, sum);
}

void readParameterFile(std::FILE* file, const std::string& path, MotifWorkspace& ws,
                       std::string& token) {
    const int n = ws.nodeCount;
    const int needed = 4 * n + 32 * (n - 1);
    int index = 0;
    skipByteOrderMark(file);
    auto nextValue = [&]() {
        ++index;
        bool tooLong = false;
        if (!readBoundedToken(file, token, longestParameterValue, tooLong)) {
            if (std::ferror(file))
                failOnFile(path, std::strerror(errno),
                           "The parameter file must hold %d numbers; value %d is missing or not "
                           "a number\n",
                           needed, index);
            failWith("The parameter file must hold %d numbers; value %d is missing or not a "
                     "number\n",
                     needed, index);
        }
        if (tooLong)
            failOnFile(path, "a value longer than any number",
                       "The parameter file must hold %d numbers; value %d is missing or not a "
                       "number\n",
                       needed, index);
        char* end = nullptr;
        const double value = std::strtod(token.c_str(), &end);
        if (end == token.c_str())
            failWith("The parameter file must hold %d numbers; value %d is missing or not a "
                     "number\n",
                     needed, index);
        // Every value is a base frequency or a substitution probability; anything else
        // (negative, above 1, nan, inf) would run to the end on meaningless likelihoods.
        if (!(value >= 0.0 && value <= 1.0))
            failWith("The parameter file must hold probabilities from 0 to 1; value %d is %g\n",
                     index, value);
        return value;
    };
    for (int i = 0; i < n * 4; ++i)
        ws.background[i] = nextValue();
    for (int i = 0; i < (n - 1) * 16; ++i)
        ws.motifMatrices[i] = nextValue();
    for (int i = 0; i < (n - 1) * 16; ++i)
        ws.backgroundMatrices[i] = nextValue();

    // The background rows count only when the sequences do not replace them.
    if (!ws.backgroundFromSequences)
        for (int k = 0; k < n; ++k)
            warnUnlessDistribution(path, &ws.background[k * 4], k * 4 + 1, "background", k, -1);
    const struct {
        const double* values;
        const char* name;
    } matrices[2] = {{ws.motifMatrices.data(), "motif matrix"},
                     {ws.backgroundMatrices.data(), "background matrix"}};
    for (int m = 0; m < 2; ++m)
        for (int block = 0; block < n - 1; ++block)
            for (int parent = 0; parent < 4; ++parent) {
                const int at = block * 16 + parent * 4;
                warnUnlessDistribution(path, matrices[m].values + at,
                                       4 * n + 1 + m * 16 * (n - 1) + at, matrices[m].name,
                                       block + 1, parent);
            }
}

// After --help or --version: success only if the text reached standard output (a full
// disk or /dev/full takes it without a word until the flush).
[[noreturn]] void exitAfterPrinting() {
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "gestrel: cannot write standard output: %s\n", std::strerror(errno));
        std::exit(failureStatus);
    }
    std::exit(successStatus);
}

} // namespace

std::string sequenceFileStem(const std::string& name) {
    // A dot in a folder name is no extension: "set.v2/genes" keeps its whole name.
    const std::size_t dot = name.rfind('.');
    const std::size_t slash = name.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return name;
    return name.substr(0, dot);
}

std::string outputFileName(const std::string& directory, const std::string& sequenceFileName,
                           int runCount, int iterationCount, const std::string& parameterFileName,
                           const char* suffix) {
    const std::string parameterPart =
        parameterFileName.size() > 4 ? parameterFileName.substr(0, parameterFileName.size() - 4)
                                     : std::string();
    return directory + sequenceFileStem(sequenceFileName) + "_" + std::to_string(runCount) + "_" +
           std::to_string(iterationCount) + "_" + parameterPart + "_" + std::to_string(seedCount) +
           "_" + std::to_string(screeningSweeps) + "_" + suffix;
}

void setUpRun(int argc, char** argv, MotifWorkspace& ws, std::FILE** tempFile) {
    if (argc < 2) {
        printUsage();
        std::exit(failureStatus);
    }
    // Only these two exact words are options; every other argument names a control file.
    if (std::strcmp(argv[1], "--help") == 0) {
        printHelp();
        exitAfterPrinting();
    }
    if (std::strcmp(argv[1], "--version") == 0) {
        std::printf("gestrel %s\n", gestrelVersion);
        exitAfterPrinting();
    }

    ControlValues control;
    const char* reason = "";
    if (!readWholeFile(argv[1], control.text, reason))
        failOnFile(argv[1], reason, "Please make sure the control file name is correct\n");
    // A byte-order mark an editor put at the start is not part of row 1.
    if (control.text.rfind("\xEF\xBB\xBF", 0) == 0) control.at = 3;

    ws.directory = readTextRow(control, 1);
    ws.sequenceFileName = readTextRow(control, 2);
    const std::string sequencePath = ws.directory + ws.sequenceFileName;
    OpenFile sequenceFile = openInputFile(sequencePath, reason);
    if (!sequenceFile)
        failOnFile(sequencePath, reason,
                   "Please make sure the path and the sequence file name are correct\n");

    ws.parameterFileName = readTextRow(control, 3);
    const std::string parameterPath = ws.directory + ws.parameterFileName;
    OpenFile parameterFile = openInputFile(parameterPath, reason);
    if (!parameterFile)
        failOnFile(parameterPath, reason,
                   "Please make sure the path and the substitution matrix file name are correct\n");

    // Row 4 is one less than the number of genes the sequence file may hold.
    const long long geneLimit = readNumberRow(control, 4);
    ws.maxGenes = int(std::min<long long>(geneLimit + 1, 2147483647LL));
    ws.speciesCount = readNumberRow(control, 5);
    if (ws.speciesCount < 2 || ws.speciesCount > 4)
        failWith("The species number must be 2, 3 or 4\n");
    ws.minWidth = readNumberRow(control, 6);
    if (ws.minWidth > 6) failWith("Lower bound of motif width must be smaller than 7\n");

    growOrFail(ws.seedScores, seedCount, sequenceSpaceMessage);
    growOrFail(ws.seedOrder, seedCount, sequenceSpaceMessage);

    ws.maxWidth = readNumberRow(control, 7);
    if (ws.maxWidth > 20 || ws.minWidth < 5)
        failWith("The maximal motif Length is 20 and the minimal motif length is 5\n");
    // Below 1 a run would screen every seed and then write no record (row 8), or records
    // that repeat the last screened seed (row 9), and end as if it had succeeded.
    ws.runCount = readNumberRow(control, 8);
    if (ws.runCount < 1)
        failWith("The control file's row 8, the number of seeds to refine and report, must be "
                 "at least 1\n");
    ws.iterationCount = readNumberRow(control, 9);
    if (ws.iterationCount < 1)
        failWith("The control file's row 9, the number of sweeps per refined seed, must be at "
                 "least 1\n");
    ws.backgroundFromSequences = readNumberRow(control, 10) == 1;
    ws.nodeCount = 2 * ws.speciesCount - 1;
    const int n = ws.nodeCount;

    // A gene capacity below zero cannot size the per-gene arrays.
    if (ws.maxGenes < 0) failWith("There must be something wrong with the parameter input\n");
    const char* const parameterSpace = "There must be something wrong with the parameter input\n";
    std::string tokenBuffer;
    growOrFail(ws.motifMatrices, std::size_t(n) * 16, parameterSpace);
    growOrFail(ws.backgroundMatrices, std::size_t(n) * 16, parameterSpace);
    growOrFail(ws.background, std::size_t(n) * 4, parameterSpace);
    growOrFail(ws.profiles, std::size_t(n) * wordSlot * 4, parameterSpace);
    growOrFail(ws.presenceProb, std::size_t(n), parameterSpace);

    growOrFail(ws.rankedWords, std::size_t(seedCount) * wordSlot, sequenceSpaceMessage);
    growOrFail(ws.candidateWords, std::size_t(seedCount) * wordSlot, sequenceSpaceMessage);

    readParameterFile(parameterFile.get(), parameterPath, ws, tokenBuffer);
    parameterFile.close();

    ws.tempFileName = outputFileName(ws.directory, ws.sequenceFileName, ws.runCount,
                                     ws.iterationCount, ws.parameterFileName, "Temp.txt");
    ws.finalFileName = outputFileName(ws.directory, ws.sequenceFileName, ws.runCount,
                                      ws.iterationCount, ws.parameterFileName, "MotifFound.txt");
    // Handed to the caller only once setup has gone through.
    OpenFile perSeedFile(openPerSeedFile(ws.tempFileName));

    ws.sequences.speciesCount = ws.speciesCount;
    if (ws.backgroundFromSequences)
        readTheSeqFile2(sequenceFile.get(), tokenBuffer, ws.sequences, ws.geneNames, ws.geneCount,
                        ws.maxGenes, ws.speciesCount, ws.background.data(), ws.nodeCount,
                        ws.seedScores.data(), ws.seedOrder.data());
    else
        readTheSeqFile1(sequenceFile.get(), tokenBuffer, ws.sequences, ws.geneNames, ws.geneCount,
                        ws.maxGenes, ws.speciesCount, ws.seedScores.data(), ws.seedOrder.data());
    sequenceFile.close();

    // The chain's per-gene arrays are sized by the genes actually read, not by the
    // declared limit.
    const std::size_t genes = std::size_t(ws.geneCount);
    growOrFail(ws.flanks, genes * n * 2, parameterSpace);
    growOrFail(ws.instances, genes * n * wordSlot, sequenceSpaceMessage);
    growOrFail(ws.positions, genes * ws.speciesCount, sequenceSpaceMessage);
    growOrFail(ws.present, genes * n, sequenceSpaceMessage);
    growOrFail(ws.bestInstances, genes * n * wordSlot, sequenceSpaceMessage);
    growOrFail(ws.bestPositions, genes * ws.speciesCount, sequenceSpaceMessage);
    growOrFail(ws.bestPresent, genes * n, sequenceSpaceMessage);
    *tempFile = perSeedFile.release();
}
