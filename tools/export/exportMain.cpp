// gestrel-export: turns a gestrel results file into files other tools read (MEME,
// JASPAR, BED, TSV, SVG logos) and one HTML page to look at.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "driver/version.h"
#include "exportFormats.h"
#include "exportResults.h"
#include "options.h"

namespace fs = std::filesystem;

namespace {

// Reads one results file, gathers the files of the same run, builds each output as text in memory,
// and then writes the whole set into one folder. main drives it: parseArguments settles the paths,
// findRunFiles fills in those not given, the parsed data goes to the text builders, and putInPlace
// swaps the finished folder in. Input trouble ends the program through failPlain or failInput
// before anything is written, while note reports on standard error and lets the run go on. The
// manifest ties one run to the next, since it decides what a later export may remove.
constexpr const char* program = "gestrel-export";
// The manifest of what this program wrote into a folder, so that a later export may
// replace exactly those files.
constexpr const char* manifestName = ".gestrel-export";

// The text is itself the printf format, so a percent sign has to be doubled: "%%7C" here prints as
// %7C. An undoubled one would be taken as a conversion without an argument.
void printUsage() {
    std::printf(
        "Usage: gestrel-export RESULTS [OUTDIR] [--params PARAMFILE] [--sequences SEQFILE]\n"
        "                      [--track]\n"
        "\n"
        "Reads a gestrel results file (the final ..._MotifFound.txt or the per-seed\n"
        "..._Temp.txt) and writes into OUTDIR, for every record and species:\n"
        "  motifs.meme          MEME minimal motif format, version 4: one motif per record\n"
        "                       and species (id motifN_sS), the instance frequencies with\n"
        "                       nsites the number of instances and E= 0 (no E-value); a\n"
        "                       motif without an instance is left out (and gets no\n"
        "                       JASPAR or logo file)\n"
        "  motifN_sS.jaspar     JASPAR count matrix of the instances\n"
        "  motifN_sS.svg        sequence logo, information content in bits\n"
        "  sites.tsv            a header line, then record, consensus, gene, species, start,\n"
        "                       end, strand, word, species_name, sequence_name; start and end\n"
        "                       are 1-based, inclusive, counted on the sequence as given\n"
        "                       (its forward strand) for either strand; a name starting\n"
        "                       with = + - @ is written \"'NAME\" so spreadsheets take it as text\n"
        "  sites.bed            BED6 sorted by reference, then start: reference NAME|SPECIES\n"
        "                       (e.g. g000|0, or YBR070C|scer with a names.txt; '|' and '%%'\n"
        "                       inside them written %%7C and %%25), 0-based half-open start and\n"
        "                       end, name motifN_CONSENSUS (species 0's consensus), score\n"
        "                       1000 times the share of species carrying the motif in that\n"
        "                       gene, strand\n"
        "  sequences.fa         with the sequences: the sequences under the BED reference names\n"
        "  report.html          one self-contained page: the run, the motifs by score, their\n"
        "                       logos (and reverse complements) and instances with flanks\n"
        "\n"
        "The run's files are found through the control file beside RESULTS, whose rows\n"
        "compose RESULTS's name: its sequence file and parameter file are used unless given\n"
        "below (standard error says which), and a names.txt of gestrel-prepare beside RESULTS\n"
        "gives the original sequence names and species names.\n"
        "\n"
        "  OUTDIR               default: RESULTS without its .txt, followed by _export, in\n"
        "                       RESULTS's folder. An existing OUTDIR is replaced only when it\n"
        "                       is empty or holds only what an earlier export wrote (its\n"
        "                       .gestrel-export manifest lists them); the new folder is\n"
        "                       written beside it first, so a failed export leaves nothing.\n"
        "  --params PARAMFILE   the run's parameter file, for the species count of the\n"
        "                       results: its root background (the first four numbers, scaled\n"
        "                       to sum to 1) becomes the MEME background; without one the\n"
        "                       background is uniform\n"
        "  --sequences SEQFILE  the run's sequence file, checked against the results. A\n"
        "                       reverse-strand position counts windows from the sequence's\n"
        "                       end, so without one, reverse-strand sites have start and\n"
        "                       end na in sites.tsv and are left out of sites.bed\n"
        "  --track              begin sites.bed with a track line for genome browsers\n"
        "  --help               this text\n"
        "  --version            the version\n"
        "\n"
        "A results file that cannot be read as records, was cut short or holds no record\n"
        "with an instance gets one line on standard error, naming its line and record\n"
        "where there is one, and exit status 1.\n");
}

// std::exit does not unwind the callers' local objects, so a caller holding a descriptor or a
// half-written folder must release it before calling this. The message is passed as an argument,
// not as the format, so a percent sign in a path is printed as it stands.
[[noreturn]] void failPlain(const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", program, message.c_str());
    std::exit(1);
}

[[noreturn]] void failInput(const std::string& name, const InputError& error) {
    if (error.line > 0) failPlain(name + ":" + std::to_string(error.line) + ": " + error.message);
    failPlain(name + ": " + error.message);
}

// Goes to standard error, so standard output keeps just the closing summary of a normal run.
void note(const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", program, message.c_str());
}

// The most a results or sequence file may hold, and the longest line of any input: far
// beyond what gestrel writes or reads (a line of its sequence file holds at most 100000
// bases), and a bound on the memory a file without line breaks can take.
constexpr std::size_t largestInput = std::size_t(1) << 30;
// 1 << 20 is 1048576 bytes, about ten times the 100000 bases a sequence line may hold.
constexpr std::size_t longestInputLine = std::size_t(1) << 20;

// The whole text of a file. A pipe is read as a file is; a folder or a device (such as
// /dev/zero) is refused, and so is a file beyond the bounds above, as soon as it shows.
// With `optional`, a file that cannot be opened gives false instead of ending the program.
bool readInput(const std::string& path, std::string& text, std::size_t largest,
               bool optional = false) {
    text.clear();
    // The type is checked with fstat on the opened descriptor rather than on the path beforehand,
    // so what is checked is the very thing that is read. Opening a pipe waits here until something
    // opens it for writing.
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        // `optional` covers a failed open, a folder and a device. A read error, an overlong line
        // or a file beyond `largest` still ends the program, even for an optional file.
        if (optional) return false;
        failPlain("cannot read " + path + ": " + std::strerror(errno));
    }
    struct stat status {};
    if (fstat(descriptor, &status) != 0) {
        // The reason is taken before close, which may itself change errno.
        const std::string reason = std::strerror(errno);
        close(descriptor);
        failPlain("cannot read " + path + ": " + reason);
    }
    if (S_ISDIR(status.st_mode)) {
        close(descriptor);
        if (optional) return false;
        failPlain("cannot read " + path + ": it is a folder");
    }
    if (!S_ISREG(status.st_mode) && !S_ISFIFO(status.st_mode)) {
        close(descriptor);
        if (optional) return false;
        failPlain("cannot read " + path + ": it is a device, not a file");
    }
    char buffer[65536];
    // Both counters live outside the read loop, so a line that spans several 65536-byte reads is
    // measured whole and the number reported is its true line number, counted from 1.
    std::size_t lineLength = 0;
    long lineNumber = 1;
    while (true) {
        // A pipe may deliver fewer bytes than asked for, so a short read is not the end; only a
        // result of 0 is. A read interrupted by a signal is simply tried again.
        const ssize_t got = read(descriptor, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            const std::string reason = std::strerror(errno);
            close(descriptor);
            failPlain("cannot read " + path + ": " + reason);
        }
        if (got == 0) break;
        for (ssize_t i = 0; i < got; ++i) {
            // The line break itself is not counted: a line of exactly 1048576 bytes passes and one
            // more byte fails. The failure comes while reading, so endless input without line
            // breaks is stopped at about a megabyte.
            if (buffer[i] == '\n') {
                lineLength = 0;
                ++lineNumber;
            } else if (++lineLength > longestInputLine) {
                close(descriptor);
                failPlain(path + ":" + std::to_string(lineNumber) + ": the line is longer than " +
                          std::to_string(longestInputLine) +
                          " bytes; not a file gestrel wrote or read");
            }
        }
        // Tested before the append, so `text` never grows past `largest`; a file of exactly that
        // size is accepted.
        if (text.size() + std::size_t(got) > largest) {
            close(descriptor);
            failPlain(path + " is larger than " + std::to_string(largest) +
                      " bytes; not a file gestrel wrote or read");
        }
        text.append(buffer, std::size_t(got));
    }
    close(descriptor);
    return true;
}

