#include "orthologs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "options.h"

namespace {

// The longest line of a map or parameter file and the longest FASTA header. Real ones
// are far shorter; the bound keeps a file without line breaks from filling memory.
constexpr std::size_t longestLine = 65536;
// The longest sequence name kept for matching (gestrel itself keeps 19 characters).
constexpr std::size_t longestSequenceName = 1000;
// The most bases one FASTA record may hold: far more than any upstream region, and a
// bound on the memory a file without headers (or a whole chromosome) can take.
constexpr std::size_t longestRecord = 100000000;
// A parameter file holds at most 220 numbers.
constexpr std::size_t largestParameterFile = 1 << 20;

// Input shown in a message: at most 100 bytes of it.
std::string shown(const std::string& text) {
    return text.size() <= 100 ? text : text.substr(0, 100) + "...";
}

// A path shown in a message: whole, since the user typed it and needs all of it to find
// the file (only echoes of file content are cut).
std::string shownPath(const std::string& path) {
    if (path == "-") return "standard input";
    return path;
}

// A file read through zlib, so that gzip-compressed files are read as if they were not
// (zlib reads other files as they are), a byte at a time from a buffer. A UTF-8
// byte-order mark at the start is skipped.
class InputFile {
  public:
    InputFile(const char* program, const std::string& path, const char* what)
        : program_(program), path_(path) {
        int descriptor = 0;
        if (path == "-") {
            descriptor = dup(0);
        } else {
            descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (descriptor < 0)
                failArgument(program, "cannot read %s %s: %s", what, shownPath(path).c_str(),
                             std::strerror(errno));
        }
        struct stat status {};
        if (descriptor < 0 || fstat(descriptor, &status) != 0)
            failArgument(program, "cannot read %s %s: %s", what, shownPath(path).c_str(),
                         std::strerror(errno));
        if (S_ISDIR(status.st_mode))
            failArgument(program, "cannot read %s %s: it is a folder", what,
                         shownPath(path).c_str());
        // A pipe is read as a file is (the bounds below hold for it too); a device such as
        // /dev/zero or a terminal is not a file of sequences.
        if (!S_ISREG(status.st_mode) && !S_ISFIFO(status.st_mode))
            failArgument(program, "cannot read %s %s: it is a device, not a file", what,
                         shownPath(path).c_str());
        file_ = gzdopen(descriptor, "rb");
        if (file_ == nullptr) {
            close(descriptor);
            failArgument(program, "cannot read %s %s: out of memory", what,
                         shownPath(path).c_str());
        }
        gzbuffer(file_, 1 << 17);
        // A failure while the object is still being made would skip the destructor
        // where failArgument returns by throwing (the fuzz harnesses).
        try {
            skipByteOrderMark();
        } catch (...) {
            gzclose(file_);
            throw;
        }
    }
    ~InputFile() { gzclose(file_); }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // The next byte, or -1 at the end of the file.
    int get() {
        if (at_ == size_ && !fill()) return -1;
        return buffer_[at_++];
    }
    int peek() {
        if (at_ == size_ && !fill()) return -1;
        return buffer_[at_];
    }

    // One line without its line break (and without a carriage return before it); false
    // at the end of the file. A line longer than longestLine ends the program.
    bool readLine(std::string& line, long lineNumber) {
        line.clear();
        int c = get();
        if (c < 0) return false;
        while (c >= 0 && c != '\n') {
            if (line.size() == longestLine)
                failArgument(program_, "%s:%ld: longer than %zu characters",
                             shownPath(path_).c_str(), lineNumber, longestLine);
            line.push_back(char(c));
            c = get();
        }
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return true;
    }

  private:
    void skipByteOrderMark() {
        if (peek() != 0xEF) return;
        const std::size_t mark = at_;
        if (get() == 0xEF && get() == 0xBB && get() == 0xBF) return;
        at_ = mark; // not a mark: the bytes are read again
    }

