// gestrel-discover: motifs shared by the promoters of orthologous genes, from one FASTA
// file per species to a folder of ranked motifs with E-values, in one command.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "compare.h"
#include "discover.h"
#include "driver/version.h"
#include "options.h"
#include "orthologs.h"
#include "substitution.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* program = "gestrel-discover";
constexpr const char* markerName = ".gestrel-discover"; // marks a folder as ours
constexpr std::size_t fewestGenes = 3;
// Applied after the last ranking; candidates.tsv still has a row for the motifs cut off here.
constexpr std::size_t mostReported = 20;
constexpr int mostRounds = 10;

// Handed to readCommandLine as a callback. The text is itself the printf format, so a percent sign
// added to it has to be written twice.
void printUsage() {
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
        "  summary.tsv    one row per motif: rank, motif, consensus, width, sites, genes,\n"
        "                 evalue, best_match, best_match_evalue, origin, source, statistic,\n"
        "                 members\n"
        "  sites.tsv      one row per site: motif, gene, species, sequence, start, end,\n"
        "                 strand, word, score; start and end 1-based, inclusive, on the\n"
        "                 forward strand of the sequence as given in its FASTA file\n"
        "  sites.bed      the same sites, one track per species, sorted\n"
        "  motifs.meme    the motifs in rank order with their E-values\n"
        "  motifN.jaspar  each motif's counts; motifN.svg, motifN_rc.svg its logos\n"
        "  report.html    one page: the ranked motifs, logos, where the sites lie, which\n"
        "                 genes and species carry them, how each was found\n"
        "  candidates.tsv every candidate scored, and the motif it was merged into\n"
        "  runs/          every gestrel run (cd runs/NAME && gestrel control.txt repeats it)\n"
        "  log.txt        what was run and what it printed\n"
        "\n"
        "Give 2 to 4 FASTA files, one per species, in the order of the tree's leaves, the\n"
        "reference species first; orthologs are matched by sequence name or --map, with the\n"
        "checks of gestrel-prepare. At least 3 genes must be left.\n"
        "\n"
        "  --out DIR              folder to write; it must not exist or be empty. It is\n"
        "                         written as DIR.partial and renamed when complete\n"
        "  --params FILE          gestrel parameter file of the tree (76, 148 or 220 numbers)\n"
        "  --branch-lengths L,... instead of --params: 2C-2 branch lengths as for\n"
        "                         gestrel-params; the background comes from the sequences and\n"
        "                         the runs try more than one motif scale\n"
        "  --map FILE             one line per gene naming its sequence in each species\n"
        "  --known NAME|FILE      known motifs to match each motif against (its three best\n"
        "                         matches): a MEME, JASPAR or TRANSFAC file, or a collection\n"
        "                         bundled with gestrel-compare (yeast, jaspar-insects,\n"
        "                         jaspar-vertebrates); may be given more than once\n"
        "  --preset NAME          quick, default or thorough (more runs, seeds and sweeps)\n"
        "  --threads N            programs run side by side (default: every core)\n"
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
        "  --help                 this text\n"
        "  --version              the version\n"
        "\n"
        "Needs the gestrel program beside this one or on PATH; glam2, when installed, adds\n"
        "its alignments as further candidates. Exit status 0 when DIR was written, 1 on\n"
        "any error (a failed run's folder is kept in DIR.partial).\n");
}

// The command line after checking. Zero in threads, rounds and trimTo means the option was not
// given, which works because readSettings refuses an explicit 0 for each. Once readSettings
// returns, threads is at least 1 and exactly one of params and branchLengthsText is filled.
struct Settings {
    std::string out;
    std::string params;
    std::vector<double> branchLengths;
    std::string branchLengthsText;
    std::string map;
    std::string preset = "default";
    int threads = 0;
    int rounds = 0; // 0: the preset's
    long long trimTo = 0;
    bool trimFromStart = false;
    bool uppercase = false;
    std::vector<std::string> files;
    std::vector<std::string> known; // files or bundled collection names
    std::string gestrel;            // the gestrel program, when not the one found
};