// The result of readInput can be ignored because, without `optional`, every failure has already
// ended the program. An empty file gives an empty string, which is left to the parsers to judge.
std::string readWholeFile(const std::string& path, std::size_t largest = largestInput) {
    std::string text;
    readInput(path, text, largest);
    return text;
}

// An empty `parameters` or `sequences` means the option was not given, which is what lets main
// look for the file itself; parseArguments refuses an explicitly empty value, so the two cases
// cannot be confused.
struct Arguments {
    std::string results;
    std::string outDir;
    std::string parameters;
    std::string sequences;
    bool track = false;
};

// Options and positional words may come in any order, and a repeated option keeps its last value.
// A word that starts with a dash and is longer than one character must be a known option, so a
// file named that way has to be written with a folder in front, as in ./-name.
Arguments parseArguments(int argc, char** argv) {
    Arguments arguments;
    std::vector<std::string> positional;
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
        if (word == "--track") {
            arguments.track = true;
            continue;
        }
        std::string* value = nullptr;
        std::string name;
        // Accepts both "--params FILE" and "--params=FILE". The prefix includes the equals sign,
        // so a longer word such as "--paramsX" does not match and is refused as unknown further
        // down. `value` then points at the field to fill and `name` holds the bare option.
        for (const char* option : {"--params", "--sequences"}) {
            const std::string prefix = std::string(option) + "=";
            if (word == option || word.compare(0, prefix.size(), prefix) == 0) {
                name = option;
                value = name == "--params" ? &arguments.parameters : &arguments.sequences;
            }
        }
        if (value != nullptr) {
            // In the two-word form the next word is taken as it is, even if it starts with a dash,
            // and ++i keeps the loop from reading it again. In the other form the value starts
            // after the equals sign: "--params=run.txt" has an 8-character name, so substr(9)
            // gives "run.txt".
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
                             "[--sequences SEQFILE] [--track]\n");
        std::exit(1);
    }
    arguments.results = positional[0];
    if (positional.size() == 2) {
        arguments.outDir = positional[1];
    } else {
        // The default folder sits beside the results: "runs/a_MotifFound.txt" gives
        // "runs/a_MotifFound_export". Only a name longer than four characters loses its ending, so
        // a file called just ".txt" does not end up with an empty stem.
        fs::path results(arguments.results);
        std::string stem = results.filename().string();
        if (stem.size() > 4 && stem.compare(stem.size() - 4, 4, ".txt") == 0)
            stem.resize(stem.size() - 4);
        arguments.outDir = (results.parent_path() / (stem + "_export")).string();
    }
    // "out/" has an empty filename() and "out" as its parent_path(), which would put the temporary
    // folder inside OUTDIR instead of beside it, so trailing slashes go. A lone "/" is kept.
    while (arguments.outDir.size() > 1 && arguments.outDir.back() == '/')
        arguments.outDir.pop_back();
    return arguments;
}

