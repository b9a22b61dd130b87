#include "orthologs.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "options.h"

namespace {

namespace fs = std::filesystem;

// One line without its line break (and without a carriage return before it); false at
// the end of the file.
bool readLine(std::FILE* file, std::string& line) {
    line.clear();
    char buffer[65536];
    bool gotAny = false;
    while (std::fgets(buffer, sizeof buffer, file)) {
        gotAny = true;
        std::size_t length = std::strlen(buffer);
        const bool complete = length > 0 && buffer[length - 1] == '\n';
        if (complete) --length;
        line.append(buffer, length);
        if (complete) break;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return gotAny;
}

std::FILE* openForReading(const char* program, const std::string& path, const char* what) {
    std::error_code error;
    if (fs::is_directory(path, error))
        failArgument(program, "cannot read %s %s: it is a folder", what, path.c_str());
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        failArgument(program, "cannot read %s %s: %s", what, path.c_str(), std::strerror(errno));
    return file;
}

void closeAfterReading(const char* program, std::FILE* file, const std::string& path) {
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) failArgument(program, "error while reading %s", path.c_str());
}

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

FastaFile readFasta(const char* program, const std::string& path, bool uppercase) {
    FastaFile fasta;
    fasta.path = path;
    std::FILE* file = openForReading(program, path, "FASTA file");
    std::unordered_map<std::string, long> headerLine;
    std::string line;
    long lineNumber = 0;
    while (readLine(file, line)) {
        ++lineNumber;
        if (!line.empty() && line[0] == '>') {
            const std::vector<std::string> words = wordsOf(line.substr(1));
            if (words.empty())
                failArgument(program, "%s line %ld: header without a sequence name", path.c_str(),
                             lineNumber);
            const std::string& name = words[0];
            const auto seen = headerLine.find(name);
            if (seen != headerLine.end())
                failArgument(program,
                             "%s line %ld: sequence name %s appears twice (first at line %ld)",
                             path.c_str(), lineNumber, name.c_str(), seen->second);
            headerLine.emplace(name, lineNumber);
            fasta.byName.emplace(name, fasta.records.size());
            fasta.records.push_back({name, std::string()});
            continue;
        }
        for (std::size_t column = 0; column < line.size(); ++column) {
            const char c = line[column];
            if (isBlank(c)) continue;
            const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
            if (!letter)
                failArgument(program,
                             "%s line %ld: character %s in column %zu is not a letter "
                             "(sequences may hold letters only)",
                             path.c_str(), lineNumber, shownCharacter(c).c_str(), column + 1);
            if (fasta.records.empty())
                failArgument(program, "%s line %ld: sequence before the first header", path.c_str(),
                             lineNumber);
            fasta.records.back().sequence.push_back(
                uppercase ? char(std::toupper(static_cast<unsigned char>(c))) : c);
        }
    }
    closeAfterReading(program, file, path);
    return fasta;
}

std::vector<std::vector<std::string>> readMap(const char* program, const std::string& path,
                                              std::size_t speciesCount) {
    std::vector<std::vector<std::string>> genes;
    std::FILE* file = openForReading(program, path, "map file");
    std::unordered_map<std::string, long> geneLine;
    std::string line;
    long lineNumber = 0;
    while (readLine(file, line)) {
        ++lineNumber;
        if (!line.empty() && line[0] == '#') continue;
        std::vector<std::string> names = wordsOf(line);
        if (names.empty()) continue;
        if (names.size() != speciesCount)
            failArgument(program, "%s line %ld: %zu names, but there are %zu species", path.c_str(),
                         lineNumber, names.size(), speciesCount);
        const auto seen = geneLine.find(names[0]);
        if (seen != geneLine.end())
            failArgument(program, "%s line %ld: gene %s appears twice (first at line %ld)",
                         path.c_str(), lineNumber, names[0].c_str(), seen->second);
        geneLine.emplace(names[0], lineNumber);
        genes.push_back(std::move(names));
    }
    closeAfterReading(program, file, path);
    return genes;
}

void checkParameterFile(const char* program, const std::string& path, std::size_t speciesCount) {
    const std::size_t nodeCount = 2 * speciesCount - 1;
    const std::size_t wanted = 4 * nodeCount + 32 * (nodeCount - 1);
    std::FILE* file = openForReading(program, path, "parameter file");
    std::size_t count = 0;
    std::string line;
    long lineNumber = 0;
    while (readLine(file, line)) {
        ++lineNumber;
        for (const std::string& word : wordsOf(line)) {
            ++count;
            char* end = nullptr;
            errno = 0;
            const double value = std::strtod(word.c_str(), &end);
            if (errno != 0 || *end != '\0' || !(value >= 0.0 && value <= 1.0))
                failArgument(program,
                             "%s line %ld: '%s' is not a probability (a number from 0 to 1)",
                             path.c_str(), lineNumber, word.c_str());
        }
    }
    closeAfterReading(program, file, path);
    if (count != wanted)
        failArgument(program,
                     "%s holds %zu numbers, but %zu species need %zu (4n + 32(n-1) for n = %zu "
                     "tree nodes)",
                     path.c_str(), count, speciesCount, wanted, nodeCount);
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
            const std::string where = "species " + std::to_string(s) + " (" + fasta.path + ")";
            const auto found = fasta.byName.find(names[s]);
            if (found == fasta.byName.end()) {
                addReason(names[s] == names[0] ? "missing in " + where
                                               : names[s] + " missing in " + where);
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
            std::fprintf(stderr, "%s: dropped %s: %s\n", program, gene.name.c_str(),
                         reasons.c_str());
            continue;
        }
        trimmedCount += trimmedHere;
        kept.push_back(std::move(gene));
    }

    return kept;
}
