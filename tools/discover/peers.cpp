// glam2, a peer finder that knows nothing of the tree, as a further source of candidates.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "discover.h"

// Exchanges data with glam2 as text: one function writes a family's sequences as FASTA, the other
// turns the alignments glam2 reports back into candidates. The two are tied by the record names,
// since the number after the g is the only link from an aligned line back to its place in the
// family. Both reduce letters outside ACGT to N.
std::string glam2Input(const Family& family, bool pooled) {
    std::string text;
    for (std::size_t g = 0; g < family.seqs.size(); ++g)
        for (int s = 0; s < (pooled ? family.speciesCount : 1); ++s) {
            char name[48];
            // Numbers start at 1 in the names, so index 0 with species 0 becomes g00001_s0; the
            // parser subtracts the 1 again.
            std::snprintf(name, sizeof name, ">g%05zu_s%d\n", g + 1, s);
            text += name;
            std::string sequence = family.seqs[g][s];
            for (char& letter : sequence)
                if (letter != 'A' && letter != 'C' && letter != 'G' && letter != 'T') letter = 'N';
            for (std::size_t j = 0; j < sequence.size(); j += 60)
                text += sequence.substr(j, 60) + "\n";
        }
    return text;
}

bool candidatesFromGlam2(const std::string& text, const Family& family, const std::string& source,
                         const std::string& originPrefix, std::vector<Candidate>& candidates,
                         std::string& problem) {
    // Lines read in place: a stream over the text would copy it, and a peer's file may
    // be hundreds of megabytes.
    std::size_t at = 0;
    const auto getLine = [&](std::string& out) {
        if (at >= text.size()) return false;
        const std::size_t end = text.find('\n', at);
        const std::size_t stop = end == std::string::npos ? text.size() : end;
        out.assign(text, at, stop - at);
        // Without a final newline this lands one past the end, which the >= test above takes as
        // finished.
        at = stop + 1;
        return true;
    };
    std::string line;
    int alignment = 0;
    bool sawHeader = false;
    const Column background = baseComposition(family);
    while (getLine(line)) {
        if (line.rfind("GLAM2", 0) == 0) sawHeader = true;
        if (line.rfind("Score:", 0) != 0) continue;
        ++alignment;
        // A blank line, the key line of '*' over aligned columns, then one line per
        // aligned sequence: name, start, letters, end, strand, score.
        std::string key;
        while (getLine(line) && line.find('*') == std::string::npos) {
        }
        key = line;
        const std::size_t first = key.find('*');
        // The text ended before a key line; candidates from earlier alignments are kept.
        if (first == std::string::npos) break;
        Candidate candidate;
        candidate.source = source;
        candidate.origin = originPrefix + " alignment " + std::to_string(alignment);
        // Only starred columns count, so a key of "**.***" has width 5 and its unstarred column is
        // left out of every word.
        int width = 0;
        for (char c : key)
            if (c == '*') ++width;
        while (getLine(line) && !line.empty()) {
            std::istringstream fields(line);
            std::string name, start, letters;
            fields >> name >> start >> letters;
            if (name.size() < 2 || name[0] != 'g' || line.size() < first) continue;
            // strtol stops at the underscore: g00012_s1 gives index 11, whichever the species, so
            // a pooled run can list one index several times. A name without digits gives -1 and is
            // refused below.
            const long g = std::strtol(name.c_str() + 1, nullptr, 10) - 1;
            if (g < 0 || g >= long(family.seqs.size())) {
                problem = "unknown sequence " + name;
                return false;
            }
            std::string word;
            for (std::size_t i = first; i < key.size() && i < line.size(); ++i)
                if (key[i] == '*') {
                    const char c = char(std::toupper(static_cast<unsigned char>(line[i])));
                    // A gap in a starred column becomes N, which keeps the word at full width.
                    word += (c == 'A' || c == 'C' || c == 'G' || c == 'T') ? c : 'N';
                }
            // A line cut short yields fewer letters and is dropped, so all words share one width.
            if (int(word.size()) == width) candidate.words.emplace_back(int(g), word);
        }
        // A skipped alignment has already been counted, so later origins keep glam2's numbering.
        if (candidate.words.size() < 3 || width < 4) continue;
        candidate.columns = columnsFromWords(candidate.words, width, background);
        candidates.push_back(std::move(candidate));
    }
    if (!sawHeader) {
        problem = "not a glam2 output file";
        return false;
    }
    return true;
}
