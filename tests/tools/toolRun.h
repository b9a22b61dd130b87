// Runs a companion program as a child process and collects what it printed.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

struct ToolResult {
    std::string out;
    std::string err;
    int status = -1; // exit status, -1 when the program did not exit normally
};

// An empty folder under the build tree. Names are unique per test, so a rerun reuses
// the folder instead of piling up new ones.
inline std::filesystem::path freshFolder(const std::string& name) {
    const std::filesystem::path folder = std::filesystem::path(GESTREL_TOOLS_SCRATCH) / name;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

inline std::string readWholeFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline ToolResult runTool(const std::string& binary, const std::string& arguments) {
    // Tests may run side by side as separate processes, each with its own error file.
    const std::filesystem::path errPath =
        freshFolder("stderr_" + std::to_string(getpid())) / "stderr.txt";
    const std::string command = "'" + binary + "' " + arguments + " 2>'" + errPath.string() + "'";
    ToolResult result;
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return result;
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        result.out.append(buffer, got);
    const int raw = pclose(pipe);
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.err = readWholeFile(errPath);
    std::filesystem::remove_all(errPath.parent_path());
    return result;
}

inline std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

inline std::vector<std::string> splitWords(const std::string& line, char separator = ' ') {
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string word; std::getline(in, word, separator);)
        words.push_back(word);
    return words;
}