    bool fill() {
        const int got = gzread(file_, buffer_, sizeof buffer_);
        if (got < 0) {
            int code = 0;
            const char* reason = gzerror(file_, &code);
            failArgument(program_, "cannot read %s: %s", shownPath(path_).c_str(),
                         code == Z_ERRNO ? std::strerror(errno) : reason);
        }
        if (got == 0) {
            // zlib reports a compressed file cut short only at its end.
            int code = 0;
            gzerror(file_, &code);
            if (code != Z_OK && code != Z_BUF_ERROR)
                failArgument(program_, "cannot read %s: the compressed data is damaged",
                             shownPath(path_).c_str());
            if (code == Z_BUF_ERROR)
                failArgument(program_, "cannot read %s: the compressed file is cut short",
                             shownPath(path_).c_str());
            return false;
        }
        at_ = 0;
        size_ = std::size_t(got);
        return true;
    }

    const char* program_;
    std::string path_;
    gzFile file_ = nullptr;
    unsigned char buffer_[1 << 16];
    std::size_t at_ = 0;
    std::size_t size_ = 0;
};

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

// The words of a line, split at blanks.
std::vector<std::string> wordsOf(const std::string& line) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && isBlank(line[i]))
            ++i;
        const std::size_t start = i;
        while (i < line.size() && !isBlank(line[i]))
            ++i;
        if (i > start) words.push_back(line.substr(start, i - start));
    }
    return words;
}

// A character that is neither a letter nor a blank, as it should be shown in a message.
std::string shownCharacter(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (std::isprint(u)) return std::string("'") + c + "'";
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", unsigned(u));
    return text;
}

} // namespace

FastaFile readFasta(const char* program, const std::string& path, bool uppercase, bool stripGaps) {
    FastaFile fasta;
    fasta.path = path;
    const std::string where = shownPath(path);
    InputFile file(program, path, "FASTA file");
    std::unordered_map<std::string, long> headerLine;
    std::string header;
    long lineNumber = 1;
    std::size_t column = 0; // of the character just read, from 1
    std::string* sequence = nullptr;
    for (int c = file.get(); c >= 0; c = file.get()) {
        if (c == '\n') {
            ++lineNumber;
            column = 0;
            continue;
        }
        if (column == 0 && c == '>') {
            file.readLine(header, lineNumber);
            if (header.find('\0') != std::string::npos)
                failArgument(program, "%s:%ld: the header holds a NUL byte (0x00)", where.c_str(),
                             lineNumber);
            const std::vector<std::string> words = wordsOf(header);
            if (words.empty())
                failArgument(program, "%s:%ld: header without a sequence name", where.c_str(),
                             lineNumber);
            const std::string& name = words[0];
            if (name.size() > longestSequenceName)
                failArgument(program, "%s:%ld: the sequence name is longer than %zu characters",
                             where.c_str(), lineNumber, longestSequenceName);
            const auto seen = headerLine.find(name);
            if (seen != headerLine.end())
                failArgument(program, "%s:%ld: sequence name %s appears twice (first at line %ld)",
                             where.c_str(), lineNumber, shown(name).c_str(), seen->second);
            headerLine.emplace(name, lineNumber);
            fasta.byName.emplace(name, fasta.records.size());
            fasta.records.push_back({name, std::string()});
            sequence = &fasta.records.back().sequence;
            ++lineNumber; // readLine took the line break
            continue;
        }
        ++column;
        if (isBlank(char(c))) continue;
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (!letter && stripGaps && (c == '-' || c == '.')) continue;
        if (!letter)
            failArgument(program,
                         "%s:%ld: character %s in column %zu is not a letter "
                         "(sequences may hold letters only%s)",
                         where.c_str(), lineNumber, shownCharacter(char(c)).c_str(), column,
                         c != '-' && c != '.' ? ""
                         // Only gestrel-prepare and gestrel-discover have the option; the
                         // others are told what to do.
                         : std::strcmp(program, "gestrel-prepare") == 0 ||
                                 std::strcmp(program, "gestrel-discover") == 0
                             ? "; --strip-gaps removes the gaps of aligned FASTA"
                             : "; remove the gaps of aligned FASTA first");
        if (sequence == nullptr)
            failArgument(program, "%s:%ld: sequence before the first header", where.c_str(),
                         lineNumber);
        if (sequence->size() == longestRecord)
            failArgument(program,
                         "%s:%ld: sequence %s holds more than %zu bases; give the upstream "
                         "regions only",
                         where.c_str(), lineNumber, shown(fasta.records.back().name).c_str(),
                         longestRecord);
        sequence->push_back(uppercase ? char(std::toupper(c)) : char(c));
    }
    return fasta;
}

