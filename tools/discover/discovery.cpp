// A whole discovery: the input read and checked, the searches run round by round in the
// folder DIR.partial, every candidate scored, merged and ranked, the files written and the
// folder renamed to DIR.
#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
#include "treeEstimate.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* program = "gestrel-discover";
constexpr const char* markerName = ".gestrel-discover"; // marks a folder as ours
constexpr std::size_t fewestGenes = 3;
constexpr std::size_t mostReported = 20;
// Share of one species' 24-base words found again in another above which the two count
// as the same species: 99 % identity leaves about 79 % of the words whole.
constexpr double identicalShare = 0.8;
// Background genes scored per candidate: more cost time and change the quantiles little.
constexpr std::size_t mostBackgroundGenes = 2000;
constexpr std::size_t fewestBackgroundGenes = 20;
// What is read of a child's files: a message from the file's last 64 KB; gestrel's
// results, which grow with the input (a record per seed, a line per gene), up to 1 GB; a
// peer's output, capped while it is written (RLIMIT_FSIZE) and when it is read.
constexpr std::size_t messageBytes = std::size_t(64) << 10;
constexpr std::size_t resultsBytes = std::size_t(1) << 30;
constexpr long long peerFileBytes = 256LL << 20;
// Threads a gestrel run is given at most from cores left over: its refinement spreads
// only over a gene's leaves, at most four.
constexpr int mostRunThreads = 4;

// A file the user gave, already checked.
std::string readUserFile(const std::string& path) {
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

// A child's output file, at most `cap` bytes of it: a peer gone astray can write more
// than memory holds. False when it cannot be read or is larger.
bool readChildFile(const std::string& path, std::size_t cap, std::string& text) {
    text.clear();
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || std::size_t(info.st_size) > cap) {
        close(fd);
        return false;
    }
    // Room for the whole file at once: grown by doubling, a file near the cap took twice
    // its size.
    text.reserve(std::size_t(info.st_size));
    char buffer[65536];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) != 0) {
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 || text.size() + std::size_t(got) > cap) {
            close(fd);
            return false;
        }
        text.append(buffer, std::size_t(got));
    }
    close(fd);
    return true;
}

// The last `bytes` of a child's output file (where its message is), empty when none.
std::string childFileTail(const std::string& path, std::size_t bytes) {
    std::string text;
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return text;
    struct stat info;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        const off_t start = info.st_size > off_t(bytes) ? info.st_size - off_t(bytes) : 0;
        text.resize(std::size_t(info.st_size - start));
        const ssize_t got = pread(fd, text.data(), text.size(), start);
        text.resize(got > 0 ? std::size_t(got) : 0);
    }
    close(fd);
    return text;
}

// Creates the file anew, never through a link or over a file standing there: inside
// DIR.partial only this run writes. False with errno set on failure.
bool writeText(const fs::path& path, const std::string& text) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t put = write(fd, text.data() + done, text.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) {
            const int reason = errno;
            close(fd);
            errno = reason;
            return false;
        }
        done += std::size_t(put);
    }
    return close(fd) == 0;
}

// A new folder (mkdir, which never follows a link standing in its place); `mayExist`
// accepts a real folder already there.
bool makeFolder(const fs::path& path, bool mayExist) {
    if (mkdir(path.c_str(), 0777) == 0) return true;
    struct stat info;
    const int reason = errno;
    if (reason == EEXIST && mayExist && lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        return true;
    errno = reason;
    return false;
}

// A problem that ends the run: runDiscovery prints it as "gestrel-discover: MESSAGE" and
// returns status 1. (The shared input readers end the program themselves, with a line of
// the same form.)
struct RunFailure {
    std::string message;
};

[[noreturn]] void failRun(const char* format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void failRun(const char* format, ...) {
    char message[4096];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(message, sizeof message, format, arguments);
    va_end(arguments);
    throw RunFailure{message};
}

// Everything said on standard error goes into log.txt as well.
std::string logText;

void say(const char* format, ...) __attribute__((format(printf, 1, 2)));
void say(const char* format, ...) {
    char line[4096];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    std::fprintf(stderr, "%s: %s\n", program, line);
    logText += std::string(line) + "\n";
}

// The folder to write, checked before anything is read: DIR.partial is renamed onto it
// at the end, so the current folder, one holding it, a link (whose target would be
// replaced by a folder of the link's name) or a dangling link must never be that target;
// its parent must exist, since a mistyped path should not grow folders.
fs::path targetFolder(const std::string& out) {
    fs::path folder = fs::absolute(fs::path(out)).lexically_normal();
    if (folder.filename().empty()) folder = folder.parent_path();
    std::error_code error;
    const fs::path unslashed =
        out.size() > 1 && out.back() == '/' ? fs::path(out).parent_path() : fs::path(out);
    if (fs::is_symlink(unslashed, error) || fs::is_symlink(folder, error))
        failRun("--out %s is a symbolic link; give the folder itself or a new one", out.c_str());
    const fs::path relative = fs::path(out).lexically_normal();
    if (relative == "." || relative == "./" || relative == ".." || relative == "../" ||
        folder == folder.root_path())
        failRun("--out %s: give a new folder, not the current one or above it", out.c_str());
    const fs::path current = fs::current_path(error);
    if (!current.empty()) {
        const fs::path inside = current.lexically_relative(folder);
        if (!inside.empty() && *inside.begin() != "..")
            failRun("--out %s is the current folder or holds it; give a new folder", out.c_str());
        if (fs::exists(folder, error) && fs::equivalent(folder, current, error))
            failRun("--out %s is the current folder; give a new folder", out.c_str());
    }
    struct stat info;
    const fs::path parent = folder.parent_path();
    if (stat(parent.c_str(), &info) != 0)
        failRun("--out %s: cannot use the folder %s: %s", out.c_str(), parent.c_str(),
                std::strerror(errno));
    if (!S_ISDIR(info.st_mode))
        failRun("--out %s: %s is not a folder", out.c_str(), parent.c_str());
    if (fs::exists(folder, error)) {
        if (!fs::is_directory(folder, error))
            failRun("--out %s exists and is not a folder", out.c_str());
        if (!fs::is_empty(folder, error))
            failRun("--out %s exists and is not empty; remove it or choose another folder",
                    out.c_str());
    }
    return folder;
}

// DIR.partial, locked for the whole run (the lock goes with the descriptor, so it ends
// with the process however that ends). One left by an earlier run of ours is replaced
// unless that run still holds its lock; anything else there is refused.
struct PartialFolder {
    fs::path path;
    int lock = -1;
    PartialFolder() = default;
    PartialFolder(const PartialFolder&) = delete;
    PartialFolder& operator=(const PartialFolder&) = delete;
    ~PartialFolder() {
        if (lock >= 0) close(lock);
    }
};

// The lock on a folder, or -1 when another process holds it.
int lockFolder(const fs::path& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) failRun("cannot open folder %s: %s", path.c_str(), std::strerror(errno));
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        close(fd);
        return -1;
    }
    // Any other lock failure (a file system without locks) leaves the run unlocked.
    return fd;
}