bool writeFile(const fs::path& path, const std::string& text) {
    // The x makes fopen fail if the file already exists, so two outputs of the same name give an
    // error rather than one silently overwriting the other.
    std::FILE* file = std::fopen(path.c_str(), "wbx");
    if (file == nullptr) return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // fclose stands first so that the file is closed even after a short write. Its result matters
    // too, because buffered bytes may only reach the disk, and fail to, at that point.
    return std::fclose(file) == 0 && written;
}

// The manifest: its first line says who wrote the folder, then "files:" and one name a
// line of every file written. Only those are ever removed when the folder is replaced.
std::string manifestText(const std::string& results, const std::vector<std::string>& names) {
    // `names` does not contain the manifest itself; whyNotReplaceable and putInPlace deal with
    // that one by its fixed name. The "files:" line is what manifestFiles looks for, so the two
    // must change together.
    std::string text = std::string("Written by gestrel-export ") + gestrelVersion + " from " +
                       results + "\nfiles:\n";
    for (const std::string& name : names)
        text += name + "\n";
    return text;
}

std::set<std::string> manifestFiles(const fs::path& folder) {
    // A missing or unreadable manifest gives an empty set, which makes whyNotReplaceable refuse a
    // folder that holds anything but the manifest.
    std::set<std::string> names;
    std::ifstream in(folder / manifestName, std::ios::binary);
    std::string line;
    bool listing = false;
    while (std::getline(in, line)) {
        // These names are later joined to a folder and unlinked, so anything with a slash, and "."
        // and "..", is dropped to keep the removal inside that folder. The test comes before
        // `listing` is set, so the "files:" line that opens the list is not taken as a name.
        if (listing && !line.empty() && line.find('/') == std::string::npos && line != "." &&
            line != "..")
            names.insert(line);
        if (line == "files:") listing = true;
    }
    return names;
}