// Makes the checks that need only the arguments, before an input is read or a folder touched. The
// code after each failArgument call relies on that call not returning.
Settings readSettings(int argc, char** argv) {
    const CommandLine line = readCommandLine(argc, argv, program, gestrelVersion, printUsage,
                                             {"out", "params", "branch-lengths", "map", "preset",
                                              "threads", "rounds", "trim-to", "known", "gestrel"},
                                             {"trim-from-start", "uppercase"}, " (see --help)");
    Settings settings;
    settings.files = line.files;
    // A later entry overwrites an earlier one of the same name, while --known adds to its list.
    // Checks that involve two options wait until after the loop, so the order on the command line
    // does not matter.
    for (const OptionValue& option : line.options) {
        if (option.name == "trim-from-start") settings.trimFromStart = true;
        if (option.name == "uppercase") settings.uppercase = true;
        const std::string& name = option.name;
        if (name == "out") settings.out = option.value;
        if (name == "params") settings.params = option.value;
        if (name == "branch-lengths") settings.branchLengthsText = option.value;
        if (name == "map") settings.map = option.value;
        if (name == "preset") settings.preset = option.value;
        if (name == "known") settings.known.push_back(option.value);
        if (name == "gestrel") settings.gestrel = option.value;
        if (name == "threads") {
            const long long threads = integerOption(program, option);
            // The range is tested on the long long, before the value is narrowed to int.
            if (threads < 1 || threads > 1024)
                failArgument(program, "--threads must be from 1 to 1024 (got %lld)", threads);
            settings.threads = int(threads);
        }
        if (name == "rounds") {
            const long long rounds = integerOption(program, option);
            if (rounds < 1 || rounds > mostRounds)
                failArgument(program, "--rounds must be from 1 to %d (got %lld)", mostRounds,
                             rounds);
            settings.rounds = int(rounds);
        }
        if (name == "trim-to") {
            const long long trim = integerOption(program, option);
            if (trim < 1 || trim > (long long)longestSequence)
                failArgument(program, "--trim-to must be from 1 to %zu (got %lld)", longestSequence,
                             trim);
            settings.trimTo = trim;
        }
    }
    if (settings.out.empty()) failArgument(program, "missing --out (see --help)");
    if (settings.files.size() < 2 || settings.files.size() > 4)
        failArgument(program, "give 2 to 4 FASTA files, one per species (got %zu)",
                     settings.files.size());
    // The two tests are equal both when neither option is given and when both are, so one
    // comparison refuses the two cases.
    if (settings.params.empty() == settings.branchLengthsText.empty())
        failArgument(program, "give either --params or --branch-lengths (see --help)");
    // Parsed only now because the number of lengths depends on the number of files: 2C-2, so three
    // species need four lengths.
    if (!settings.branchLengthsText.empty()) {
        OptionValue option{"branch-lengths", settings.branchLengthsText};
        settings.branchLengths = branchLengthsOption(program, option, int(settings.files.size()));
    }
    // Filled only to check the name; main looks the preset up again for its settings.
    Preset preset;
    if (!presetNamed(settings.preset, preset))
        failArgument(program, "--preset must be quick, default or thorough (got '%s')",
                     echoed(settings.preset).c_str());
    if (settings.trimFromStart && settings.trimTo == 0)
        failArgument(program, "--trim-from-start needs --trim-to");
    // hardware_concurrency may return 0 when the number of cores is unknown, hence the lower bound
    // of 1.
    if (settings.threads == 0)
        settings.threads = std::max(1, int(std::thread::hardware_concurrency()));
    return settings;
}

// A file that cannot be opened gives the same empty text as an empty file. searchRound uses this
// for a failed run's message: empty text makes it fall back to the exit status.
std::string readWholeFile(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return "";
    std::string text;
    char buffer[65536];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        text.append(buffer, got);
    std::fclose(file);
    return text;
}

// Buffered data may reach the disk only in fclose, so success needs both a full fwrite and a clean
// close. fclose stands first in the condition so that the file is closed after a short write too.
bool writeText(const fs::path& path, const std::string& text) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    return std::fclose(file) == 0 && written;
}

// Everything said on standard error goes into log.txt as well.
std::string logText;

// The attribute has the compiler check the arguments against the format, which is parameter 1 with
// its values from parameter 2 on.
void say(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Formats once into a fixed buffer, so a message is cut at 4095 characters, then sends the same
// line to standard error and to logText. logText has no lock: call this from the main thread only,
// as the code here does, and not from the scoring or searching threads.
void say(const char* format, ...) {
    char line[4096];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    std::fprintf(stderr, "%s: %s\n", program, line);
    logText += std::string(line) + "\n";
}

// Makes the path absolute and drops a trailing slash: "out/" has an empty file name, and
// ".partial" appended to it would land inside the folder instead of beside it. An existing empty
// folder is accepted here and removed by main just before the final rename.
fs::path targetFolder(const std::string& out) {
    fs::path folder = fs::absolute(fs::path(out)).lexically_normal();
    if (folder.filename().empty()) folder = folder.parent_path();
    std::error_code error;
    if (fs::exists(folder, error)) {
        if (!fs::is_directory(folder, error))
            failArgument(program, "--out %s exists and is not a folder", out.c_str());
        if (!fs::is_empty(folder, error))
            failArgument(program,
                         "--out %s exists and is not empty; remove it or choose another folder",
                         out.c_str());
    }
    return folder;
}

// DIR.partial, fresh: one left by an earlier run of ours is replaced, anything else there
// is refused.
fs::path partialFolder(const fs::path& folder) {
    // Appended to the string, not joined as a path, so /data/out gives its sibling
    // /data/out.partial. With both in one parent folder, finishing takes just a rename.
    const fs::path partial = folder.string() + ".partial";
    std::error_code error;
    if (fs::exists(partial, error)) {
        // This test has to come before remove_all, which would otherwise delete a user's own
        // folder that happens to have this name.
        if (!fs::exists(partial / markerName, error))
            failArgument(program, "%s exists and was not written by %s; remove it first",
                         partial.c_str(), program);
        fs::remove_all(partial, error);
    }
    // Parent folders are made as well, so --out may name a folder below one that does not exist
    // yet.
    fs::create_directories(partial / "runs", error);
    if (error)
        failArgument(program, "cannot create folder %s: %s", partial.c_str(),
                     error.message().c_str());
    // The marker stays until main has written all its files. A run that fails in between leaves it
    // behind, which is what lets the next run replace the folder.
    writeText(partial / markerName, "");
    return partial;
}

// What showProgress needs between calls. runJobs takes a plain function pointer, so this travels
// through its void pointer and must outlive the runJobs call.
struct ProgressState {
    std::size_t total = 0;
    std::chrono::steady_clock::time_point started;
    bool terminal = false;
};

void showProgress(std::size_t done, void* context) {
    ProgressState& state = *static_cast<ProgressState*>(context);
    // When standard error is redirected nothing is printed, which keeps the carriage returns out
    // of the file. Progress does not go through say either, so log.txt has none of it.
    if (!state.terminal) return;
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - state.started).count();
    // Assumes the remaining runs finish at the average pace so far: 3 of 12 runs done in 60 s
    // gives 60 * 9 / 3 = 180 s left. The test on done avoids a division by zero.
    const double left = done > 0 ? elapsed * double(state.total - done) / double(done) : 0.0;
    // The carriage return rewrites the same terminal line, and the spaces at the end cover what a
    // longer previous line left there.
    std::fprintf(stderr, "\r%s: runs done %zu of %zu, %.0f s elapsed, about %.0f s left   ",
                 program, done, state.total, elapsed, left);
    if (done == state.total) std::fputc('\n', stderr);
    std::fflush(stderr);
}