std::vector<std::vector<std::string>> readMap(const char* program, const std::string& path,
                                              std::size_t speciesCount) {
    std::vector<std::vector<std::string>> genes;
    const std::string where = shownPath(path);
    InputFile file(program, path, "map file");
    std::unordered_map<std::string, long> geneLine;
    std::string line;
    long lineNumber = 0;
    while (file.readLine(line, lineNumber + 1)) {
        ++lineNumber;
        if (!line.empty() && line[0] == '#') continue;
        std::vector<std::string> names = wordsOf(line);
        if (names.empty()) continue;
        if (names.size() != speciesCount)
            failArgument(program, "%s:%ld: %zu names, but there are %zu species", where.c_str(),
                         lineNumber, names.size(), speciesCount);
        for (const std::string& name : names)
            if (name.size() > longestSequenceName)
                failArgument(program, "%s:%ld: a name is longer than %zu characters", where.c_str(),
                             lineNumber, longestSequenceName);
        const auto seen = geneLine.find(names[0]);
        if (seen != geneLine.end())
            failArgument(program, "%s:%ld: gene %s appears twice (first at line %ld)",
                         where.c_str(), lineNumber, shown(names[0]).c_str(), seen->second);
        geneLine.emplace(names[0], lineNumber);
        genes.push_back(std::move(names));
    }
    return genes;
}

std::string readParameterFile(const char* program, const std::string& path,
                              std::size_t speciesCount) {
    const std::size_t nodeCount = 2 * speciesCount - 1;
    const std::size_t wanted = 4 * nodeCount + 32 * (nodeCount - 1);
    const std::string where = shownPath(path);
    InputFile file(program, path, "parameter file");
    std::string text;
    std::vector<double> values;
    std::string line;
    long lineNumber = 0;
    while (file.readLine(line, lineNumber + 1)) {
        ++lineNumber;
        text += line + "\n";
        if (text.size() > largestParameterFile)
            failArgument(program, "%s is larger than %zu bytes; a parameter file holds %zu numbers",
                         where.c_str(), largestParameterFile, wanted);
        for (const std::string& word : wordsOf(line)) {
            char* end = nullptr;
            errno = 0;
            const double value = std::strtod(word.c_str(), &end);
            if (errno != 0 || *end != '\0' || !(value >= 0.0 && value <= 1.0))
                failArgument(program, "%s:%ld: '%s' is not a probability (a number from 0 to 1)",
                             where.c_str(), lineNumber, shown(word).c_str());
            values.push_back(value);
        }
    }
    if (values.size() != wanted)
        failArgument(program,
                     "%s holds %zu numbers, but %zu species need %zu (4n + 32(n-1) for n = %zu "
                     "tree nodes)",
                     where.c_str(), values.size(), speciesCount, wanted, nodeCount);
    // Every four numbers are a row of frequencies (a background, or a matrix row from
    // one parent base). gestrel reads a row as it is, but one far from 1 is a mistake.
    std::size_t warned = 0;
    for (std::size_t row = 0; row < wanted / 4; ++row) {
        const double sum =
            values[4 * row] + values[4 * row + 1] + values[4 * row + 2] + values[4 * row + 3];
        if (std::fabs(sum - 1.0) <= 1e-3) continue;
        if (++warned <= 5)
            std::fprintf(stderr,
                         "%s: %s: row %zu (numbers %zu to %zu) sums to %.6f, not 1; gestrel "
                         "reads it as it is\n",
                         program, where.c_str(), row + 1, 4 * row + 1, 4 * row + 4, sum);
    }
    if (warned > 5)
        std::fprintf(stderr, "%s: %s: %zu more rows do not sum to 1\n", program, where.c_str(),
                     warned - 5);
    return text;
}

void checkParameterFile(const char* program, const std::string& path, std::size_t speciesCount) {
    readParameterFile(program, path, speciesCount);
}

std::vector<std::vector<std::string>>
namesToMatch(const std::vector<FastaFile>& fastas,
             const std::vector<std::vector<std::string>>* map) {
    if (map) return *map;
    std::vector<std::vector<std::string>> wanted;
    for (const FastaRecord& record : fastas[0].records)
        wanted.push_back(std::vector<std::string>(fastas.size(), record.name));
    return wanted;
}

