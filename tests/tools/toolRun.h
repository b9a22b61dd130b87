// Runs a companion program as a child process and collects what it printed.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "childProcess.h"

using ToolResult = ProgramResult;

// An empty folder under the build tree, named per test.
inline std::filesystem::path freshFolder(const std::string& name) {
    return emptyFolder(GESTREL_TOOLS_SCRATCH, name);
}

inline std::string readWholeFile(const std::filesystem::path& path) { return fileText(path); }

inline ToolResult runTool(const std::string& binary, const std::string& arguments) {
    return runCommand(quoted(binary) + " " + arguments, GESTREL_TOOLS_SCRATCH);
}

inline std::vector<std::string> splitLines(const std::string& text) { return linesOfText(text); }

inline std::vector<std::string> splitWords(const std::string& line, char separator = ' ') {
    return fieldsOf(line, separator);
}
