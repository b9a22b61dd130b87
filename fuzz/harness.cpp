/*
 * Gives fuzz targets in-memory streams, a capture of standard output, a scratch folder and the
 * checks that abort on a broken rule. The capture replaces descriptor 1 with a memory file, so
 * captureStandardOutput has to run once before takeStandardOutput can return any text; each take
 * then empties the file for the next run. The scratch folder works the same way:
 * enterScratchFolder comes first, and emptyScratchFolder and the removal at exit rely on the path
 * it stored. All of this state is global to the process, so one input is handled at a time.
 */
#include "harness.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "util/util.h"

namespace {

// Backs the stream that streamOver returns, so it has to outlive that call; refilling it may move
// the bytes under a stream still open.
std::vector<char> streamBytes;
int captureFd = -1;
bool echo = false;
std::string scratchFolder;

void removeScratchFolder() {
    if (scratchFolder.empty()) return;
    std::error_code ignored;
    // The error_code overload reports a failure instead of throwing, which at exit would terminate
    // the process.
    std::filesystem::remove_all(scratchFolder, ignored);
}

} // namespace

std::FILE* streamOver(const std::uint8_t* data, std::size_t size) {
    // fmemopen wants at least one byte of buffer even for an empty stream.
    streamBytes.assign(data, data + size);
    streamBytes.push_back('\0');
    // The stream is given size, not size + 1, so the added byte is never read as input.
    return fmemopen(streamBytes.data(), size, "r");
}

std::FILE* memoryFile() {
    const int fd = memfd_create("gestrel-fuzz", 0);
    if (fd < 0) return nullptr;
    return fdopen(fd, "w");
}

void captureStandardOutput() {
    // Text still buffered from before the switch would otherwise land in the capture and be
    // charged to the first run.
    std::fflush(stdout);
    captureFd = memfd_create("gestrel-stdout", 0);
    // After dup2 both descriptors share one open file and one offset, which takeStandardOutput
    // relies on.
    if (captureFd < 0 || dup2(captureFd, STDOUT_FILENO) < 0) {
        std::perror("capturing standard output");
        std::abort();
    }
    const char* setting = std::getenv("GESTREL_FUZZ_ECHO");
    echo = setting != nullptr && std::strcmp(setting, "1") == 0;
}

std::string takeStandardOutput() {
    std::fflush(stdout);
    std::string text;
    if (captureFd < 0) return text;
    // Each write moved the shared offset on from 0, so it equals the number of bytes printed.
    const off_t end = lseek(STDOUT_FILENO, 0, SEEK_CUR);
    if (end > 0) {
        text.resize(std::size_t(end));
        // pread leaves the shared offset alone.
        const ssize_t got = pread(captureFd, text.data(), text.size(), 0);
        text.resize(got > 0 ? std::size_t(got) : 0);
    }
    // Both steps are needed: with the offset left at 50 after truncation, the next message would
    // follow 50 zero bytes.
    if (ftruncate(STDOUT_FILENO, 0) != 0 || lseek(STDOUT_FILENO, 0, SEEK_SET) != 0) std::abort();
    if (echo) std::fwrite(text.data(), 1, text.size(), stderr);
    return text;
}

void checkOutput(const std::string& output, bool failed) {
    if (!failed) {
        require(output.empty(), "a run that went through printed something");
        return;
    }
    std::size_t lines = 0;
    for (char c : output)
        lines += c == '\n';
    // The one message of two lines.
    const bool twoLineMessage = output == sequenceSpaceMessage;
    require(!output.empty() && output.back() == '\n', "a failure printed no whole line");
    require(lines == 1 || (twoLineMessage && lines == 2), "a failure printed more than one line");
}

void checkToolFailure(const std::string& line, const char* program) {
    if (echo) std::fprintf(stderr, "%s\n", line.c_str());
    const std::string start = std::string(program) + ": ";
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    require(line.rfind(start, 0) == 0, "a failure that does not name its program");
    require(line.find('\n') == std::string::npos, "a failure of more than one line");
    // The fixed words, a file name and line, and at most 100 bytes of input.
    require(line.size() <= 400, "a failure that echoes too much of its input");
}

void require(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "gestrel fuzz invariant broken: %s\n", what);
    std::abort();
}

void enterScratchFolder() {
    for (const char* base : {"/dev/shm", "/tmp"}) {
        std::string pattern = std::string(base) + "/gestrel-fuzz-XXXXXX";
        // mkdtemp writes the chosen name over the X's, so pattern then holds the real path. A base
        // that fails is skipped for the next one.
        if (mkdtemp(pattern.data()) == nullptr) continue;
        scratchFolder = pattern;
        if (chdir(scratchFolder.c_str()) != 0) std::abort();
        std::atexit(removeScratchFolder);
        return;
    }
    std::perror("creating a scratch folder");
    std::abort();
}

void emptyScratchFolder() {
    require(!scratchFolder.empty(), "no scratch folder to empty");
    for (const auto& entry : std::filesystem::directory_iterator(scratchFolder))
        std::filesystem::remove_all(entry.path());
}

void writeFile(const char* name, const std::string& text) {
    std::FILE* file = std::fopen(name, "wb");
    if (file == nullptr) std::abort();
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
}
