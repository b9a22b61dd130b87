// Runs of gestrel (and of peer finders) as child processes, side by side.
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>

#include "discover.h"

namespace fs = std::filesystem;

namespace {

RunPlan plan(const char* name, int minWidth, int maxWidth, int seeds, int sweeps,
             int backgroundFromSequences) {
    RunPlan run;
    run.name = name;
    run.minWidth = minWidth;
    run.maxWidth = maxWidth;
    run.seeds = seeds;
    run.sweeps = sweeps;
    run.backgroundFromSequences = backgroundFromSequences;
    return run;
}

} // namespace

bool presetNamed(const std::string& name, Preset& preset) {
    preset = Preset();
    // gestrel's chain starts from the same draws in every run, so runs differ only by
    // their settings: a wider width range alone gave the same records, the background
    // source does not. Four control families in every preset keep the statistic on the
    // scale the calibration was made on. A second round with the best motif's sites
    // masked (--rounds 2) raised the benchmark's mean rank-1 nPC from 0.29 to 0.32, all
    // of it from one family, at 1.8 times the processor time, and on the bundled MBP1
    // example merged MBP1's site into a stronger word; the presets keep one round.
    if (name == "quick") {
        preset.runs = {plan("w5-12", 5, 12, 10, 100, 1)};
        preset.glam2Alignments = 5;
        preset.glam2Iterations = 1000;
        preset.glam2Wide = false;
        preset.searchSeeds = 10;
    } else if (name == "default") {
        preset.runs = {plan("w5-8", 5, 8, 20, 300, 1), plan("w6-12", 6, 12, 20, 300, 1),
                       plan("w6-12p", 6, 12, 20, 300, 0)};
    } else if (name == "thorough") {
        preset.runs = {plan("w5-8", 5, 8, 40, 1000, 1), plan("w6-12", 6, 12, 40, 1000, 1),
                       plan("w6-12p", 6, 12, 40, 1000, 0), plan("w6-20", 6, 20, 40, 1000, 1)};
        preset.glam2Alignments = 20;
        preset.glam2Iterations = 10000;
        preset.searchSeeds = 25;
    } else {
        return false;
    }
    return true;
}

std::string controlFileText(const RunPlan& run, std::size_t genes, int species) {
    std::string text = "./\nsequences.txt\n" + run.parametersName + "\n";
    for (long long row :
         {(long long)genes, (long long)species, (long long)run.minWidth, (long long)run.maxWidth,
          (long long)run.seeds, (long long)run.sweeps, (long long)run.backgroundFromSequences})
        text += std::to_string(row) + "\n";
    return text;
}

std::string runSettingsText(const RunPlan& run) {
    return "widths " + std::to_string(run.minWidth) + "-" + std::to_string(run.maxWidth) + ", " +
           std::to_string(run.seeds) + " seeds x " + std::to_string(run.sweeps) + " sweeps, " +
           (run.backgroundFromSequences == 1 ? "background from the sequences"
                                             : "background from the parameter file") +
           ", " + run.parametersName;
}

namespace {

// The process groups of the running children, for the signal handler: lock-free atomics
// are all it may touch. 0 marks a free slot.
constexpr int mostChildren = 1024;
std::atomic<pid_t> childGroups[mostChildren];

extern "C" void endChildrenAndDie(int signal) {
    for (std::atomic<pid_t>& group : childGroups) {
        const pid_t leader = group.load();
        if (leader > 0) kill(-leader, SIGTERM);
    }
    // Then end as the signal would have: the children see their parent gone too.
    struct sigaction standard;
    std::memset(&standard, 0, sizeof standard);
    standard.sa_handler = SIG_DFL;
    sigaction(signal, &standard, nullptr);
    raise(signal);
}

constexpr int forwarded[] = {SIGINT, SIGTERM, SIGHUP};

} // namespace