[[noreturn]] void failInUse(const fs::path& partial) {
    failRun("another gestrel-discover run is writing %s; wait for it to end or choose "
            "another --out",
            partial.c_str());
}

// Refuses at once, before any input is read, the folder of a run still under way; the
// lock itself is taken once the input is known to be good.
void refuseIfInUse(const fs::path& folder) {
    const fs::path partial = folder.string() + ".partial";
    struct stat info;
    if (lstat(partial.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return;
    const int lock = lockFolder(partial);
    if (lock < 0) failInUse(partial);
    close(lock);
}

void makePartialFolder(const fs::path& folder, PartialFolder& made) {
    const fs::path partial = folder.string() + ".partial";
    struct stat info;
    std::error_code error;
    if (lstat(partial.c_str(), &info) == 0) {
        if (!S_ISDIR(info.st_mode) || lstat((partial / markerName).c_str(), &info) != 0)
            failRun("%s exists and was not written by %s; remove it first", partial.c_str(),
                    program);
        const int old = lockFolder(partial);
        if (old < 0) failInUse(partial);
        fs::remove_all(partial, error);
        close(old);
        if (error)
            failRun("cannot remove the folder %s an earlier run left: %s", partial.c_str(),
                    error.message().c_str());
    }
    // For the owner alone while it is written, so no one else can plant anything inside
    // for the children (glam2 opens its output by name); opened up when complete.
    if (mkdir(partial.c_str(), 0700) != 0) {
        // Another run made it between the look and here.
        if (errno == EEXIST) failInUse(partial);
        failRun("cannot create folder %s: %s", partial.c_str(), std::strerror(errno));
    }
    made.path = partial;
    made.lock = lockFolder(partial);
    if (made.lock < 0) failInUse(partial);
    if (!writeText(partial / markerName, "") || !makeFolder(partial / "runs", false))
        failRun("cannot write in %s: %s", partial.c_str(), std::strerror(errno));
}

// Every core this process may run on (taskset, a container's cpuset), which
// std::thread::hardware_concurrency does not heed.
int usableCores() {
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0)
        return CPU_COUNT(&allowed);
    return std::max(1, int(std::thread::hardware_concurrency()));
}

struct ProgressState {
    std::size_t total = 0;
    std::chrono::steady_clock::time_point started;
    bool terminal = false;
};

void showProgress(std::size_t done, void* context) {
    ProgressState& state = *static_cast<ProgressState*>(context);
    if (!state.terminal) return;
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - state.started).count();
    const double left = done > 0 ? elapsed * double(state.total - done) / double(done) : 0.0;
    std::fprintf(stderr, "\r%s: runs done %zu of %zu, %.0f s elapsed, about %.0f s left   ",
                 program, done, state.total, elapsed, left);
    if (done == state.total) std::fputc('\n', stderr);
    std::fflush(stderr);
}