// Quotes a word for a POSIX shell, so that the logged command line can be pasted back. Words made
// only of the listed characters stay as they are, and an empty word becomes ''. A single quote
// closes the quoting, is escaped and reopens it: it's becomes 'it'\''s'.
std::string shellWord(const std::string& word) {
    if (!word.empty() && word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVW"
                                                "XYZ0123456789._-/=,") == std::string::npos)
        return word;
    std::string out = "'";
    for (char letter : word)
        out += letter == '\'' ? std::string("'\\''") : std::string(1, letter);
    return out + "'";
}

// Scores the candidates on `threads` threads; each candidate is scored alone, so the
// results do not depend on the thread count.
void scoreAll(std::vector<Candidate>& candidates, const Family& family,
              const std::vector<Family>& controls, const Column& background, int threads) {
    std::vector<std::thread> workers;
    const std::size_t count = candidates.size();
    // No more threads than candidates, but at least one: with an empty list a single thread starts
    // and its loop ends at once.
    const int used = std::max(1, std::min(threads, int(count)));
    for (int t = 0; t < used; ++t)
        workers.emplace_back([&, t] {
            // Thread t takes every used-th candidate from t on: with 10 candidates and 4 threads,
            // thread 1 scores 1, 5 and 9. No two threads write the same candidate and the vector
            // does not grow meanwhile, so no lock is needed. t is captured by value because the
            // loop goes on changing it.
            for (std::size_t i = t; i < count; i += used)
                scoreCandidate(candidates[i], family, controls, background);
        });
    // The threads hold references to this call's locals and arguments, so all must end before it
    // returns.
    for (std::thread& worker : workers)
        worker.join();
}

// Adds scored candidates to the pool and ranks the whole pool again. Merging starts
// afresh, since a newcomer may represent a motif better than its old representative.
std::vector<std::size_t> addAndRank(std::vector<Candidate>& candidates,
                                    std::vector<Candidate>& more, const std::string& preset) {
    // Newcomers go to the end, so indices into candidates that the caller keeps stay valid, but
    // pointers into it may not, as the vector can reallocate. The elements of more are left moved
    // from.
    for (Candidate& candidate : more)
        candidates.push_back(std::move(candidate));
    // The member lists describe the groups of the previous, smaller pool.
    for (Candidate& candidate : candidates)
        candidate.members.clear();
    // E-values are scaled by the number of candidates tested, so the old ones are out of date once
    // the pool grows. They must be set before merging, which orders by them.
    assignEvalues(candidates, preset);
    return mergeCandidates(candidates);
}

// Turns the windows of a motif's conserved hits into N in every species; returns how
// many windows were masked.
std::size_t maskSites(Family& family, const Candidate& motif) {
    const std::size_t width = motif.columns.size();
    for (const Site& site : motif.hits) {
        // Sites are stored on the forward strand, so one range serves both orientations. Width
        // letters give way to width N's: the sequence keeps its length, and positions found in
        // later rounds still fit the unmasked input on which they are scored.
        std::string& sequence = family.seqs[site.gene][site.species];
        sequence.replace(std::size_t(site.start), width, width, 'N');
    }
    // This counts hit windows, so overlapping ones and those already masked in an earlier round
    // count too.
    return motif.hits.size();
}

// One round of searching: the gestrel runs, glam2 and our own searcher on `family`
// (the input, or a copy with the sites of motifs found earlier masked), each run in its
// folder under round.runsFolder. Exits with the run's message when a gestrel run fails.
struct Round {
    fs::path partial;    // the output folder being written
    fs::path runsFolder; // where this round's runs go
    std::string label;   // "" in the first round, "round2/" in the second, ...
    std::string prefix;  // "runs/" + label, for origins and commands
    std::string self;    // argv[0], to find glam2 beside this program
    std::string gestrel;
    int threads = 1;
    // Limits the notice about a missing glam2 to the first round.
    bool first = true;
    // A reference, so that the runs of all rounds collect in main's one Provenance, which has to
    // outlive the Round.
    Provenance& provenance;
};