std::vector<Gene> matchGenes(const char* program, const std::vector<FastaFile>& fastas,
                             const std::vector<std::vector<std::string>>& wanted, long long trimTo,
                             bool trimFromStart, std::size_t& trimmedCount) {
    std::vector<Gene> kept;
    trimmedCount = 0;
    const std::size_t speciesCount = fastas.size();
    for (const std::vector<std::string>& names : wanted) {
        Gene gene;
        gene.name = names[0];
        gene.sourceNames = names;
        gene.trimmed.resize(speciesCount);
        gene.keptStart.assign(speciesCount, 0);
        std::string reasons;
        auto addReason = [&reasons](const std::string& reason) {
            reasons += (reasons.empty() ? "" : "; ") + reason;
        };
        std::size_t trimmedHere = 0;
        for (std::size_t s = 0; s < speciesCount; ++s) {
            const FastaFile& fasta = fastas[s];
            const std::string where =
                "species " + std::to_string(s) + " (" + shownPath(fasta.path) + ")";
            const auto found = fasta.byName.find(names[s]);
            if (found == fasta.byName.end()) {
                addReason(names[s] == names[0] ? "missing in " + where
                                               : shown(names[s]) + " missing in " + where);
                gene.sequences.push_back(nullptr);
                continue;
            }
            const std::string& sequence = fasta.records[found->second].sequence;
            gene.sequences.push_back(&sequence);
            if (sequence.empty()) {
                addReason("empty sequence in " + where);
            } else if (trimTo > 0 && sequence.size() > std::size_t(trimTo)) {
                const std::size_t keep = std::size_t(trimTo);
                gene.keptStart[s] = trimFromStart ? 0 : sequence.size() - keep;
                gene.trimmed[s] = sequence.substr(gene.keptStart[s], keep);
                ++trimmedHere;
            } else if (sequence.size() > longestSequence) {
                addReason(std::to_string(sequence.size()) + " bases in " + where +
                          ", more than gestrel's 100000 (see --trim-to)");
            }
        }
        if (!reasons.empty()) {
            std::fprintf(stderr, "%s: dropped %s: %s\n", program, shown(gene.name).c_str(),
                         reasons.c_str());
            continue;
        }
        trimmedCount += trimmedHere;
        kept.push_back(std::move(gene));
    }

    return kept;
}

std::vector<std::string> speciesLabels(const std::vector<std::string>& files) {
    auto cleaned = [](std::string label) {
        for (char& c : label)
            if (std::isspace(static_cast<unsigned char>(c))) c = '_';
        return label.empty() ? std::string("_") : label;
    };
    std::vector<std::string> labels;
    for (const std::string& file : files) {
        std::filesystem::path name = std::filesystem::path(file).filename();
        if (name.extension() == ".gz") name = name.stem();
        if (!name.stem().empty()) name = name.stem();
        labels.push_back(cleaned(name.string()));
    }
    for (std::size_t s = 0; s < labels.size(); ++s)
        for (std::size_t t = s + 1; t < labels.size(); ++t)
            if (labels[s] == labels[t]) {
                for (std::size_t u = 0; u < files.size(); ++u)
                    labels[u] = cleaned(files[u]);
                return labels;
            }
    return labels;
}

std::string namesFileText(const std::vector<std::string>& geneNames,
                          const std::vector<std::vector<std::string>>& sourceNames,
                          const std::vector<std::string>& files) {
    std::string text = "# gene name in sequences.txt, then its sequence name in each species file\n"
                       "#species";
    for (const std::string& label : speciesLabels(files))
        text += "\t" + label;
    text += "\n";
    for (std::size_t g = 0; g < geneNames.size(); ++g) {
        text += geneNames[g];
        for (const std::string& source : sourceNames[g])
            text += "\t" + source;
        text += "\n";
    }
    return text;
}

std::string namesFileText(const std::vector<Gene>& genes, const std::vector<std::string>& files) {
    std::vector<std::string> names;
    std::vector<std::vector<std::string>> sources;
    for (const Gene& gene : genes) {
        names.push_back(gene.name);
        sources.push_back(gene.sourceNames);
    }
    return namesFileText(names, sources, files);
}