// The entries of a folder, without following anything; false when it cannot be read.
bool entriesOf(const fs::path& folder, std::vector<std::pair<std::string, bool>>& entries) {
    DIR* directory = opendir(folder.c_str());
    if (directory == nullptr) return false;
    while (const dirent* entry = readdir(directory)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        // lstat looks at the entry itself, so a symbolic link counts as not regular whatever it
        // points to, and so does an entry whose status cannot be read.
        struct stat status {};
        const bool regular =
            lstat((folder / name).c_str(), &status) == 0 && S_ISREG(status.st_mode);
        entries.emplace_back(name, regular);
    }
    closedir(directory);
    // readdir promises no order. Sorting by name makes the candidates of findRunFiles, and the
    // entry named in a refusal, the same on every run over the same folder.
    std::sort(entries.begin(), entries.end());
    return true;
}

// Why OUTDIR may not be replaced, or "" when it may (it does not exist, or holds only
// what an earlier export's manifest lists); `listed` receives that list.
std::string whyNotReplaceable(const fs::path& outDir, std::set<std::string>& listed) {
    listed.clear();
    struct stat outStatus {};
    if (lstat(outDir.c_str(), &outStatus) != 0) return "";
    std::vector<std::pair<std::string, bool>> entries;
    // Since lstat does not follow links, a symbolic link to a folder is refused as well. entriesOf
    // is reached only for a real folder.
    if (!S_ISDIR(outStatus.st_mode) || !entriesOf(outDir, entries))
        return outDir.string() +
               " exists and is not a folder gestrel-export wrote; remove it or name another folder";
    listed = manifestFiles(outDir);
    // Every entry must be a regular file that is either the manifest or on its list, so a
    // subfolder, a link or one extra file refuses the whole folder. The reverse is not required:
    // listed files that have since been deleted do not matter, and an empty folder passes.
    for (const auto& [name, regular] : entries)
        if (!regular || (name != manifestName && listed.count(name) == 0))
            return outDir.string() + " holds " + name +
                   ", which gestrel-export did not write (it is not an earlier export, or was "
                   "added to one); remove it or name another folder";
    return "";
}

// Moves the finished folder to OUTDIR. An earlier export there is swapped out, and then
// only the files its manifest lists are removed: a folder holding anything else is never
// replaced, and whatever appears in it meanwhile is left where it is.
void putInPlace(const fs::path& finished, const fs::path& outDir) {
    std::error_code status;
    // Clears up before each failure exit. The finished folder holds plain files without
    // subfolders, so one pass over its entries empties it. Errors are ignored here so that the
    // original reason is what gets reported.
    auto discardFinished = [&]() {
        for (const auto& entry : fs::directory_iterator(finished, status))
            fs::remove(entry.path(), status);
        fs::remove(finished, status);
    };
    struct stat outStatus {};
    // With nothing at OUTDIR a single rename is enough, and the folder appears there complete or
    // not at all.
    if (lstat(outDir.c_str(), &outStatus) != 0) {
        if (std::rename(finished.c_str(), outDir.c_str()) != 0) {
            const std::string reason = std::strerror(errno);
            discardFinished();
            failPlain("cannot create " + outDir.string() + ": " + reason);
        }
        return;
    }
    std::set<std::string> listed;
    // main asked the same question at the start, but the folder may have changed while the outputs
    // were built. The list from this second look is the one used for the removal below.
    const std::string refusal = whyNotReplaceable(outDir, listed);
    if (!refusal.empty()) {
        discardFinished();
        failPlain(refusal);
    }
    const fs::path old = finished.string() + ".old";
    // The old folder is moved aside before the new one takes its name, because rename cannot
    // replace a folder that still has files in it. If the first rename fails, the second is not
    // tried.
    if (std::rename(outDir.c_str(), old.c_str()) != 0 ||
        std::rename(finished.c_str(), outDir.c_str()) != 0) {
        // The reason is saved before the calls below can change errno. If OUTDIR is now missing,
        // the first rename worked and the second did not, so the earlier export is moved back; if
        // it still exists, nothing had been moved.
        const std::string reason = std::strerror(errno);
        if (!fs::exists(outDir, status)) std::rename(old.c_str(), outDir.c_str());
        discardFinished();
        failPlain("cannot replace " + outDir.string() + ": " + reason);
    }
    // Files are unlinked one by one from the list instead of removing the folder recursively, so a
    // file that arrived after the check survives.
    for (const std::string& name : listed)
        unlink((old / name).c_str());
    unlink((old / manifestName).c_str());
    // rmdir removes only an empty folder, which makes it the test for leftovers. The new export is
    // already in place by then, so this is a note and not a failure.
    if (rmdir(old.c_str()) != 0)
        note("left " + old.string() + " in place: files appeared in " + outDir.string() +
             " while it was replaced, and only the export's own were removed");
}

