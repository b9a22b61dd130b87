// Running gestrel-export and the programs that read its files, as child processes.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "childProcess.h"

// An empty folder of the build tree, named per test so that parallel tests differ.
inline std::filesystem::path scratchFolder(const std::string& name) {
    return emptyFolder(GESTREL_EXPORT_SCRATCH, name);
}

inline void writeText(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

inline ProgramResult runExport(const std::string& arguments, const std::filesystem::path& scratch) {
    return runCommand(quoted(GESTREL_EXPORT_BINARY) + " " + arguments, scratch);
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