// Works in three stages: write the run folders and build the job list, run the jobs beside our own
// searcher, then read the outputs back in job order. The list holds the gestrel jobs first, in the
// order of runs, and the glam2 jobs after them; the reading loops find their jobs by that
// position. A failed gestrel run ends the program, a failed glam2 run only loses its candidates.
std::vector<Candidate> searchRound(const Family& family, const std::vector<RunPlan>& runs,
                                   const Preset& preset, const std::vector<Family>& controls,
                                   const Column& background, Round& round) {
    const std::size_t speciesCount = std::size_t(family.speciesCount);
    const std::string& gestrel = round.gestrel;
    // Each run folder gets its own copy of this text, together with its control and parameter
    // files, so a run can be repeated from its folder alone.
    const std::string sequenceText = sequenceFileText(family);
    std::vector<ChildJob> jobs;
    std::vector<std::string> glam2Commands;
    for (const RunPlan& run : runs) {
        const fs::path runFolder = round.runsFolder / run.name;
        std::error_code error;
        fs::create_directories(runFolder, error);
        if (error || !writeText(runFolder / "sequences.txt", sequenceText) ||
            !writeText(runFolder / "control.txt",
                       controlFileText(run, family.seqs.size(), int(speciesCount))) ||
            !writeText(runFolder / run.parametersName, run.parametersText))
            failArgument(program, "cannot write the run folder %s", runFolder.c_str());
        ChildJob job;
        job.name = run.name;
        job.arguments = {gestrel, "control.txt"};
        job.folder = runFolder.string();
        job.outPath = "stdout.txt";
        job.errPath = "stderr.txt";
        jobs.push_back(job);
        say("run %s%s: %s", round.label.c_str(), run.name.c_str(), runSettingsText(run).c_str());
    }
    // glam2 on species 0 alone and on every species pooled, when it is installed. In the
    // mode the benchmark found best for it: residue abundances from these sequences
    // (-q 1), no gaps (-E, -J), eight columns to start with.
    const std::size_t gestrelJobs = jobs.size();
    // Empty both when the preset leaves glam2 out and when the program is not found, so one test
    // below covers the two cases.
    const std::string glam2 = preset.glam2 ? findProgram("glam2", round.self) : "";
    if (preset.glam2 && glam2.empty() && round.first)
        say("glam2 not found beside this program or on PATH: its candidates are left out "
            "(Debian: apt-get install glam2)");
    if (!glam2.empty())
        for (bool pooled : {false, true}) {
            const std::string name = pooled ? "glam2-pooled" : "glam2-species0";
            const fs::path runFolder = round.runsFolder / name;
            std::error_code error;
            fs::create_directories(runFolder, error);
            if (error || !writeText(runFolder / "input.fa", glam2Input(family, pooled)))
                failArgument(program, "cannot write the run folder %s", runFolder.c_str());
            const std::size_t sequences = family.seqs.size() * (pooled ? speciesCount : 1);
            // The value for -z, never below 3. With 40 genes of 3 species the pooled run gets 120
            // / 2 = 60 and the species-0 run 40 / 4 = 10; 8 genes would give 8 / 4 = 2 for species
            // 0, raised to 3.
            const std::size_t fewest = std::max<std::size_t>(3, sequences / (pooled ? 2 : 4));
            ChildJob job;
            job.name = name;
            job.arguments = {glam2, "-2",
                             "-r",  std::to_string(preset.glam2Alignments),
                             "-n",  std::to_string(preset.glam2Iterations),
                             "-z",  std::to_string(fewest),
                             "-a",  "6",
                             "-b",  "20",
                             "-w",  "8",
                             "-q",  "1",
                             "-E",  "1e99",
                             "-J",  "1e99",
                             "-o",  "glam2.txt",
                             "n",   "input.fa"};
            job.folder = runFolder.string();
            job.outPath = "stdout.txt";
            job.errPath = "stderr.txt";
            // The command as reported to the user: it has the bare program name and a path
            // relative to the output folder, so it still holds after DIR.partial is renamed.
            std::string command = "cd " + round.prefix + name + " &&";
            for (std::size_t a = 0; a < job.arguments.size(); ++a)
                command += " " + (a == 0 ? std::string("glam2") : job.arguments[a]);
            // Commands and glam2 jobs are added in pairs; the reading loop finds a command at the
            // job's index minus gestrelJobs.
            glam2Commands.push_back(command);
            jobs.push_back(job);
            say("run %s%s: %s", round.label.c_str(), name.c_str(), command.c_str());
        }

    // Control families, and our own searcher running beside the gestrel runs.
    std::vector<Candidate> searched;
    // Changing the environment while another thread reads it is a data race. In later rounds this
    // still holds, as the threads of the round before have been joined.
    setenv("GESTREL_THREADS", "1", 1); // before any thread starts
    // The searcher gets the threads the jobs leave free, at least one: 16 threads and 7 jobs leave
    // 9, while 4 threads and 7 jobs still give it 1. It writes searched by reference, so that list
    // must not be read before the join.
    std::thread searcher([&] {
        searched = searchConservedWords(family, controls, background, preset.searchSeeds,
                                        std::max(1, round.threads - int(jobs.size())));
    });
    ProgressState progress;
    progress.total = jobs.size();
    progress.started = std::chrono::steady_clock::now();
    progress.terminal = isatty(2) != 0;
    runJobs(jobs, round.threads, showProgress, &progress);
    // The join also has to come before the error exits and returns below: destroying a std::thread
    // that was not joined terminates the program.
    searcher.join();

    std::vector<Candidate> candidates;
    for (std::size_t r = 0; r < runs.size(); ++r) {
        const ChildJob& job = jobs[r];
        const fs::path runFolder = job.folder;
        if (job.status != 0) {
            // The message of a failed run is taken from its standard output. Line ends are
            // stripped so that it fits into one sentence, and a run that printed nothing is
            // reported by its exit status, -1 when it did not start or was killed.
            std::string message = readWholeFile((runFolder / "stdout.txt").string());
            while (!message.empty() && (message.back() == '\n' || message.back() == '\r'))
                message.pop_back();
            if (message.empty())
                message = "(no message; exit status " + std::to_string(job.status) + ")";
            // main writes log.txt only at its end, which is not reached from here, so what has
            // been said so far is saved before leaving. The same is done below for unreadable
            // results.
            writeText(round.partial / "log.txt", logText);
            failArgument(program, "gestrel run %s failed: %s; its folder is kept in %s",
                         job.name.c_str(), message.c_str(), runFolder.c_str());
        }
        std::string resultsText;
        std::string resultsName;
        // The file is found by its ending, which is 15 characters long; a longer name is required,
        // so something must stand before the ending.
        for (const fs::directory_entry& entry : fs::directory_iterator(runFolder)) {
            const std::string name = entry.path().filename().string();
            if (name.size() > 15 && name.compare(name.size() - 15, 15, "_MotifFound.txt") == 0)
                resultsName = name;
        }
        if (!resultsName.empty()) resultsText = readWholeFile((runFolder / resultsName).string());
        std::string problem;
        const std::size_t before = candidates.size();
        // When no results file was found the parser is not called and problem stays empty, so the
        // message leaves out the colon and the reason.
        if (resultsName.empty() ||
            !candidatesFromResults(resultsText, family, "gestrel", round.prefix + runs[r].name,
                                   candidates, problem)) {
            writeText(round.partial / "log.txt", logText);
            failArgument(program,
                         "gestrel run %s left no readable results%s%s; its folder is "
                         "kept in %s",
                         job.name.c_str(), problem.empty() ? "" : ": ", problem.c_str(),
                         runFolder.c_str());
        }
        RunDescription description;
        description.name = round.label + runs[r].name;
        description.settings = runSettingsText(runs[r]);
        description.command = "cd " + round.prefix + runs[r].name + " && gestrel control.txt";
        description.seconds = job.seconds;
        // Counts the candidates added, so records without a usable word are not included.
        description.records = candidates.size() - before;
        round.provenance.runs.push_back(description);
        say("run %s: %zu records in %.1f s", description.name.c_str(), description.records,
            job.seconds);
    }

    for (std::size_t j = gestrelJobs; j < jobs.size(); ++j) {
        const ChildJob& job = jobs[j];
        std::string problem;
        const std::size_t before = candidates.size();
        // The exit status is tested first, so the output of a failed run is not parsed.
        if (job.status != 0 ||
            !candidatesFromGlam2(readWholeFile(job.folder + "/glam2.txt"), family, job.name,
                                 round.prefix + job.name, candidates, problem)) {
            say("%s failed (exit status %d%s%s): its candidates are left out", job.name.c_str(),
                job.status, problem.empty() ? "" : ", ", problem.c_str());
            // Parsing may have added candidates before it met the problem; going back to the
            // earlier size drops them, so a run counts either fully or not at all.
            candidates.resize(before);
            continue;
        }
        RunDescription description;
        description.name = round.label + job.name;
        description.settings =
            "glam2, " +
            std::string(job.name == "glam2-pooled" ? "every species pooled" : "species 0 alone");
        description.command = glam2Commands[j - gestrelJobs];
        description.seconds = job.seconds;
        description.records = candidates.size() - before;
        round.provenance.runs.push_back(description);
        say("run %s: %zu alignments in %.1f s", description.name.c_str(), description.records,
            job.seconds);
    }
    say("%sown searcher: %zu candidates from conserved words and dyads", round.label.c_str(),
        searched.size());
    // Our own searcher has no run folder, so its origins get the round's label without "runs/". In
    // the first round the label is empty and the origin stays unchanged.
    for (Candidate& candidate : searched) {
        candidate.origin = round.label + candidate.origin;
        candidates.push_back(std::move(candidate));
    }
    return candidates;
}

} // namespace