// The files of the run a results file came from, found through the control file
// beside it: the results file's name holds the sequence file's stem, rows 8 and 9 and
// the parameter file's name, so a control file that composes this very name names the
// sequence and parameter files too.
struct RunFiles {
    // The fields are meaningful only after findRunFiles has returned true. The two paths are
    // composed from the control file's rows and not checked for existence, so main tests them
    // before use.
    std::string control;
    ControlFile values;
    std::string sequences;
    std::string parameters;
};

// Composes, from each control file in the folder, the results name it would lead to, and compares
// that with the end of the absolute path of RESULTS. The first match wins; false means no match or
// an unreadable folder, and neither is an error.
bool findRunFiles(const std::string& resultsPath, RunFiles& found) {
    const fs::path results = fs::absolute(fs::path(resultsPath)).lexically_normal();
    const fs::path folder = fs::path(resultsPath).parent_path().empty()
                                ? fs::path(".")
                                : fs::path(resultsPath).parent_path();
    std::vector<std::pair<std::string, bool>> entries;
    if (!entriesOf(folder, entries)) return false;
    // control.txt, as gestrel-prepare writes it, first; no more than a folder's worth.
    std::stable_partition(entries.begin(), entries.end(),
                          [](const auto& entry) { return entry.first == "control.txt"; });
    // The cut comes after the partition, so control.txt survives it however many files sort before
    // it.
    if (entries.size() > 1000) entries.resize(1000);
    const std::string whole = results.string();
    for (const auto& [name, regular] : entries) {
        // Skipping what is not regular also keeps the program from waiting on a pipe that happens
        // to lie in the folder.
        if (!regular || name == results.filename().string()) continue;
        const fs::path candidate = folder / name;
        std::error_code status;
        // A control file is ten short values.
        if (fs::file_size(candidate, status) > 65536 || status) continue;
        std::ifstream in(candidate, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        ControlFile control;
        InputError error;
        // Other files in the folder are expected to fail here, so the parse error is dropped
        // without a word.
        if (!parseControl(text.str(), control, error)) continue;
        for (bool final : {true, false}) {
            const std::string tail = resultsFileName(control, final);
            // The composed name must be a proper tail of the path and start right after a slash,
            // so "xrun/a.txt" does not pass for "run/a.txt". The size test comes first because the
            // index in the last test would otherwise fall before the start of the string.
            if (whole.size() <= tail.size() ||
                whole.compare(whole.size() - tail.size(), tail.size(), tail) != 0 ||
                whole[whole.size() - tail.size() - 1] != '/')
                continue;
            // What precedes the name is row 1's folder as seen from here.
            const fs::path base =
                fs::path(whole.substr(0, whole.size() - tail.size())).lexically_normal();
            // If the path is /work/run/a.txt and the composed name run/a.txt, `base` is /work/ and
            // a row "seq.txt" becomes /work/seq.txt. A row holding an absolute path replaces
            // `base` altogether, as path's / operator does.
            found.control = candidate.string();
            found.values = control;
            found.sequences = (base / control.rows[1]).lexically_normal().string();
            found.parameters = (base / control.rows[2]).lexically_normal().string();
            // Named as the results file was, relative when it was.
            if (fs::path(resultsPath).is_relative()) {
                // From /work/run, /work/seq.txt becomes ../seq.txt. If the current folder cannot
                // be determined, the absolute paths stay.
                const fs::path here = fs::current_path(status);
                if (!status) {
                    found.sequences = fs::path(found.sequences).lexically_relative(here).string();
                    found.parameters = fs::path(found.parameters).lexically_relative(here).string();
                }
            }
            return true;
        }
    }
    return false;
}

// stat follows links, unlike the lstat in entriesOf, so a link to a regular file is accepted here.
// A missing file, a folder and a pipe all give false.
bool isRegularFile(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

} // namespace

// The order matters: cheap refusals come first, then every input is read and checked and every
// output built in memory, and only then is the disk touched. A bad input therefore leaves no
// trace.
int main(int argc, char** argv) {
    // Over a file-size limit a write then fails like one to a full disk, and the
    // half-written folder is removed, instead of the signal ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
    const Arguments arguments = parseArguments(argc, argv);
    const fs::path outDir(arguments.outDir);
    fs::path parent = outDir.parent_path();
    if (parent.empty()) parent = ".";
    std::error_code status;
    // Only OUTDIR itself is created, never its parents. The parent is also where the temporary
    // folder goes, so it must exist before any work is worth doing.
    if (!fs::is_directory(parent, status))
        failPlain("cannot create " + outDir.string() + ": the folder " + parent.string() +
                  " does not exist");
    {
        // Said before any work; checked again when the folder is put in place.
        std::set<std::string> listed;
        const std::string refusal = whyNotReplaceable(outDir, listed);
        if (!refusal.empty()) failPlain(refusal);
    }

    ResultsFile results;
    InputError error;
    if (!parseResults(readWholeFile(arguments.results), results, error))
        failInput(arguments.results, error);
    // A run that found nothing says so, rather than leaving a folder that looks like one
    // that found something.
    if (results.records.empty())
        failPlain(arguments.results +
                  " holds no motif record: the run found nothing to report, or has not "
                  "finished");
    {
        // A word of "na" marks a species without an instance in a gene. A record is kept when at
        // least one gene has another word in at least one species; the labels of the rest are
        // collected for the note.
        std::vector<ResultRecord> kept;
        std::string empty;
        for (ResultRecord& record : results.records) {
            bool any = false;
            for (const ResultGene& gene : record.genes)
                for (const std::string& word : gene.words)
                    any = any || word != "na";
            if (any)
                kept.push_back(std::move(record));
            else
                empty += (empty.empty() ? "" : ", ") + record.label;
        }
        // Ending here guarantees at least one record from now on, which the names check relies on
        // when it reads records[0]. The count in the message is still the original one, because
        // moving records out does not shrink the vector.
        if (kept.empty())
            failPlain(arguments.results + ": none of its " +
                      std::to_string(results.records.size()) +
                      " records has an instance in any gene: the run found nothing to report");
        if (!empty.empty()) note("records without any instance left out: " + empty);
        results.records = std::move(kept);
    }

    ExportSources sources;
    sources.resultsName = arguments.results;
    sources.version = gestrelVersion;
    sources.track = arguments.track;

    // The run's other files, through the control file beside the results.
    std::string parametersPath = arguments.parameters;
    std::string sequencesPath = arguments.sequences;
    RunFiles run;
    const bool runFound = findRunFiles(arguments.results, run);
    std::string foundNote;
    if (runFound) {
        sources.controlName = run.control;
        sources.controlRows = run.values.rows;
        std::string used;
        // A path from the command line wins, and a file named by the control file is used only if
        // it is there.
        if (sequencesPath.empty() && isRegularFile(run.sequences)) {
            sequencesPath = run.sequences;
            used += "the sequences of " + run.sequences;
        }
        if (parametersPath.empty() && isRegularFile(run.parameters)) {
            parametersPath = run.parameters;
            used +=
                (used.empty() ? "the parameters of " : " and the parameters of ") + run.parameters;
        }
        if (!used.empty()) note("using " + used + ", named by " + run.control);
        if (sequencesPath.empty())
            foundNote = run.control + " names " + run.sequences + ", which is not there";
    } else {
        foundNote =
            "no control file beside it names " + fs::path(arguments.results).filename().string();
    }
    // These tell a path found through the control file from one given by the user, so that an
    // error can say which control file led to it.
    const bool sequencesFound = arguments.sequences.empty() && !sequencesPath.empty();
    const bool parametersFound = arguments.parameters.empty() && !parametersPath.empty();

    if (!parametersPath.empty()) {
        // The background keeps its uniform default unless this succeeds, and parametersName is set
        // only afterwards, so an empty name tells the outputs that the background is uniform.
        if (!parseRootBackground(readWholeFile(parametersPath, std::size_t(1) << 20),
                                 results.speciesCount, sources.background, error))
            failInput(parametersPath,
                      {error.line, error.message + (parametersFound ? " (named by " + run.control +
                                                                          "; give --params)"
                                                                    : std::string())});
        sources.parametersName = parametersPath;
    }
    std::vector<SequenceGene> sequenceGenes;
    // A null pointer stands for "no sequences" in all the builders below. When set, it points at
    // the local vector above, which must therefore stay alive and unchanged until the texts are
    // built.
    const std::vector<SequenceGene>* sequences = nullptr;
    if (!sequencesPath.empty()) {
        if (!parseSequences(readWholeFile(sequencesPath), results.speciesCount, sequenceGenes,
                            error))
            failInput(sequencesPath, error);
        // A mismatch is reported under the results file, with the sequence file in brackets, while
        // a sequence file that cannot be parsed is reported under its own name.
        if (!matchSequences(results, sequenceGenes, error))
            failInput(arguments.results,
                      {error.line, error.message + " (with " + sequencesPath +
                                       (sequencesFound ? ", named by " + run.control : "") + ")"});
        sequences = &sequenceGenes;
        sources.sequencesName = sequencesPath;
    }

    // The original names, from the names.txt gestrel-prepare wrote beside the run.
    const fs::path namesPath = fs::path(arguments.results).parent_path() / "names.txt";
    std::string namesText;
    // The regular-file test comes first, so a run without names.txt passes silently. The bound, 1
    // << 28 or 268435456 bytes, is a quarter of the one for results.
    if (isRegularFile(namesPath.string()) &&
        readInput(namesPath.string(), namesText, std::size_t(1) << 28, true)) {
        NamesTable names;
        std::string problem;
        if (!parseNames(namesText, names, error)) {
            problem =
                (error.line > 0 ? "line " + std::to_string(error.line) + ": " : "") + error.message;
        } else if (!names.species.empty() && int(names.species.size()) != results.speciesCount) {
            problem = "it names " + std::to_string(names.species.size()) +
                      " species, the results have " + std::to_string(results.speciesCount);
        } else {
            // The genes of the first record set the order of sequenceNames, one row per gene with
            // one name per species. Every gene must be found with a full row, since the outputs
            // look names up by gene index.
            for (const ResultGene& gene : results.records[0].genes) {
                const auto row = names.byGene.find(gene.name);
                if (row == names.byGene.end() || int(row->second.size()) != results.speciesCount) {
                    problem = "it does not list the gene " + gene.name + " of the results";
                    break;
                }
                sources.sequenceNames.push_back(row->second);
            }
        }
        if (problem.empty()) {
            sources.speciesLabels = names.species;
            sources.namesName = namesPath.string();
            note("original names from " + namesPath.string());
        } else {
            // The loop may have stored rows before it met the gene that failed, so they are thrown
            // away: either all names are used or none. Names only affect labels, which is why a
            // poor fit is a note and the export goes on.
            sources.sequenceNames.clear();
            note(namesPath.string() + " does not fit the results (" + problem +
                 "); gene names used as they are");
        }
    }

    if (sequences == nullptr) {
        // A negative position marks the reverse strand. Each site adds 0 or 1, and "na" words are
        // passed over.
        int reverse = 0;
        for (const ResultRecord& record : results.records)
            for (const ResultGene& gene : record.genes)
                for (int s = 0; s < results.speciesCount; ++s)
                    reverse += gene.words[s] != "na" && gene.positions[s] < 0;
        if (reverse > 0)
            note("no sequence file (" + foundNote + "): " + std::to_string(reverse) +
                 " reverse-strand site" + (reverse == 1 ? " has" : "s have") +
                 " no start without the sequence lengths, so " +
                 (reverse == 1 ? "it is" : "they are") +
                 " left out of sites.bed and have start na in sites.tsv; give --sequences");
    }

    const std::vector<std::string> bare = motifsWithoutInstances(results);
    if (!bare.empty()) {
        std::string list;
        // At most ten names are spelled out: 13 such motifs give ten names followed by "and 3
        // more".
        for (std::size_t i = 0; i < bare.size() && i < 10; ++i)
            list += (i ? ", " : "") + bare[i];
        if (bare.size() > 10) list += " and " + std::to_string(bare.size() - 10) + " more";
        note(std::to_string(bare.size()) + " motif" + (bare.size() == 1 ? "" : "s") +
             " without an instance left out of motifs.meme, with no JASPAR or logo file: " + list);
    }

    // Pairs of file name and full text. Holding them all until the end means no folder is created
    // before every builder has finished.
    std::vector<std::pair<std::string, std::string>> files;
    files.emplace_back("motifs.meme", memeText(results, sources.background));
    for (const ResultRecord& record : results.records)
        for (int s = 0; s < results.speciesCount; ++s) {
            // Skips the same motifs that the note above lists, so the files agree with what was
            // announced.
            if (countInstances(record, s).sites == 0) continue;
            files.emplace_back(motifName(record, s) + ".jaspar", jasparText(record, s));
            files.emplace_back(motifName(record, s) + ".svg",
                               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" +
                                   logoSvg(countInstances(record, s),
                                           record.label + ", " + speciesLabel(sources, s) + ": " +
                                               record.consensus[s]));
        }
    files.emplace_back("sites.tsv", sitesTsv(results, sequences, sources));
    files.emplace_back("sites.bed", sitesBed(results, sequences, sources));
    if (sequences != nullptr)
        files.emplace_back("sequences.fa", sequencesFasta(*sequences, sources));
    files.emplace_back("report.html", reportHtml(results, sequences, sources));
    // Taken before the manifest is appended, so the manifest does not list itself. It is also last
    // in `files` and so is written after the files it names.
    std::vector<std::string> names;
    for (const auto& file : files)
        names.push_back(file.first);
    files.emplace_back(manifestName, manifestText(arguments.results, names));

    // Everything goes into a new folder beside OUTDIR first.
    std::string pattern = (parent / ("." + outDir.filename().string() + ".partialXXXXXX")).string();
    // mkdtemp writes the chosen name over the X's in `pattern`, so the path below must be made
    // after this call. The folder is created beside OUTDIR so that the final step can be a rename
    // and not a copy.
    if (mkdtemp(pattern.data()) == nullptr)
        failPlain("cannot create a folder in " + parent.string() + ": " + std::strerror(errno));
    const fs::path partial(pattern);
    // mkdtemp makes a folder only its owner can enter, so it gets the permissions an ordinary new
    // folder would have: with a umask of 022, 0777 becomes 0755.
    chmod(
        partial.c_str(), 0777 & ~[] {
            // The umask can be read only by setting it, so it is set to 0 and put back at once.
            const mode_t mask = umask(0);
            umask(mask);
            return mask;
        }());
    for (const auto& [name, text] : files)
        if (!writeFile(partial / name, text)) {
            // The reason is saved before the clean-up can change errno. Unlinking goes through all
            // names, and for files not yet written it fails harmlessly. The message names the path
            // under OUTDIR, since the temporary one would mean nothing to the user.
            const std::string reason = std::strerror(errno);
            for (const auto& written : files)
                unlink((partial / written.first).c_str());
            rmdir(partial.c_str());
            failPlain("cannot write " + (outDir / name).string() + ": " + reason);
        }
    putInPlace(partial, outDir);

    // Counts pairs of record and species with an instance, the same test that decides on the
    // JASPAR and logo files: 3 records of 2 species with one pair empty make 5 motifs. Reached
    // only once the folder is in place.
    std::size_t motifs = 0;
    for (const ResultRecord& record : results.records)
        for (int s = 0; s < results.speciesCount; ++s)
            motifs += countInstances(record, s).sites > 0;
    std::printf("%zu record%s, %zu motif%s written to %s\n", results.records.size(),
                results.records.size() == 1 ? "" : "s", motifs, motifs == 1 ? "" : "s",
                outDir.string().c_str());
    return 0;
}