// How much of each species is masked (lower case, N and other letters are not searched);
// refuses input with nothing left to search in species 0 or in every other species,
// since a motif needs a window in species 0 and in another species.
void reportMasking(const Family& family, bool uppercase) {
    constexpr int shortestWindow = 6; // gestrel's seed width
    bool lowerCase = false, any = false;
    std::vector<std::size_t> bases(family.speciesCount), masked(family.speciesCount),
        searchable(family.speciesCount);
    for (const std::vector<std::string>& gene : family.seqs)
        for (int s = 0; s < family.speciesCount; ++s) {
            int run = 0;
            for (char letter : gene[s]) {
                const bool isMasked = baseCode(letter) < 0;
                lowerCase = lowerCase || (letter >= 'a' && letter <= 'z');
                run = isMasked ? 0 : run + 1;
                if (run >= shortestWindow) ++searchable[s];
                masked[s] += isMasked;
            }
            bases[s] += gene[s].size();
        }
    for (int s = 0; s < family.speciesCount; ++s)
        any = any || masked[s] > 0;
    if (!any) return;
    for (int s = 0; s < family.speciesCount; ++s)
        say("species %d (%s): %.1f%% of %zu bases masked (lower case, N or another letter; not "
            "searched)",
            s, family.fastaPaths[s].c_str(),
            bases[s] > 0 ? 100.0 * double(masked[s]) / double(bases[s]) : 0.0, bases[s]);
    bool otherSearchable = false;
    for (int s = 1; s < family.speciesCount; ++s)
        otherSearchable = otherSearchable || searchable[s] > 0;
    const char* hint = lowerCase && !uppercase
                           ? "; lower case marks masked bases, --uppercase searches them too"
                           : "";
    if (searchable[0] == 0)
        failRun("nothing left to search: species 0 (%s) holds no stretch of %d unmasked "
                "bases%s",
                family.fastaPaths[0].c_str(), shortestWindow, hint);
    if (!otherSearchable)
        failRun("nothing left to search: no species besides species 0 holds a stretch of "
                "%d unmasked bases%s",
                shortestWindow, hint);
    if (lowerCase && !uppercase) say("lower case is masked; --uppercase searches it too");
}

// Scores the candidates on `threads` threads; each candidate is scored alone, so the
// results do not depend on the thread count.
void scoreAll(std::vector<Candidate>& candidates, const Family& family,
              const std::vector<Family>& controls, const std::vector<Family>* matched,
              const Column& background, int threads) {
    std::vector<std::thread> workers;
    const std::size_t count = candidates.size();
    const int used = std::max(1, std::min(threads, int(count)));
    for (int t = 0; t < used; ++t)
        workers.emplace_back([&, t] {
            for (std::size_t i = t; i < count; i += used)
                scoreCandidate(candidates[i], family, controls, background, matched);
        });
    for (std::thread& worker : workers)
        worker.join();
    // A candidate made only of masked letters (glam2 sees them as N), or one whose
    // threshold no window reaches, is no motif: its sites would be windows of no score.
    candidates.erase(std::remove_if(candidates.begin(), candidates.end(),
                                    [](const Candidate& candidate) {
                                        bool base = false;
                                        for (const auto& word : candidate.words)
                                            for (char letter : word.second)
                                                base = base || baseCode(letter) >= 0;
                                        return !base || !std::isfinite(candidate.threshold);
                                    }),
                     candidates.end());
}

// Adds scored candidates to the pool and ranks the whole pool again. Merging starts
// afresh, since a newcomer may represent a motif better than its old representative.
std::vector<std::size_t> addAndRank(std::vector<Candidate>& candidates,
                                    std::vector<Candidate>& more, const std::string& preset) {
    for (Candidate& candidate : more)
        candidates.push_back(std::move(candidate));
    for (Candidate& candidate : candidates)
        candidate.members.clear();
    assignEvalues(candidates, preset);
    return mergeCandidates(candidates);
}

// Turns the windows of a motif's conserved hits into N in every species; returns how
// many windows were masked.
std::size_t maskSites(Family& family, const Candidate& motif) {
    const std::size_t width = motif.columns.size();
    for (const Site& site : motif.hits) {
        std::string& sequence = family.seqs[site.gene][site.species];
        sequence.replace(std::size_t(site.start), width, width, 'N');
    }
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
    bool first = true;
    Provenance& provenance;
    double peerSeconds = 0.0; // time limit of a peer finder's run
};