void runJobs(std::vector<ChildJob>& jobs, int parallel, void (*progress)(std::size_t, void*),
             void* context) {
    using Clock = std::chrono::steady_clock;
    struct Running {
        std::size_t job;
        Clock::time_point started;
        int slot;
    };
    std::map<pid_t, Running> running;
    std::size_t next = 0, done = 0;
    parallel = std::min(std::max(1, parallel), mostChildren);
    auto coresOf = [&](const ChildJob& job) {
        return std::min(std::max(1, job.threads), parallel);
    };
    int busy = 0; // cores of the running jobs
    // The children's environment, made here: in the child only async-signal-safe calls
    // belong, and setenv here would race with threads of the caller reading theirs. The
    // last entry is each job's own GESTREL_THREADS.
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry)
        if (std::strncmp(*entry, "GESTREL_THREADS=", 16) != 0) environment.emplace_back(*entry);
    std::vector<std::string> threadSettings;
    for (const ChildJob& job : jobs)
        threadSettings.push_back("GESTREL_THREADS=" + std::to_string(coresOf(job)));
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    envp.push_back(nullptr);

    struct sigaction handler, previous[3];
    std::memset(&handler, 0, sizeof handler);
    handler.sa_handler = endChildrenAndDie;
    sigemptyset(&handler.sa_mask);
    for (int i = 0; i < 3; ++i) {
        sigaction(forwarded[i], nullptr, &previous[i]);
        // A signal the caller ignores (nohup) stays ignored.
        if (previous[i].sa_handler != SIG_IGN) sigaction(forwarded[i], &handler, nullptr);
    }
    const pid_t parent = getpid();

    auto finish = [&]() {
        ++done;
        if (progress) progress(done, context);
    };
    while (done < jobs.size()) {
        while (next < jobs.size() && (running.empty() || busy + coresOf(jobs[next]) <= parallel)) {
            ChildJob& job = jobs[next];
            envp[envp.size() - 2] = threadSettings[next].data();
            std::vector<char*> argv;
            for (std::string& argument : job.arguments)
                argv.push_back(argument.data());
            argv.push_back(nullptr);
            // The child writes errno here when it cannot start; exec closes it unwritten.
            int report[2];
            if (pipe2(report, O_CLOEXEC) != 0) report[0] = report[1] = -1;
            const rlim_t fileLimit = job.fileLimit > 0 ? rlim_t(job.fileLimit) : RLIM_INFINITY;
            const pid_t child = fork();
            if (child == 0) {
                // In the child only async-signal-safe calls until exec.
                auto fail = [&]() {
                    const int reason = errno;
                    if (report[1] >= 0 && write(report[1], &reason, sizeof reason) < 0) _exit(127);
                    _exit(127);
                };
                setpgid(0, 0);
                // SIGKILL when the parent dies without the handler's chance (kill -9);
                // a parent gone before this line is caught by the test after it.
                prctl(PR_SET_PDEATHSIG, SIGKILL);
                if (getppid() != parent) _exit(127);
                struct sigaction standard;
                std::memset(&standard, 0, sizeof standard);
                standard.sa_handler = SIG_DFL;
                for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGXFSZ, SIGPIPE})
                    sigaction(signal, &standard, nullptr);
                // A mask the calling thread had would outlive exec and shield the child.
                sigset_t none;
                sigemptyset(&none);
                sigprocmask(SIG_SETMASK, &none, nullptr);
                if (fileLimit != RLIM_INFINITY) {
                    const struct rlimit limit = {fileLimit, fileLimit};
                    setrlimit(RLIMIT_FSIZE, &limit);
                }
                if (chdir(job.folder.c_str()) != 0) fail();
                const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW;
                const int out = open(job.outPath.c_str(), flags, 0666);
                if (out < 0) fail();
                const int err = open(job.errPath.c_str(), flags, 0666);
                if (err < 0) fail();
                dup2(out, 1);
                dup2(err, 2);
                const int nothing = open("/dev/null", O_RDONLY);
                if (nothing >= 0) dup2(nothing, 0);
                execve(argv[0], argv.data(), envp.data());
                fail();
            }
            if (report[1] >= 0) close(report[1]);
            if (child < 0) {
                job.status = -1;
                job.startError = errno;
                if (report[0] >= 0) close(report[0]);
                finish();
                ++next;
                continue;
            }
            // Both sides set the group, so it exists before anyone signals it.
            setpgid(child, child);
            int slot = 0;
            while (slot < mostChildren && childGroups[slot].load() != 0)
                ++slot;
            if (slot < mostChildren) childGroups[slot].store(child);
            int reason = 0;
            if (report[0] >= 0) {
                ssize_t got;
                while ((got = read(report[0], &reason, sizeof reason)) < 0 && errno == EINTR) {
                }
                if (got != ssize_t(sizeof reason)) reason = 0;
                close(report[0]);
            }
            job.startError = reason;
            running.emplace(child, Running{next, Clock::now(), slot});
            busy += coresOf(job);
            ++next;
        }
        if (running.empty()) continue;
        // Polled, so that a time limit can end a child that never does.
        bool ended = false;
        for (auto it = running.begin(); it != running.end();) {
            ChildJob& job = jobs[it->second.job];
            const double seconds =
                std::chrono::duration<double>(Clock::now() - it->second.started).count();
            // Looked at without reaping, so that its group id stays its own while
            // whatever it left in the group is ended.
            siginfo_t info;
            std::memset(&info, 0, sizeof info);
            const int looked = waitid(P_PID, id_t(it->first), &info, WEXITED | WNOHANG | WNOWAIT);
            if (looked == 0 && info.si_pid == 0) {
                if (job.timeLimit > 0 && seconds > job.timeLimit && !job.timedOut) {
                    job.timedOut = true;
                    kill(-it->first, SIGKILL);
                }
                ++it;
                continue;
            }
            if (looked != 0 && errno == EINTR) {
                ++it;
                continue;
            }
            kill(-it->first, SIGKILL);
            // Out of the handler's list before the id is free for reuse.
            if (it->second.slot < mostChildren) childGroups[it->second.slot].store(0);
            int raw = 0;
            const pid_t result = waitpid(it->first, &raw, 0);
            job.status = result > 0 && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
            job.signal = result > 0 && WIFSIGNALED(raw) ? WTERMSIG(raw) : 0;
            if (job.startError != 0) job.status = -1;
            job.seconds = seconds;
            busy -= coresOf(job);
            it = running.erase(it);
            finish();
            ended = true;
        }
        if (!ended) {
            const struct timespec pause = {0, 20 * 1000 * 1000};
            nanosleep(&pause, nullptr);
        }
    }
    for (int i = 0; i < 3; ++i)
        if (previous[i].sa_handler != SIG_IGN) sigaction(forwarded[i], &previous[i], nullptr);
}

