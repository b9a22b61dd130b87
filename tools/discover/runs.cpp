// Runs of gestrel (and of peer finders) as child processes, side by side.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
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

void runJobs(std::vector<ChildJob>& jobs, int parallel, void (*progress)(std::size_t, void*),
             void* context) {
    using Clock = std::chrono::steady_clock;
    std::map<pid_t, std::pair<std::size_t, Clock::time_point>> running;
    std::size_t next = 0, done = 0;
    // The children's environment, made here: in the child only async-signal-safe calls
    // belong, and setenv here would race with threads of the caller reading theirs.
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry)
        if (std::strncmp(*entry, "GESTREL_THREADS=", 16) != 0) environment.emplace_back(*entry);
    environment.emplace_back("GESTREL_THREADS=1");
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    while (done < jobs.size()) {
        while (next < jobs.size() && int(running.size()) < std::max(1, parallel)) {
            ChildJob& job = jobs[next];
            std::vector<char*> argv;
            for (std::string& argument : job.arguments)
                argv.push_back(argument.data());
            argv.push_back(nullptr);
            const pid_t child = fork();
            if (child == 0) {
                // In the child only async-signal-safe calls until exec.
                if (chdir(job.folder.c_str()) != 0) _exit(127);
                const int out = open(job.outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                const int err = open(job.errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                if (out < 0 || err < 0) _exit(127);
                dup2(out, 1);
                dup2(err, 2);
                const int nothing = open("/dev/null", O_RDONLY);
                if (nothing >= 0) dup2(nothing, 0);
                execve(argv[0], argv.data(), envp.data());
                _exit(127);
            }
            if (child < 0) {
                job.status = -1;
                ++done;
            } else {
                running.emplace(child, std::make_pair(next, Clock::now()));
            }
            ++next;
        }
        if (running.empty()) continue;
        int raw = 0;
        const pid_t ended = waitpid(-1, &raw, 0);
        const auto found = running.find(ended);
        if (found == running.end()) continue;
        ChildJob& job = jobs[found->second.first];
        job.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        job.seconds = std::chrono::duration<double>(Clock::now() - found->second.second).count();
        running.erase(found);
        ++done;
        if (progress) progress(done, context);
    }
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