std::vector<Candidate> searchRound(const Family& family, const std::vector<RunPlan>& runs,
                                   const Preset& preset, const std::vector<Family>& controls,
                                   const Column& background, Round& round) {
    const std::size_t speciesCount = std::size_t(family.speciesCount);
    const std::string& gestrel = round.gestrel;
    const std::string sequenceText = sequenceFileText(family);
    const std::string namesText = namesFileText(family);
    std::vector<ChildJob> jobs;
    std::vector<std::string> glam2Commands;
    for (const RunPlan& run : runs) {
        const fs::path runFolder = round.runsFolder / run.name;
        if (!makeFolder(round.runsFolder, true) || !makeFolder(runFolder, false) ||
            !writeText(runFolder / "sequences.txt", sequenceText) ||
            !writeText(runFolder / "control.txt",
                       controlFileText(run, family.seqs.size(), int(speciesCount))) ||
            !writeText(runFolder / run.parametersName, run.parametersText) ||
            !writeText(runFolder / "names.txt", namesText))
            failRun("cannot write the run folder %s: %s", runFolder.c_str(), std::strerror(errno));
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
    // (-q 1), no gaps (-E, -J), eight columns to start with; and pooled, started at 20
    // columns, for motifs wider than eight columns grow to from a half-site.
    const std::size_t gestrelJobs = jobs.size();
    const std::string glam2 = preset.glam2 ? findProgram("glam2", round.self) : "";
    if (preset.glam2 && glam2.empty() && round.first)
        say("glam2 not found beside this program or on PATH: its candidates are left out "
            "(Debian: apt-get install glam2)");
    if (!glam2.empty())
        for (int member = 0; member < (preset.glam2Wide ? 3 : 2); ++member) {
            const bool pooled = member > 0;
            const bool wide = member == 2;
            const std::string name = wide     ? "glam2-pooled-w20"
                                     : pooled ? "glam2-pooled"
                                              : "glam2-species0";
            const fs::path runFolder = round.runsFolder / name;
            if (!makeFolder(round.runsFolder, true) || !makeFolder(runFolder, false) ||
                !writeText(runFolder / "input.fa", glam2Input(family, pooled)))
                failRun("cannot write the run folder %s: %s", runFolder.c_str(),
                        std::strerror(errno));
            const std::size_t sequences = family.seqs.size() * (pooled ? speciesCount : 1);
            const std::size_t fewest = std::max<std::size_t>(3, sequences / (pooled ? 2 : 4));
            ChildJob job;
            job.name = name;
            job.arguments = {glam2, "-2",
                             "-r",  std::to_string(preset.glam2Alignments),
                             "-n",  std::to_string(preset.glam2Iterations),
                             "-z",  std::to_string(fewest),
                             "-a",  "6",
                             "-b",  "20",
                             "-w",  wide ? "20" : "8",
                             "-q",  "1",
                             "-E",  "1e99",
                             "-J",  "1e99",
                             "-o",  "glam2.txt",
                             "n",   "input.fa"};
            job.folder = runFolder.string();
            job.outPath = "stdout.txt";
            job.errPath = "stderr.txt";
            job.timeLimit = round.peerSeconds;
            job.fileLimit = peerFileBytes;
            std::string command = "cd " + round.prefix + name + " &&";
            for (std::size_t a = 0; a < job.arguments.size(); ++a)
                command += " " + (a == 0 ? std::string("glam2") : job.arguments[a]);
            glam2Commands.push_back(command);
            jobs.push_back(job);
            say("run %s%s: %s", round.label.c_str(), name.c_str(), command.c_str());
        }

    // Cores the programs side by side leave over go to the gestrel runs (their seeds and
    // leaves spread over threads with the same results; on a 3-species run 3 threads took
    // 0.54 of the time), all runs alike, since they take about as long; one stays for our
    // own searcher, which takes little. Cores this process may not run on are not spare.
    const int cores = usableCores();
    const int gestrelCount = int(gestrelJobs);
    const int spare = std::min(round.threads, cores) - int(jobs.size()) - 1;
    int given = 0;
    for (int r = 0; r < int(jobs.size()); ++r) {
        if (r < gestrelCount && spare > 0)
            jobs[std::size_t(r)].threads = std::min(
                mostRunThreads, 1 + spare / gestrelCount + (r < spare % gestrelCount ? 1 : 0));
        given += jobs[std::size_t(r)].threads;
    }
    // When the threads asked for cover every core this process may run on, the programs
    // all start at once: the kernel shares those cores among them and can use no others,
    // and runs of about equal length (four gestrel runs on three cores) then end together
    // instead of the last one running alone. On one core nothing ends sooner that way,
    // and every program would hold its memory at once: they run one after another.
    const int parallel =
        cores > 1 && round.threads >= cores ? std::max(round.threads, given) : round.threads;

    // Control families, and our own searcher running beside the gestrel runs.
    std::vector<Candidate> searched;
    setenv("GESTREL_THREADS", "1", 1); // before any thread starts
    std::thread searcher([&] {
        searched = searchConservedWords(family, controls, background, preset.searchSeeds,
                                        std::max(1, round.threads - given));
    });
    ProgressState progress;
    progress.total = jobs.size();
    progress.started = std::chrono::steady_clock::now();
    progress.terminal = isatty(2) != 0;
    runJobs(jobs, parallel, showProgress, &progress);
    searcher.join();

    std::vector<Candidate> candidates;
    for (std::size_t r = 0; r < runs.size(); ++r) {
        const ChildJob& job = jobs[r];
        const fs::path runFolder = job.folder;
        if (job.status != 0) {
            // gestrel says what is wrong on standard output and the system's reason on
            // standard error; both are shown as text, whatever bytes they hold.
            std::string message =
                lastLineShown(childFileTail((runFolder / "stdout.txt").string(), messageBytes));
            const std::string reason =
                lastLineShown(childFileTail((runFolder / "stderr.txt").string(), messageBytes));
            if (message.empty())
                message =
                    "(no message; " + jobEnding(job) + fullFolderNote(runFolder.string()) + ")";
            else if (job.status < 0)
                message += " (" + jobEnding(job) + ")";
            if (!reason.empty()) message += " (" + reason + ")";
            writeText(round.partial / "log.txt", logText);
            failRun("gestrel run %s failed: %s; its folder is kept in %s", job.name.c_str(),
                    message.c_str(), runFolder.c_str());
        }
        std::string resultsText;
        std::string resultsName;
        for (const fs::directory_entry& entry : fs::directory_iterator(runFolder)) {
            const std::string name = entry.path().filename().string();
            if (name.size() > 15 && name.compare(name.size() - 15, 15, "_MotifFound.txt") == 0)
                resultsName = name;
        }
        std::string problem;
        if (!resultsName.empty() &&
            !readChildFile((runFolder / resultsName).string(), resultsBytes, resultsText))
            problem = "cannot read " + resultsName + " (missing, not a file or over " +
                      std::to_string(resultsBytes >> 20) + " MB)";
        const std::size_t before = candidates.size();
        if (resultsName.empty() || !problem.empty() ||
            !candidatesFromResults(resultsText, family, "gestrel", round.prefix + runs[r].name,
                                   candidates, problem)) {
            writeText(round.partial / "log.txt", logText);
            failRun("gestrel run %s left no readable results%s%s; its folder is "
                    "kept in %s",
                    job.name.c_str(), problem.empty() ? "" : ": ", lastLineShown(problem).c_str(),
                    runFolder.c_str());
        }
        RunDescription description;
        description.name = round.label + runs[r].name;
        description.settings = runSettingsText(runs[r]);
        description.command = "cd " + round.prefix + runs[r].name + " && gestrel control.txt";
        description.seconds = job.seconds;
        description.records = candidates.size() - before;
        round.provenance.runs.push_back(description);
        say("run %s: %zu records in %.1f s", description.name.c_str(), description.records,
            job.seconds);
    }

    for (std::size_t j = gestrelJobs; j < jobs.size(); ++j) {
        const ChildJob& job = jobs[j];
        std::string problem, text;
        const std::size_t before = candidates.size();
        if (job.status != 0) {
            problem = lastLineShown(childFileTail(job.folder + "/stderr.txt", messageBytes));
            const std::string full = fullFolderNote(job.folder);
            if (problem.empty() && !full.empty()) problem = full.substr(2);
        } else if (!readChildFile(job.folder + "/glam2.txt", peerFileBytes, text)) {
            problem = "glam2.txt missing, not a file or over " +
                      std::to_string(peerFileBytes >> 20) + " MB";
        }
        if (job.status != 0 || !problem.empty() ||
            !candidatesFromGlam2(text, family, job.name, round.prefix + job.name, candidates,
                                 problem)) {
            // An output that reached the cap is cut and of no use; it is not left to fill
            // the results folder.
            const std::string output = job.folder + "/glam2.txt";
            struct stat info;
            const bool cut = lstat(output.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
                             info.st_size >= peerFileBytes && unlink(output.c_str()) == 0;
            say("%s failed (%s%s%s): its candidates are left out%s", job.name.c_str(),
                jobEnding(job).c_str(), problem.empty() ? "" : ", ", lastLineShown(problem).c_str(),
                cut ? (", and its glam2.txt, cut at " + std::to_string(peerFileBytes >> 20) +
                       " MB, removed")
                          .c_str()
                    : "");
            candidates.resize(before);
            continue;
        }
        RunDescription description;
        description.name = round.label + job.name;
        description.settings = "glam2, " + (job.name != "glam2-species0"
                                                ? std::string("every species pooled")
                                                : speciesLabels(family.fastaPaths)[0] + " alone");
        description.command = glam2Commands[j - gestrelJobs];
        description.seconds = job.seconds;
        description.records = candidates.size() - before;
        round.provenance.runs.push_back(description);
        say("run %s: %zu alignments in %.1f s", description.name.c_str(), description.records,
            job.seconds);
    }
    say("%sown searcher: %zu candidates from conserved words and dyads", round.label.c_str(),
        searched.size());
    for (Candidate& candidate : searched) {
        candidate.origin = round.label + candidate.origin;
        candidates.push_back(std::move(candidate));
    }
    return candidates;
}

} // namespace

namespace {

DiscoverResult discoverInto(const DiscoverSettings& settings) {
    const auto started = std::chrono::steady_clock::now();
    logText.clear();
    const int threads = settings.threads > 0 ? settings.threads : usableCores();
    Preset preset;
    presetNamed(settings.preset, preset);
    const std::size_t speciesCount = settings.files.size();
    const fs::path folder = targetFolder(settings.out);
    refuseIfInUse(folder);
    // Standard input (-) can be read only once: its checked text is kept; a file is
    // copied into the runs as its bytes stand.
    std::string parametersText;
    if (settings.params == "-")
        parametersText = readParameterFile(program, settings.params, speciesCount);
    else if (!settings.params.empty()) {
        checkParameterFile(program, settings.params, speciesCount);
        parametersText = readUserFile(settings.params);
    }
    const std::string parametersName =
        settings.params == "-" ? "params.txt" : fs::path(settings.params).filename().string();

    // Known motifs: a file, or the name of a collection bundled with gestrel-compare.
    std::vector<Motif> known;
    for (const std::string& source : settings.known) {
        std::error_code error;
        bool collection = false;
        for (const KnownCollection& bundled : knownCollections())
            collection = collection || source == bundled.name;
        // A file of that name comes first; what is neither says why the file is not read.
        if (!fs::is_regular_file(source, error) && !collection) {
            struct stat info;
            const char* reason = stat(source.c_str(), &info) != 0 ? std::strerror(errno)
                                 : S_ISDIR(info.st_mode)          ? std::strerror(EISDIR)
                                                                  : "not a regular file";
            std::string names;
            for (const KnownCollection& bundled : knownCollections())
                names += std::string(names.empty() ? "" : ", ") + bundled.name;
            failRun("cannot read --known %s: %s (give a motif file or a bundled "
                    "collection: %s)",
                    source.c_str(), reason, names.c_str());
        }
        try {
            const std::string path = collection && !fs::is_regular_file(source, error)
                                         ? knownCollectionPath(source, settings.self)
                                         : source;
            const MotifSet set = readMotifFile(path);
            known.insert(known.end(), set.motifs.begin(), set.motifs.end());
        } catch (const MotifError& problem) {
            failRun("%s", problem.what());
        }
    }

    std::vector<FastaFile> fastas;
    for (const std::string& path : settings.files)
        fastas.push_back(readFasta(program, path, settings.uppercase, settings.stripGaps));
    std::vector<std::vector<std::string>> map;
    if (!settings.map.empty()) map = readMap(program, settings.map, speciesCount);
    const std::vector<std::vector<std::string>> wanted =
        namesToMatch(fastas, settings.map.empty() ? nullptr : &map);
    std::size_t trimmedCount = 0;
    const std::vector<Gene> genes =
        matchGenes(program, fastas, wanted, settings.trimTo, settings.trimFromStart, trimmedCount);
    if (trimmedCount > 0)
        say("trimmed %zu sequences to their %s %lld bases", trimmedCount,
            settings.trimFromStart ? "first" : "last", settings.trimTo);
    say("kept %zu of %zu genes", genes.size(), wanted.size());
    if (genes.size() < fewestGenes)
        failRun("%zu genes left, at least %zu are needed to tell a shared motif "
                "from chance; %s not created",
                genes.size(), fewestGenes, settings.out.c_str());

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
            lengths.push_back(gene.sequences[s]->size());
        }
        family.seqs.push_back(std::move(seqs));
        family.lengths.push_back(std::move(lengths));
    }
    reportMasking(family, settings.uppercase);
    const Column background = baseComposition(family);
    const std::vector<std::pair<int, int>> sharing = genesSharingSequence(family);
    for (const auto& pair : sharing)
        say("warning: genes %s and %s share a stretch of %d bases or more (either strand): "
            "repeated or overlapping sequence would look like a shared motif, so the later "
            "gene's copy is masked and counts once",
            family.geneNames[pair.first].c_str(), family.geneNames[pair.second].c_str(),
            sharedStretch);
    if (!sharing.empty())
        say("%zu bases of species 0 masked as copies of another gene's",
            maskSharedStretches(family));
    // Species that are one species twice (or nearly) agree everywhere, so every word
    // looks conserved: nothing is called then.
    bool identicalSpecies = false;
    std::string identicalNote;
    for (int s = 0; s < family.speciesCount; ++s)
        for (int t = s + 1; t < family.speciesCount; ++t) {
            const double share = sharedWordShare(family, s, t);
            if (share < identicalShare) continue;
            identicalSpecies = true;
            if (identicalNote.empty())
                identicalNote = settings.files[std::size_t(s)] + " and " +
                                settings.files[std::size_t(t)] + " are identical over " +
                                std::to_string(int(std::lround(100.0 * share))) +
                                "% of their length, and identical species carry no "
                                "evolutionary signal (every E-value is given as at least 1)";
            say("warning: %s and %s are identical over %.0f%% of their length: identical "
                "species carry no evolutionary signal, so no motif is called (every E-value is "
                "given as at least 1); give each species its own sequences",
                settings.files[std::size_t(s)].c_str(), settings.files[std::size_t(t)].c_str(),
                100.0 * share);
        }

    // The tree from the sequences themselves: used when none is given, and otherwise
    // set beside the given one, since a tree far from the data's own makes conserved
    // background look like a motif (or hides one).
    std::vector<std::string> speciesNames;
    for (const std::string& path : settings.files)
        speciesNames.push_back(fs::path(path).stem().string());
    const TreeEstimate estimate = estimateTree(family, background, threads);
    std::string treeNote;
    if (estimate.ok) {
        treeNote = "Tree estimated from the sequences: " + treeEstimateText(estimate, speciesNames);
        say("tree estimated from the sequences: %s",
            treeEstimateText(estimate, speciesNames).c_str());
    } else if (!settings.params.empty() || !settings.branchLengths.empty()) {
        // Without a tree given, the refusal below says this in its one line.
        say("cannot estimate the tree from the sequences: %s", estimate.problem.c_str());
    }
    std::vector<double> branchLengths = settings.branchLengths;
    if (settings.params.empty() && settings.branchLengths.empty()) {
        if (!estimate.ok)
            failRun("cannot estimate the branch lengths from the sequences (%s); give "
                    "--branch-lengths or --params",
                    estimate.problem.c_str());
        branchLengths = estimate.branchLengths;
        for (double& length : branchLengths)
            if (length < shortestBranch) length = 0.0; // what a parameter file can say
        treeNote += "; used for the runs, since no tree was given.";
    } else if (estimate.ok) {
        const std::vector<double> given =
            settings.params.empty()
                ? branchLengths
                : parameterBranchLengths(parseParameters(parametersText, int(speciesCount)));
        const std::vector<std::string> disagreements =
            treeDisagreements(given, estimate.branchLengths, int(speciesCount), 2.0, speciesNames);
        for (const std::string& line : disagreements) {
            say("warning: %s; E-values rest on the tree, check it (or leave it out to use the "
                "estimate)",
                line.c_str());
            treeNote += "; warning: " + line;
        }
        treeNote += disagreements.empty() ? "; the given tree agrees within 2x."
                                          : "; the runs used the given tree.";
    }

    // Real promoters of other genes, when given, are the null the candidates are scored
    // against; the model families still guide the searches.
    std::vector<Family> backgroundGenes;
    if (!settings.backgroundGenes.empty()) {
        std::vector<FastaFile> backgroundFastas;
        for (const std::string& path : settings.backgroundGenes)
            backgroundFastas.push_back(
                readFasta(program, path, settings.uppercase, settings.stripGaps));
        backgroundGenes.push_back(backgroundFamily(backgroundFastas, family, settings.trimTo,
                                                   settings.trimFromStart, mostBackgroundGenes));
        const std::size_t usable = backgroundGenes[0].seqs.size();
        if (usable < fewestBackgroundGenes)
            failRun("--background-genes: %zu genes outside the input are found in every "
                    "species' file under one name, at least %zu are needed",
                    usable, fewestBackgroundGenes);
        say("candidates scored against %zu background genes (of %zu in %s, the input's left "
            "out)",
            usable, backgroundFastas[0].records.size(), settings.backgroundGenes[0].c_str());
    }
    // Promoters of the same species carry the input's conservation and composition
    // already: the matched nulls, there for model families that may not, would only cost
    // power then (tuning factor sets: 5 of 8 called right against 3 of 8 with both).
    // Parameter files: the one given, or one per motif scale from the branch lengths with
    // the sequences' own background.
    std::vector<std::pair<std::string, std::string>> parameterFiles;
    if (!settings.params.empty()) {
        parameterFiles.emplace_back(parametersName, parametersText);
    } else {
        for (double scale : {1.0, 0.3}) {
            const ParameterSet parameters =
                makeParameterSet(int(speciesCount), background.data(), branchLengths,
                                 SubstitutionModel::f81, defaultKappa, scale);
            char* text = nullptr;
            std::size_t size = 0;
            std::FILE* memory = open_memstream(&text, &size);
            writeParameterSet(memory, parameters);
            std::fclose(memory);
            char name[64];
            std::snprintf(name, sizeof name, "params_scale%.1f.txt", scale);
            parameterFiles.emplace_back(name, std::string(text, size));
            std::free(text);
        }
    }
    const TreeParameters tree = parseParameters(parameterFiles[0].second, int(speciesCount));

    // The runs change into their folders, so a program given by a relative path is made
    // absolute first; a bare name is looked for on PATH, as a shell would.
    std::string gestrel = settings.gestrel;
    if (gestrel.empty())
        gestrel = findProgram("gestrel", settings.self);
    else if (gestrel.find('/') == std::string::npos)
        gestrel = findProgram(gestrel, "");
    else
        gestrel = fs::absolute(gestrel).lexically_normal().string();
    if (!settings.gestrel.empty() &&
        (gestrel.empty() || access(gestrel.c_str(), X_OK) != 0 || fs::is_directory(gestrel)))
        failRun("--gestrel %s is not a program that can be run: %s", settings.gestrel.c_str(),
                gestrel.empty()                      ? "not found on PATH"
                : access(gestrel.c_str(), F_OK) != 0 ? std::strerror(ENOENT)
                : fs::is_directory(gestrel)          ? std::strerror(EISDIR)
                                                     : std::strerror(EACCES));
    if (gestrel.empty())
        failRun("cannot find the gestrel program beside %s or on PATH", settings.self.c_str());

    PartialFolder partialFolder;
    makePartialFolder(folder, partialFolder);
    const fs::path& partial = partialFolder.path;
    const std::string& commandLine = settings.commandLine;
    logText =
        "gestrel-discover " + std::string(gestrelVersion) + "\n" + commandLine + "\n" + logText;

    // ---- gestrel runs ----
    std::vector<RunPlan> runs;
    for (std::size_t p = 0; p < parameterFiles.size(); ++p)
        for (RunPlan run : preset.runs) {
            // Extra motif scales get the middle width range only.
            if (p > 0 && run.name != "w6-12") continue;
            if (parameterFiles.size() > 1)
                run.name += "_scale" + parameterFiles[p].first.substr(12, 3);
            run.parametersName = parameterFiles[p].first;
            run.parametersText = parameterFiles[p].second;
            runs.push_back(run);
        }
    std::vector<Family> controls;
    for (int c = 0; c < preset.controls; ++c)
        controls.push_back(controlFamily(family, tree, std::uint64_t(c + 1)));
    const std::vector<Family> matched = matchedNulls(family);
    const std::vector<Family>& scoringNulls = backgroundGenes.empty() ? controls : backgroundGenes;
    const std::vector<Family>* scoringMatched = backgroundGenes.empty() ? &matched : nullptr;

    Provenance provenance;
    provenance.noCall = identicalNote;
    if (!treeNote.empty()) provenance.notes.push_back(treeNote);
    provenance.commandLine = commandLine;
    provenance.version = gestrelVersion;
    provenance.outFolder = settings.out;
    provenance.preset = settings.preset;
    provenance.known = settings.known;
    Round round{partial, partial / "runs", "",   "runs/",    settings.self,
                gestrel, threads,          true, provenance, settings.peerSeconds};
    std::vector<Candidate> candidates =
        searchRound(family, runs, preset, controls, background, round);

    // ---- Scoring against control families ----
    scoreAll(candidates, family, scoringNulls, scoringMatched, background, threads);
    assignEvalues(candidates, settings.preset);
    std::vector<std::size_t> ranked = mergeCandidates(candidates);

    // Further rounds: the sites of the best motif not masked yet become N and the searches
    // run again on what is left, so that a motif the first one overshadowed gets
    // candidates of its own. Every candidate is scored on the whole input, so the rounds'
    // candidates are ranked and merged together.
    Family masked = family;
    std::vector<std::size_t> maskedMotifs;
    const int rounds = settings.rounds > 0 ? settings.rounds : preset.rounds;
    for (int r = 2; r <= rounds; ++r) {
        std::size_t next = candidates.size();
        for (std::size_t i : ranked) {
            bool done = false;
            for (std::size_t m : candidates[i].members)
                done = done ||
                       std::find(maskedMotifs.begin(), maskedMotifs.end(), m) != maskedMotifs.end();
            if (!done) {
                next = i;
                break;
            }
        }
        if (next == candidates.size()) break;
        maskedMotifs.push_back(next);
        const std::size_t sites = maskSites(masked, candidates[next]);
        say("round %d: %zu sites of %s masked", r, sites,
            consensus(candidates[next].columns).c_str());
        round.label = "round" + std::to_string(r) + "/";
        round.prefix = "runs/" + round.label;
        round.runsFolder = partial / "runs" / ("round" + std::to_string(r));
        round.first = false;
        std::vector<Candidate> more =
            searchRound(masked, runs, preset, controls, background, round);
        scoreAll(more, family, scoringNulls, scoringMatched, background, threads);
        ranked = addAndRank(candidates, more, settings.preset);
    }
    // The best motifs refined from their own matrices, then everything merged again.
    if (preset.refined > 0) {
        std::vector<const Candidate*> starts;
        for (std::size_t r = 0; r < ranked.size() && int(r) < preset.refined; ++r)
            starts.push_back(&candidates[ranked[r]]);
        std::vector<Candidate> refined =
            refineCandidates(starts, family, controls[0], background, threads);
        scoreAll(refined, family, scoringNulls, scoringMatched, background, threads);
        say("refinement: %zu of the best %zu motifs refined", refined.size(), starts.size());
        ranked = addAndRank(candidates, refined, settings.preset);
    }
    if (identicalSpecies)
        for (Candidate& candidate : candidates)
            candidate.evalue = std::max(candidate.evalue, 1.0);
    if (ranked.size() > mostReported) ranked.resize(mostReported);

    std::vector<DiscoveredMotif> motifs;
    for (std::size_t r = 0; r < ranked.size(); ++r) {
        DiscoveredMotif motif;
        motif.id = "motif" + std::to_string(r + 1);
        motif.best = &candidates[ranked[r]];
        for (std::size_t m = 1; m < motif.best->members.size(); ++m)
            motif.members.push_back(&candidates[motif.best->members[m]]);
        fillSiteMatrix(motif, family, background);
        motifs.push_back(motif);
    }

    matchKnownMotifs(motifs, known);

    // ---- Files ----
    std::string candidateTable = "source\torigin\tconsensus\twidth\tstatistic\tz\tevalue\tgenes\t"
                                 "low_complexity\tmotif\tbest\n";
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const Candidate& candidate = candidates[i];
        std::string into;
        bool representative = false;
        for (const DiscoveredMotif& motif : motifs)
            for (std::size_t m : motif.best->members)
                if (m == i) {
                    into = motif.id;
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
    auto writeOut = [&](const fs::path& path, const std::string& text) {
        if (!writeText(path, text))
            failRun("cannot write %s: %s", path.c_str(), std::strerror(errno));
    };
    writeOut(partial / "summary.tsv", summaryTsv(motifs));
    writeOut(partial / "sites.tsv", sitesTsv(motifs, family));
    writeOut(partial / "sites.bed", sitesBed(motifs, family));
    writeOut(partial / "motifs.meme", memeText(motifs, background));
    writeOut(partial / "candidates.tsv", candidateTable);
    writeOut(partial / "report.html", reportHtml(motifs, family, provenance));
    const fs::path motifFolder = partial / motifFolderName;
    if (!makeFolder(motifFolder, false))
        failRun("cannot create folder %s: %s", motifFolder.c_str(), std::strerror(errno));
    for (const DiscoveredMotif& motif : motifs) {
        writeOut(motifFolder / (motif.id + ".jaspar"), jasparText(motif));
        writeOut(motifFolder / (motif.id + ".svg"), motifLogo(motif, false));
        writeOut(motifFolder / (motif.id + "_rc.svg"), motifLogo(motif, true));
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (!motifs.empty())
        say("best motif %s %s, E = %.2g, in %s (%.0f s)", motifs[0].id.c_str(),
            consensus(motifs[0].columns).c_str(), motifs[0].best->evalue, settings.out.c_str(),
            seconds);
    else
        say("no motif found; the runs are in %s (%.0f s)", settings.out.c_str(), seconds);
    writeOut(partial / "log.txt", logText);
    const mode_t mask = umask(0);
    umask(mask);
    if (chmod(partial.c_str(), 0777 & ~mask) != 0)
        failRun("cannot open up %s: %s", partial.c_str(), std::strerror(errno));
    // rename replaces an empty folder in one step and fails on any other, so a folder
    // that filled up meanwhile is left as it is, and so is DIR.partial with its marker.
    if (std::rename(partial.c_str(), folder.c_str()) != 0)
        failRun("cannot rename %s to %s: %s", partial.c_str(), folder.c_str(),
                errno == ENOTEMPTY || errno == EEXIST ? "it is no longer empty"
                                                      : std::strerror(errno));
    std::remove((folder / markerName).c_str());
    DiscoverResult result;
    result.folder = folder.string();
    result.motifs = motifs.size();
    if (!motifs.empty()) result.bestEvalue = motifs[0].best->evalue;
    return result;
}

} // namespace

DiscoverResult runDiscovery(const DiscoverSettings& settings) {
    try {
        return discoverInto(settings);
    } catch (const RunFailure& failure) {
        std::fprintf(stderr, "%s: %s\n", program, failure.message.c_str());
        DiscoverResult result;
        result.status = 1;
        result.message = failure.message;
        return result;
    }
}
