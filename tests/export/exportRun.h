// Running gestrel-export and the programs that read its files, as child processes.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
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

// An empty folder of the build tree, named per test so that parallel tests differ.
inline std::filesystem::path scratchFolder(const std::string& name) {
    const std::filesystem::path folder = std::filesystem::path(GESTREL_EXPORT_SCRATCH) / name;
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

inline void writeText(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Quotes a word for the shell.
inline std::string quoted(const std::string& word) {
    std::string out = "'";
    for (char letter : word)
        out += letter == '\'' ? std::string("'\\''") : std::string(1, letter);
    return out + "'";
}

// Runs a shell command line; standard error goes to its own file beside `scratch`.
inline ProgramResult runCommand(const std::string& command, const std::filesystem::path& scratch) {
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

inline ProgramResult runExport(const std::string& arguments, const std::filesystem::path& scratch) {
    return runCommand(quoted(GESTREL_EXPORT_BINARY) + " " + arguments, scratch);
}

inline std::vector<std::string> linesOfText(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

inline std::vector<std::string> fieldsOf(const std::string& line) {
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, '\t');)
        fields.push_back(field);
    return fields;
}

// The bundled four-species example with its locked results.
inline std::filesystem::path exampleFolder() {
    return std::filesystem::path(GESTREL_TESTS_DIR) / "locked" / "mbp1_example";
}
inline std::filesystem::path exampleResults() {
    return exampleFolder() / "expected" / "files" / "seqs_5_100_params_4096_1_MotifFound.txt";
}

inline bool runningInCi() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && *ci != '\0' && std::string(ci) != "false";
}

// A program the test needs from the machine: where it is missing a developer's run
// skips the test, but CI, which installs it, fails.
#define REQUIRE_TOOL(present, what)                                                                \
    do {                                                                                           \
        if (!(present)) {                                                                          \
            if (runningInCi()) FAIL() << what << " is missing, though CI installs it";             \
            GTEST_SKIP() << what << " is not installed";                                           \
        }                                                                                          \
    } while (false)