// The order keeps failures cheap: arguments and input files are checked before DIR.partial is
// made, and DIR appears under its own name only once its files are written. In between, candidates
// from the searches are pooled, scored against the control families, given E-values and merged,
// then extended by further rounds and by refinement, each followed by a new ranking of the whole
// pool.
int main(int argc, char** argv) {
    const auto started = std::chrono::steady_clock::now();
    const Settings settings = readSettings(argc, argv);
    Preset preset;
    // The result can be ignored because readSettings has already refused unknown names.
    presetNamed(settings.preset, preset);
    const std::size_t speciesCount = settings.files.size();
    const fs::path folder = targetFolder(settings.out);
    if (!settings.params.empty()) checkParameterFile(program, settings.params, speciesCount);

    // Known motifs: a file, or the name of a collection bundled with gestrel-compare.
    std::vector<Motif> known;
    for (const std::string& source : settings.known) {
        std::error_code error;
        try {
            // An existing file wins over a bundled collection of the same name.
            const std::string path =
                fs::is_regular_file(source, error) ? source : knownCollectionPath(source, argv[0]);
            const MotifSet set = readMotifFile(path);
            known.insert(known.end(), set.motifs.begin(), set.motifs.end());
        } catch (const MotifError& problem) {
            failArgument(program, "%s", problem.what());
        }
    }

    std::vector<FastaFile> fastas;
    for (const std::string& path : settings.files)
        fastas.push_back(readFasta(program, path, settings.uppercase));
    std::vector<std::vector<std::string>> map;
    if (!settings.map.empty()) map = readMap(program, settings.map, speciesCount);
    // Without --map a null pointer is passed instead of an empty map.
    const std::vector<std::vector<std::string>> wanted =
        namesToMatch(fastas, settings.map.empty() ? nullptr : &map);
    std::size_t trimmedCount = 0;
    const std::vector<Gene> genes =
        matchGenes(program, fastas, wanted, settings.trimTo, settings.trimFromStart, trimmedCount);
    if (trimmedCount > 0)
        say("trimmed %zu sequences to their %s %lld bases", trimmedCount,
            settings.trimFromStart ? "first" : "last", settings.trimTo);
    say("kept %zu of %zu genes", genes.size(), wanted.size());
    // Tested before partialFolder is called, so the message is right that nothing was created.
    if (genes.size() < fewestGenes)
        failArgument(program,
                     "%zu genes left, at least %zu are needed to tell a shared motif "
                     "from chance; %s not created",
                     genes.size(), fewestGenes, settings.out.c_str());

    // The per-gene vectors run in parallel: position g means the same gene in geneNames, names,
    // offsets, seqs and lengths, so each gene must add one entry to all five.
    Family family;
    family.speciesCount = int(speciesCount);
    family.fastaPaths = settings.files;
    family.geneAtStart = settings.trimFromStart;
    for (const Gene& gene : genes) {
        family.geneNames.push_back(gene.sourceNames[0]);
        family.names.push_back(gene.sourceNames);
        family.offsets.push_back(gene.keptStart);
        std::vector<std::string> seqs;
        std::vector<std::size_t> lengths;
        for (std::size_t s = 0; s < speciesCount; ++s) {
            seqs.push_back(keptSequence(gene, s));
            // The length of the whole sequence in the FASTA file, not of the kept part. Together
            // with the offset it relates a site in trimmed coordinates to the user's own file.
            lengths.push_back(gene.sequences[s]->size());
        }
        family.seqs.push_back(std::move(seqs));
        family.lengths.push_back(std::move(lengths));
    }
    // Taken from the unmasked input and used in all rounds and in refinement, so that scores are
    // measured against the same background.
    const Column background = baseComposition(family);
    // This only warns; the genes stay in the family.
    const std::vector<std::pair<int, int>> sharing = genesSharingSequence(family);
    for (const auto& pair : sharing)
        say("warning: genes %s and %s share a stretch of %d bases (either strand): repeated or "
            "overlapping sequence looks like a shared motif to every test, so E-values may be "
            "too small",
            family.geneNames[pair.first].c_str(), family.geneNames[pair.second].c_str(),
            sharedStretch);

    // Parameter files: the one given, or one per motif scale from the branch lengths with
    // the sequences' own background.
    std::vector<std::pair<std::string, std::string>> parameterFiles;
    if (!settings.params.empty()) {
        parameterFiles.emplace_back(fs::path(settings.params).filename().string(),
                                    readWholeFile(settings.params));
    } else {
        // Scale 1.0 has to stay first: the first file gives the tree for the control families and
        // gets all of the preset's runs, while the second gets only w6-12.
        for (double scale : {1.0, 0.3}) {
            const ParameterSet parameters =
                makeParameterSet(int(speciesCount), background.data(), settings.branchLengths,
                                 SubstitutionModel::f81, defaultKappa, scale);
            char* text = nullptr;
            std::size_t size = 0;
            // writeParameterSet wants a FILE, so it writes to memory here. text and size are final
            // only after fclose, and the buffer then belongs to this code, which copies it into
            // the string and frees it.
            std::FILE* memory = open_memstream(&text, &size);
            writeParameterSet(memory, parameters);
            std::fclose(memory);
            char name[64];
            // The run names below cut the scale out of this name by position: "params_scale" has
            // 12 characters and "1.0" the next 3. A change to this pattern has to be made there
            // too.
            std::snprintf(name, sizeof name, "params_scale%.1f.txt", scale);
            parameterFiles.emplace_back(name, std::string(text, size));
            std::free(text);
        }
    }
    const TreeParameters tree = parseParameters(parameterFiles[0].second, int(speciesCount));

    // The runs change into their folders, so a program given by a relative path is made
    // absolute first.
    const std::string gestrel = settings.gestrel.empty() ? findProgram("gestrel", argv[0])
                                                         : fs::absolute(settings.gestrel).string();
    // Tested now, so a wrong path is reported before an earlier DIR.partial is replaced and not as
    // a failed run.
    if (!settings.gestrel.empty() && access(gestrel.c_str(), X_OK) != 0)
        failArgument(program, "--gestrel %s is not a program that can be run",
                     settings.gestrel.c_str());
    if (gestrel.empty())
        failArgument(program, "cannot find the gestrel program beside %s or on PATH", argv[0]);

    const fs::path partial = partialFolder(folder);
    std::string commandLine;
    for (int i = 0; i < argc; ++i)
        commandLine += (i ? " " : "") + shellWord(argv[i]);
    // Earlier messages, such as the trimming notice, are already in logText, so the version and
    // command line are put in front of them.
    logText =
        "gestrel-discover " + std::string(gestrelVersion) + "\n" + commandLine + "\n" + logText;

    // ---- gestrel runs ----
    std::vector<RunPlan> runs;
    // Pairs each parameter file with the preset's runs. run is a copy, so the preset's own plans
    // stay without parameters.
    for (std::size_t p = 0; p < parameterFiles.size(); ++p)
        for (RunPlan run : preset.runs) {
            // Extra motif scales get the middle width range only.
            if (p > 0 && run.name != "w6-12") continue;
            // Run names are folder names and must differ, so with two scales the middle width
            // becomes "w6-12_scale1.0" and "w6-12_scale0.3". With a single file the plain name is
            // enough.
            if (parameterFiles.size() > 1)
                run.name += "_scale" + parameterFiles[p].first.substr(12, 3);
            run.parametersName = parameterFiles[p].first;
            run.parametersText = parameterFiles[p].second;
            runs.push_back(run);
        }
    // The seeds are fixed at 1, 2, ... so that the same input gets the same control families
    // again. They are made once from the unmasked input and shared by all rounds, which keeps the
    // statistics of different rounds comparable.
    std::vector<Family> controls;
    for (int c = 0; c < preset.controls; ++c)
        controls.push_back(controlFamily(family, tree, std::uint64_t(c + 1)));

    Provenance provenance;
    provenance.commandLine = commandLine;
    provenance.version = gestrelVersion;
    // The values follow the order of Round's members, so a member added there has to be added at
    // the same place here.
    Round round{partial, partial / "runs", "",   "runs/",   argv[0],
                gestrel, settings.threads, true, provenance};
    std::vector<Candidate> candidates =
        searchRound(family, runs, preset, controls, background, round);

    // ---- Scoring against control families ----
    scoreAll(candidates, family, controls, background, settings.threads);
    // Has to come after scoring, whose statistic it standardises, and before merging, which ranks
    // by E-value.
    assignEvalues(candidates, settings.preset);
    std::vector<std::size_t> ranked = mergeCandidates(candidates);

    // Further rounds: the sites of the best motif not masked yet become N and the searches
    // run again on what is left, so that a motif the first one overshadowed gets
    // candidates of its own. Every candidate is scored on the whole input, so the rounds'
    // candidates are ranked and merged together.
    Family masked = family;
    // Indices into candidates, which stay valid because later rounds only append to that list.
    std::vector<std::size_t> maskedMotifs;
    const int rounds = settings.rounds > 0 ? settings.rounds : preset.rounds;
    for (int r = 2; r <= rounds; ++r) {
        // The size serves as "none found", as no candidate has that index.
        std::size_t next = candidates.size();
        for (std::size_t i : ranked) {
            bool done = false;
            // A motif counts as masked when one of its members was. Its representative can change
            // between rounds: if candidate 5 was masked and a new candidate 40 now leads the group
            // holding 5, the group is skipped.
            for (std::size_t m : candidates[i].members)
                done = done ||
                       std::find(maskedMotifs.begin(), maskedMotifs.end(), m) != maskedMotifs.end();
            if (!done) {
                next = i;
                break;
            }
        }
        // The rounds end early once each ranked motif has been masked, as another search would see
        // the same sequences.
        if (next == candidates.size()) break;
        maskedMotifs.push_back(next);
        // masked is not reset between rounds, so the third round searches with the sites of two
        // motifs turned into N.
        const std::size_t sites = maskSites(masked, candidates[next]);
        say("round %d: %zu sites of %s masked", r, sites,
            consensus(candidates[next].columns).c_str());
        round.label = "round" + std::to_string(r) + "/";
        round.prefix = "runs/" + round.label;
        round.runsFolder = partial / "runs" / ("round" + std::to_string(r));
        round.first = false;
        std::vector<Candidate> more =
            searchRound(masked, runs, preset, controls, background, round);
        scoreAll(more, family, controls, background, settings.threads);
        ranked = addAndRank(candidates, more, settings.preset);
    }
    // The best motifs refined from their own matrices, then everything merged again.
    if (preset.refined > 0) {
        // These pointers into candidates hold only until addAndRank below makes the vector grow;
        // do not follow them after that.
        std::vector<const Candidate*> starts;
        for (std::size_t r = 0; r < ranked.size() && int(r) < preset.refined; ++r)
            starts.push_back(&candidates[ranked[r]]);
        // A preset with refined above 0 needs at least one control family, as controls[0] is read
        // here.
        std::vector<Candidate> refined =
            refineCandidates(starts, family, controls[0], background, settings.threads);
        scoreAll(refined, family, controls, background, settings.threads);
        say("refinement: %zu of the best %zu motifs refined", refined.size(), starts.size());
        // Refined candidates compete with the ones they started from, so a refined matrix may
        // become the motif's representative or end up as one of its members.
        ranked = addAndRank(candidates, refined, settings.preset);
    }
    if (ranked.size() > mostReported) ranked.resize(mostReported);

    // The motifs point into candidates, so from here on that vector must not grow or be reordered.
    std::vector<DiscoveredMotif> motifs;
    for (std::size_t r = 0; r < ranked.size(); ++r) {
        DiscoveredMotif motif;
        motif.id = "motif" + std::to_string(r + 1);
        motif.best = &candidates[ranked[r]];
        // Starts at 1 because the first member is the representative itself, already held in best.
        for (std::size_t m = 1; m < motif.best->members.size(); ++m)
            motif.members.push_back(&candidates[motif.best->members[m]]);
        motifs.push_back(motif);
    }

    matchKnownMotifs(motifs, known);

    // ---- Files ----
    std::string candidateTable = "source\torigin\tconsensus\twidth\tstatistic\tz\tevalue\tgenes\t"
                                 "low_complexity\tmotif\tbest\n";
    // Low-complexity candidates get a row too, marked by their flag. The motif column stays empty
    // for a candidate whose group was not reported, for example one ranked below the first 20.
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const Candidate& candidate = candidates[i];
        std::string into;
        bool representative = false;
        for (const DiscoveredMotif& motif : motifs)
            for (std::size_t m : motif.best->members)
                if (m == i) {
                    into = motif.id;
                    // Compares addresses: just the candidate the motif points to is marked as
                    // best, the other members get 0.
                    representative = motif.best == &candidate;
                }
        char numbers[128];
        std::snprintf(numbers, sizeof numbers, "%.4f\t%.4f\t%.3g\t%d\t%d", candidate.statistic,
                      candidate.z, candidate.evalue, candidate.genesWithHits,
                      candidate.lowComplexity ? 1 : 0);
        candidateTable += candidate.source + "\t" + candidate.origin + "\t" +
                          consensus(candidate.columns) + "\t" +
                          std::to_string(candidate.columns.size()) + "\t" + numbers + "\t" + into +
                          "\t" + (representative ? "1" : "0") + "\n";
    }
    // Writing stops at the first file that fails. The result is carried on through the logos and
    // the log, and reported once after them.
    bool written = writeText(partial / "summary.tsv", summaryTsv(motifs)) &&
                   writeText(partial / "sites.tsv", sitesTsv(motifs, family)) &&
                   writeText(partial / "sites.bed", sitesBed(motifs, family)) &&
                   writeText(partial / "motifs.meme", memeText(motifs, background)) &&
                   writeText(partial / "candidates.tsv", candidateTable) &&
                   writeText(partial / "report.html", reportHtml(motifs, family, provenance));
    for (const DiscoveredMotif& motif : motifs)
        written = written && writeText(partial / (motif.id + ".jaspar"), jasparText(motif)) &&
                  writeText(partial / (motif.id + ".svg"), motifLogo(motif, false)) &&
                  writeText(partial / (motif.id + "_rc.svg"), motifLogo(motif, true));
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // Said before log.txt is written, so that the closing line and the total time are in the log
    // as well.
    if (!motifs.empty())
        say("best motif %s %s, E = %.2g, in %s (%.0f s)", motifs[0].id.c_str(),
            consensus(motifs[0].best->columns).c_str(), motifs[0].best->evalue,
            settings.out.c_str(), seconds);
    else
        say("no motif found; the runs are in %s (%.0f s)", settings.out.c_str(), seconds);
    written = written && writeText(partial / "log.txt", logText);
    if (!written) failArgument(program, "cannot write the files of %s", partial.c_str());
    std::error_code error;
    // Removed only after the files were written: a failed write leaves through the line above with
    // the marker still in place, and the next run may replace the folder.
    fs::remove(partial / markerName, error);
    // fs::remove deletes a folder only when it is empty. If something was put there during the
    // run, the folder stays, the rename fails and the results remain in DIR.partial.
    if (fs::exists(folder, error)) fs::remove(folder, error); // empty, as checked
    fs::rename(partial, folder, error);
    if (error)
        failArgument(program, "cannot rename %s to %s: %s", partial.c_str(), folder.c_str(),
                     error.message().c_str());
    return 0;
}
