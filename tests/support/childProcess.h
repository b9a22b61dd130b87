// Running a program as a child process and reading what it left: the pieces the tool,
// export, driver and scan tests share.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

struct ProgramResult {
    std::string out;
    std::string err;
    int status = -1; // exit status, -1 when the program did not exit normally
};

// An empty folder `name` under `root`. Names are unique per test, so parallel tests
// differ and a rerun reuses the folder instead of piling up new ones.
inline std::filesystem::path emptyFolder(const std::filesystem::path& root,
                                         const std::string& name) {
    const std::filesystem::path folder = root / name;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

inline std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Quotes a word for the shell.
inline std::string quoted(const std::string& word) {
    std::string out = "'";
    for (char letter : word)
        out += letter == '\'' ? std::string("'\\''") : std::string(1, letter);
    return out + "'";
}

// Runs a shell command line; its standard error goes to a file of this process's own
// in `scratch` (tests run side by side as separate processes) and is read back.
inline ProgramResult runCommand(const std::string& command, const std::filesystem::path& scratch) {
    std::filesystem::create_directories(scratch);
    const std::filesystem::path errPath = scratch / ("stderr_" + std::to_string(getpid()));
    ProgramResult result;
    std::FILE* pipe = popen((command + " 2>" + quoted(errPath.string())).c_str(), "r");
    if (!pipe) return result;
    char buffer[65536];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        result.out.append(buffer, got);
    const int raw = pclose(pipe);
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.err = fileText(errPath);
    std::filesystem::remove(errPath);
    return result;
}

// Starts `arguments` (the program's path first) as a child of this process, in `folder` when
// one is given, with its standard output thrown away; its id, or -1 when fork failed. A child
// that cannot enter the folder exits 99, one that cannot start the program 98.
inline pid_t startProgram(const std::vector<std::string>& arguments,
                          const std::filesystem::path& folder = {}) {
    // Built before the fork: the child only changes folder, reopens a stream and execs.
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const std::string where = folder.string();
    // What this process has buffered would otherwise be written again by the child.
    std::fflush(stdout);
    const pid_t child = fork();
    if (child != 0) return child;
    if (!where.empty() && chdir(where.c_str()) != 0) _exit(99);
    std::FILE* quiet = std::freopen("/dev/null", "w", stdout);
    (void)quiet;
    execv(argv[0], argv.data());
    _exit(98);
}

// What runMeasured saw of a child: how it ended and how much memory it held at most.
struct MeasuredRun {
    int status = -1;        // exit status, -1 when it could not be started or reaped, or did not
                            // exit normally
    long peakKilobytes = 0; // the child's largest resident set, read from wait4
};

// Runs a program as startProgram does and waits for it. Peak memory comes from wait4 so that
// it is the program's own, not a shell's nor this test's.
inline MeasuredRun runMeasured(const std::vector<std::string>& arguments,
                               const std::filesystem::path& folder = {}) {
    MeasuredRun run;
    const pid_t child = startProgram(arguments, folder);
    if (child < 0) return run;
    int status = 0;
    struct rusage usage;
    if (wait4(child, &status, 0, &usage) != child) return run;
    if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
    run.peakKilobytes = usage.ru_maxrss;
    return run;
}

inline std::vector<std::string> linesOfText(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The fields of a line between separators.
inline std::vector<std::string> fieldsOf(const std::string& line, char separator = '\t') {
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, separator);)
        fields.push_back(field);
    return fields;
}