std::string jobEnding(const ChildJob& job) {
    char text[256];
    if (job.startError != 0)
        std::snprintf(text, sizeof text, "could not be started: %s", std::strerror(job.startError));
    else if (job.timedOut)
        std::snprintf(text, sizeof text, "stopped at its time limit of %g s", job.timeLimit);
    else if (job.signal != 0)
        std::snprintf(text, sizeof text, "killed by signal %d (%s)", job.signal,
                      strsignal(job.signal));
    else
        std::snprintf(text, sizeof text, "exit status %d", job.status);
    return text;
}

std::string fullFolderNote(const std::string& folder) {
    struct statvfs space;
    if (statvfs(folder.c_str(), &space) != 0) return "";
    // No block or no inode left for an unprivileged writer.
    if (space.f_bavail > 0 && (space.f_files == 0 || space.f_favail > 0)) return "";
    return ", and the file system of " + lastLineShown(folder) + " is full (" +
           std::strerror(ENOSPC) + ")";
}

std::string lastLineShown(const std::string& text) {
    std::size_t end = text.size();
    while (end > 0 && (text[end - 1] == '\n' || text[end - 1] == '\r'))
        --end;
    const std::size_t newline = text.rfind('\n', end == 0 ? 0 : end - 1);
    const std::size_t start = end == 0 || newline == std::string::npos ? 0 : newline + 1;
    constexpr std::size_t shownBytes = 200;
    std::string shown;
    for (std::size_t i = start; i < end && shown.size() < shownBytes; ++i) {
        const unsigned char byte = static_cast<unsigned char>(text[i]);
        // C0 controls and DEL, and the C1 controls as UTF-8 writes them (C2 80 to C2 9F),
        // which terminals also act on.
        const bool c1 = byte == 0xC2 && i + 1 < end &&
                        static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(text[i + 1]) <= 0x9F;
        if (byte < 0x20 || byte == 0x7F || c1) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X",
                          c1 ? unsigned(static_cast<unsigned char>(text[++i])) : unsigned(byte));
            shown += escape;
        } else {
            shown += char(byte);
        }
    }
    if (shown.size() >= shownBytes && end - start > shownBytes) shown += "...";
    return shown;
}

std::string executablePath(const char* argv0) {
    std::error_code error;
    const fs::path real = fs::read_symlink("/proc/self/exe", error);
    if (!error && real.is_absolute()) return real.string();
    // Without /proc the path as run, made absolute while the starting folder is current.
    const fs::path given = fs::absolute(fs::path(argv0), error);
    return error ? std::string(argv0) : given.lexically_normal().string();
}

std::string findProgram(const std::string& name, const std::string& self) {
    std::error_code error;
    auto runnable = [&](const fs::path& candidate) {
        return access(candidate.c_str(), X_OK) == 0 && !fs::is_directory(candidate, error);
    };
    // A relative self would resolve against whatever folder is current; only an
    // absolute one says where this program lies.
    if (fs::path(self).is_absolute()) {
        const fs::path here = fs::weakly_canonical(fs::path(self), error).parent_path();
        // Installed side by side, or gestrel-discover in build/tools/discover/ and the
        // program in build/ (or build/tools/export/ for a companion).
        for (const fs::path& candidate :
             {here / name, here.parent_path().parent_path() / name, here.parent_path() / name})
            if (runnable(candidate)) return candidate.string();
    }
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "";
    std::size_t start = 0;
    while (start <= folders.size()) {
        const std::size_t end = std::min(folders.find(':', start), folders.size());
        const fs::path candidate = fs::path(folders.substr(start, end - start)) / name;
        // The runs change into their own folders, so a relative PATH entry ("." or
        // "bin") is resolved here, once, against the folder the user started in.
        if (end > start && runnable(candidate))
            return fs::absolute(candidate, error).lexically_normal().string();
        start = end + 1;
    }
    return "";
}
