// Readers of the usual motif-file formats and the MEME writer.
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "motif.h"

namespace {

// Carries its number along with the text, so readers can drop blank lines or collect rows for
// later and still name the right line of the file in an error.
struct Line {
    std::string text; // without its line end (\n or \r\n)
    int number = 0;   // 1-based
};

// Cuts at each '\n' and numbers lines from 1, keeping empty ones so that numbers match the file:
// "a\n\nb" gives "a", "" and "b" as 1, 2 and 3. A final line break adds no extra empty line, and
// empty text gives no lines at all.
std::vector<Line> splitLines(const std::string& text) {
    std::vector<Line> lines;
    std::size_t start = 0;
    int number = 1;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back({line, number++});
        start = end + 1;
    }
    return lines;
}

// Splits at runs of whitespace, so no word in the result is ever empty and callers may look at a
// word's first character. Text that is blank gives an empty list.
std::vector<std::string> splitWords(const std::string& text) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < text.size()) {
        // The cast matters wherever a character is classified here: std::isspace and its relatives
        // are undefined for a negative value, which a byte above 127 has where char is signed.
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
            ++i;
        std::size_t start = i;
        while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i])))
            ++i;
        if (i > start) words.push_back(text.substr(start, i - start));
    }
    return words;
}

// Moves both ends inward until they meet a non-blank character. In blank text the first loop runs
// to the end, so the result is the empty string.
std::string trimmed(const std::string& text) {
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && std::isspace(static_cast<unsigned char>(text[first])))
        ++first;
    while (last > first && std::isspace(static_cast<unsigned char>(text[last - 1])))
        --last;
    return text.substr(first, last - first);
}

// A text shorter than the prefix compares unequal and gives false, so callers need no length check
// first.
bool startsWith(const std::string& text, const char* prefix) {
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// Empty text counts as blank too. It serves for single lines as well as for a whole file's text.
bool isBlank(const std::string& text) {
    for (char letter : text)
        if (!std::isspace(static_cast<unsigned char>(letter))) return false;
    return true;
}

// A word of the input as an error message shows it: at most 40 bytes, control
// characters as '?', so the message stays one short line whatever the file holds.
std::string shown(const std::string& word) {
    std::string out;
    for (std::size_t i = 0; i < word.size() && i < 40; ++i) {
        const unsigned char letter = static_cast<unsigned char>(word[i]);
        out += letter < 32 || letter == 127 ? '?' : char(letter);
    }
    if (word.size() > 40) out += "...";
    return out;
}

// A sum as a message shows it, short whatever its size.
std::string sumText(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

// Every error tied to a line goes through here, which gives them the common "source:line: what"
// form. It never returns, so callers go on without a return or break after it.
[[noreturn]] void fail(const std::string& source, int line, const std::string& what) {
    throw MotifError(source + ":" + std::to_string(line) + ": " + what);
}

// A finite decimal number taking up the whole word.
bool parseNumber(const std::string& word, double& value) {
    // The first character is tested before strtod runs, because strtod would also skip leading
    // blanks and accept words such as "nan". A signed "-inf" passes this test and is turned away
    // by the isfinite check at the end.
    if (word.empty()) return false;
    const char first = word[0];
    if (!(std::isdigit(static_cast<unsigned char>(first)) || first == '-' || first == '+' ||
          first == '.'))
        return false; // strtod would also take "nan", "inf" and hexadecimal
    if (word.find_first_of("xX") != std::string::npos) return false;
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so a value left from an
    // earlier call would make a good number look out of range.
    errno = 0;
    value = std::strtod(word.c_str(), &end);
    return end == word.c_str() + word.size() && errno != ERANGE && std::isfinite(value);
}

// The throwing form of parseNumber, for places where the layout leaves no doubt that a number must
// stand there.
double numberOrFail(const std::string& word, const std::string& source, int line) {
    double value = 0;
    if (!parseNumber(word, value)) fail(source, line, "'" + shown(word) + "' is not a number");
    return value;
}

// Tells a matrix row from other text without raising an error. An empty list gives false, so a
// blank line is never taken for a row of numbers.
bool allNumbers(const std::vector<std::string>& words) {
    double value;
    for (const std::string& word : words)
        if (!parseNumber(word, value)) return false;
    return !words.empty();
}

// Gives the index a base has in a Column: A 0, C 1, G 2, T 3, in either case. U counts as T, so
// RNA letters are read as DNA; any other letter gives -1.
int letterIndex(char letter) {
    switch (std::toupper(static_cast<unsigned char>(letter))) {
    case 'A':
        return 0;
    case 'C':
        return 1;
    case 'G':
        return 2;
    case 'T':
    case 'U':
        return 3;
    default:
        return -1;
    }
}

// The base order of a header such as "A C G T" or "ACGT": every base once.
bool parseBaseOrder(const std::vector<std::string>& words, std::array<int, 4>& order) {
    // Joining the words first makes "A C G T" and "ACGT" the same input. With exactly four letters
    // and no repeats, every base must be present, so order becomes a permutation of 0 to 3.
    std::string letters;
    for (const std::string& word : words)
        letters += word;
    if (letters.size() != 4) return false;
    bool seen[4] = {false, false, false, false};
    for (int k = 0; k < 4; ++k) {
        const int b = letterIndex(letters[std::size_t(k)]);
        if (b < 0 || seen[b]) return false;
        seen[b] = true;
        // order[k] is the base that the file's k-th number belongs to. For "A G C T" it is {0, 2,
        // 1, 3}, so a row "1 2 3 4" is stored as A=1, C=3, G=2, T=4.
        order[std::size_t(k)] = b;
    }
    return true;
}

// Supplies a motif id for formats that carry none. The name is cut at its first dot, so
// "dir/REB1.v2.pwm" gives "REB1"; a name that begins with a dot is kept whole, and a path without
// a file name gives "motif".
std::string fileStem(const std::string& source) {
    std::string stem = std::filesystem::path(source).filename().string();
    const std::size_t dot = stem.find('.');
    if (dot != std::string::npos && dot > 0) stem.resize(dot);
    return stem.empty() ? "motif" : stem;
}

// Turns values[j][b] (A C G T per position) into probabilities. A matrix whose every
// column sums to about 1 is taken as probabilities, any other as counts.
void fillColumns(Motif& motif, const std::vector<Column>& values, const std::string& source,
                 int line) {
    const std::string who = "motif " + shown(motif.id) + ": ";
    if (values.empty()) fail(source, line, who + "the matrix has no columns");
    // The choice is made for the whole matrix: a single column whose sum is further than
    // rowSumTolerance from 1 makes every column a count column. That is why all sums are looked at
    // before any column is converted.
    bool probabilities = true;
    double largestTotal = 0;
    for (const Column& column : values) {
        double total = 0;
        for (double value : column) {
            if (value < 0) fail(source, line, who + "negative entry in the matrix");
            total += value;
        }
        // Each entry is finite, but four huge ones can still add up to infinity, and dividing by
        // that would spoil the column.
        if (!std::isfinite(total)) fail(source, line, who + "entries too large");
        if (std::fabs(total - 1) > rowSumTolerance) probabilities = false;
        if (total > largestTotal) largestTotal = total;
    }
    // Single columns without counts are allowed and become uniform; only a matrix in which every
    // column is empty is refused.
    if (largestTotal <= 0) fail(source, line, who + "the count matrix holds no counts");
    motif.columns.resize(values.size());
    for (std::size_t j = 0; j < values.size(); ++j) {
        double total = 0;
        for (double value : values[j])
            total += value;
        // As probabilities, a column summing to 1.01 is divided by 1.01, and the sum cannot be 0
        // because it lies within the tolerance of 1. As counts, 3 1 0 0 has total 4 and gives
        // 3.25/5, 1.25/5, 0.25/5 and 0.25/5, that is 0.65, 0.25, 0.05 and 0.05.
        for (int b = 0; b < 4; ++b)
            motif.columns[j][b] =
                probabilities ? values[j][b] / total
                              : (values[j][b] + countPseudocount / 4) / (total + countPseudocount);
    }
    // Column totals may differ, so the largest stands for the number of sites. A number set by the
    // caller beforehand is kept, and a probability matrix says nothing about sites, so there it
    // stays 0.
    if (!probabilities && motif.sites == 0) motif.sites = largestTotal;
}

// ---- MEME minimal format ----

// key= value pairs of a matrix line ("alength= 4 w= 10 nsites= 20 E= 0", also "w=10").
double memeMatrixValue(const std::string& rest, const char* key, double missing,
                       const std::string& source, int line) {
    const std::vector<std::string> words = splitWords(rest);
    // The '=' belongs to the searched text and is matched only at the start of a word, so "w="
    // cannot match inside "nsites=". "w= 10" is found as two words and "w=10" as one; a key that
    // is absent gives the caller's default.
    const std::string wanted = std::string(key) + "=";
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (words[i] == wanted) {
            if (i + 1 >= words.size()) fail(source, line, wanted + " has no value");
            return numberOrFail(words[i + 1], source, line);
        }
        if (startsWith(words[i], wanted.c_str()))
            return numberOrFail(words[i].substr(wanted.size()), source, line);
    }
    return missing;
}

MotifSet readMeme(const std::vector<Line>& lines, const std::string& source) {
    MotifSet set;
    // Stays 0 when there is no version line, so a file recognised only by its letter-probability
    // matrix is read from the top.
    std::size_t i = 0;
    // Whatever precedes the version line (a comment header, MEME's own output) is skipped.
    for (std::size_t k = 0; k < lines.size(); ++k)
        if (startsWith(trimmed(lines[k].text), "MEME version")) {
            i = k + 1;
            break;
        }
    Motif* open = nullptr; // the motif whose matrix is still to come
    // Called before each new MOTIF and at the end of the file, so a motif whose matrix never came
    // is reported at its own MOTIF line instead of being returned without columns.
    auto closeOpen = [&]() {
        if (open != nullptr && open->columns.empty())
            fail(source, open->line,
                 "motif " + shown(open->id) + " has no letter-probability matrix");
        open = nullptr;
    };
    while (i < lines.size()) {
        const std::string text = trimmed(lines[i].text);
        const int number = lines[i].number;
        // Moved on before the line is handled, so the branches below that read further lines start
        // at the next one and leave i at the first line they did not use.
        ++i;
        if (startsWith(text, "ALPHABET=")) {
            std::string letters;
            for (const std::string& word : splitWords(text.substr(9)))
                letters += word;
            std::array<int, 4> order;
            if (!parseBaseOrder({letters}, order))
                fail(source, number, "alphabet '" + shown(letters) + "' is not DNA (ACGT)");
        } else if (startsWith(text, "Background letter frequencies")) {
            // Letter-value pairs, on one or more lines.
            int got = 0;
            bool seen[4] = {false, false, false, false};
            Column background{};
            // Follows the line being read, so an error after the loop points to the last line
            // looked at, or to the heading when nothing came after it.
            int where = number;
            while (got < 4 && i < lines.size()) {
                const std::vector<std::string> words = splitWords(lines[i].text);
                where = lines[i].number;
                ++i;
                if (words.size() % 2 != 0)
                    fail(source, where, "background: expected letters each followed by a number");
                for (std::size_t w = 0; w < words.size(); w += 2) {
                    const int b = words[w].size() == 1 ? letterIndex(words[w][0]) : -1;
                    if (b < 0 || seen[b])
                        fail(source, where,
                             "background: '" + shown(words[w]) + "' is not A, C, G or T");
                    seen[b] = true;
                    background[b] = numberOrFail(words[w + 1], source, where);
                    if (background[b] <= 0)
                        fail(source, where,
                             "background frequency of " + shown(words[w]) + " must be above 0");
                    ++got;
                }
            }
            if (got < 4) fail(source, where, "background: expected frequencies of A, C, G and T");
            double total = 0;
            for (double value : background)
                total += value;
            if (std::fabs(total - 1) > rowSumTolerance)
                fail(source, where, "background frequencies sum to " + sumText(total) + ", not 1");
            // Removes what rounding left over: 0.303, 0.183, 0.209 and 0.306 sum to 1.001, which
            // is within the tolerance, and each is divided by 1.001.
            for (double& value : background)
                value /= total;
            set.background = background;
            set.hasBackground = true;
        } else if (startsWith(text, "MOTIF") &&
                   (text.size() == 5 || std::isspace(static_cast<unsigned char>(text[5])))) {
            // Must come before the push_back below, which may move the vector's elements: by then
            // open is null, so no pointer to an old element is left in use.
            closeOpen();
            const std::string rest = trimmed(text.substr(5));
            if (rest.empty()) fail(source, number, "MOTIF without a name");
            Motif motif;
            // Only the first word is the id. With no blank in the rest, space is npos, so substr
            // takes all of it and the name stays empty.
            const std::size_t space = rest.find_first_of(" \t");
            motif.id = rest.substr(0, space);
            if (space != std::string::npos) motif.name = trimmed(rest.substr(space));
            motif.source = source;
            motif.line = number;
            set.motifs.push_back(motif);
            open = &set.motifs.back();
        } else if (startsWith(text, "letter-probability matrix") ||
                   startsWith(text, "log-odds matrix")) {
            const bool probabilities = text[0] == 'l' && text[1] == 'e';
            const std::size_t colon = text.find(':');
            const std::string rest = colon == std::string::npos ? "" : text.substr(colon + 1);
            const double alength = memeMatrixValue(rest, "alength", 4, source, number);
            if (alength != 4) fail(source, number, "alength= must be 4 for DNA");
            // NaN stands for a missing w=, and no number in the file can produce it because
            // parseNumber accepts finite values only. Comparisons with NaN are false, so the
            // checks on width below let it through.
            const double width = memeMatrixValue(rest, "w", std::nan(""), source, number);
            if (width == 0) fail(source, number, "the matrix has no columns (w= 0)");
            if (!std::isnan(width) && (width < 0 || width != std::floor(width) || width > 1e6))
                fail(source, number, "w= must be a whole number above 0");
            // False for a log-odds matrix, whose rows are then read past and dropped. A
            // letter-probability matrix needs a motif still waiting for one, so one before any
            // MOTIF, or a second one for the same motif, is an error.
            const bool mine = probabilities && open != nullptr && open->columns.empty();
            if (probabilities && !mine)
                fail(source, number, "letter-probability matrix outside a MOTIF");
            std::vector<Column> values;
            // With a known width, exactly that many rows are taken and blank lines between them
            // are skipped. Without one, the matrix ends at the first blank line after a row, or at
            // the first line that is not all numbers.
            while (i < lines.size() && (std::isnan(width) || double(values.size()) < width)) {
                const std::vector<std::string> words = splitWords(lines[i].text);
                if (words.empty()) {
                    if (std::isnan(width) && !values.empty()) break;
                    ++i;
                    continue;
                }
                if (!allNumbers(words)) {
                    // Leaving here does not advance i, so the outer loop still sees this line,
                    // which may be the next MOTIF. When the width is known and the matrix is
                    // wanted, the word that is not a number is reported instead.
                    if (std::isnan(width)) break;
                    if (!mine) break;
                    double value;
                    for (const std::string& word : words)
                        if (!parseNumber(word, value))
                            fail(source, lines[i].number, "'" + shown(word) + "' is not a number");
                }
                if (mine && words.size() != 4)
                    fail(source, lines[i].number,
                         "expected 4 probabilities, found " + std::to_string(words.size()));
                Column row{};
                // Rows of a matrix being skipped may hold fewer or more than four numbers, hence
                // the second bound; a wanted row has exactly four at this point.
                for (int b = 0; b < 4 && b < int(words.size()); ++b)
                    row[b] = numberOrFail(words[std::size_t(b)], source, lines[i].number);
                if (mine) {
                    double total = 0;
                    for (double value : row) {
                        if (value < 0) fail(source, lines[i].number, "negative probability");
                        total += value;
                    }
                    if (std::fabs(total - 1) > rowSumTolerance)
                        fail(source, lines[i].number,
                             "probabilities sum to " + sumText(total) + ", not 1");
                }
                values.push_back(row);
                ++i;
            }
            if (!mine) continue;
            if (values.empty()) fail(source, number, "the matrix has no columns");
            if (width > 0 && double(values.size()) < width)
                fail(source, number,
                     "expected " + std::to_string(long(width)) + " rows, found " +
                         std::to_string(values.size()));
            // Set before fillColumns. Each row has already been checked to sum to about 1, so
            // fillColumns takes the matrix as probabilities and leaves this number alone,
            // including the 0 used when nsites= is absent.
            open->sites = memeMatrixValue(rest, "nsites", 0, source, number);
            if (open->sites < 0) fail(source, number, "nsites= must not be negative");
            fillColumns(*open, values, source, number);
            open = nullptr;
        }
        // URL, strands:, E-values, and anything else MEME writes are not needed.
    }
    closeOpen();
    return set;
}

// ---- JASPAR: ">ID NAME" then four rows, plain or "A [ ... ]" ----

// One row: an optional base letter, then numbers, optionally in brackets.
std::vector<double> jasparRow(const std::string& text, int& base, const std::string& source,
                              int line) {
    // Gives the row's numbers, never an empty list, and sets base to the index of the leading
    // letter or to -1 without one. "C [ 4 0 2 ]" gives base 1 and the values 4, 0 and 2.
    std::string rest = trimmed(text);
    base = -1;
    // A letter counts as a label only when it stands alone, so a word such as "Ab" stays in the
    // row and is reported as not a number.
    if (!rest.empty() && letterIndex(rest[0]) >= 0 &&
        (rest.size() == 1 || !std::isalnum(static_cast<unsigned char>(rest[1])))) {
        base = letterIndex(rest[0]);
        rest = rest.substr(1);
        if (!rest.empty() && (rest[0] == ':' || rest[0] == '|')) rest = rest.substr(1);
    }
    rest = trimmed(rest);
    if (!rest.empty() && rest.front() == '[') {
        // A lone "[" fails here too, because its last character is the bracket itself; the substr
        // below therefore has at least two characters to take away.
        if (rest.back() != ']') fail(source, line, "row opens '[' without closing it");
        rest = rest.substr(1, rest.size() - 2);
    }
    std::vector<double> values;
    for (const std::string& word : splitWords(rest))
        values.push_back(numberOrFail(word, source, line));
    if (values.empty()) fail(source, line, "row without numbers");
    return values;
}

// Turns the rows gathered under one header into a motif. Exactly four rows are read as one row per
// base; any other number is tried as one row per position.
void addJasparMotif(MotifSet& set, Motif motif, const std::vector<Line>& rows,
                    const std::string& source) {
    if (rows.size() != 4) {
        // Cluster-Buster and HOMER-like files give one row A C G T per position instead.
        std::vector<Column> values;
        for (const Line& row : rows) {
            int base;
            const std::vector<double> numbers = jasparRow(row.text, base, source, row.number);
            // A labelled row, or one without exactly four numbers, rules out this reading.
            // Clearing the values then leads to the error about the expected four rows, as does a
            // header without any rows.
            if (base >= 0 || numbers.size() != 4) {
                values.clear();
                break;
            }
            values.push_back({numbers[0], numbers[1], numbers[2], numbers[3]});
        }
        if (!values.empty()) {
            fillColumns(motif, values, source, motif.line);
            set.motifs.push_back(motif);
            return;
        }
        fail(source, motif.line,
             "motif " + shown(motif.id) + ": expected 4 rows (A, C, G, T), found " +
                 std::to_string(rows.size()));
    }
    std::vector<std::vector<double>> byBase(4);
    bool labelled = false;
    for (std::size_t r = 0; r < 4; ++r) {
        int base;
        std::vector<double> values = jasparRow(rows[r].text, base, source, rows[r].number);
        // The first row decides whether rows are labelled, and the others must agree. Labelled
        // rows may come in any order; unlabelled ones are taken as A, C, G, T from top to bottom.
        if (r == 0) labelled = base >= 0;
        if ((base >= 0) != labelled)
            fail(source, rows[r].number, "either every row or none starts with its base");
        if (!labelled) base = int(r);
        // jasparRow never gives an empty row, so a filled slot means this base was seen before.
        // Four rows without a repeat thus fill all four slots.
        if (!byBase[std::size_t(base)].empty())
            fail(source, rows[r].number, "a second row for the same base");
        byBase[std::size_t(base)] = values;
    }
    const std::size_t width = byBase[0].size();
    for (std::size_t b = 0; b < 4; ++b)
        if (byBase[b].size() != width)
            fail(source, rows[b].number,
                 "motif " + shown(motif.id) + ": rows hold different numbers of columns");
    // The file has one row per base, while fillColumns wants one column per position, so the table
    // is turned round here.
    std::vector<Column> values(width);
    for (std::size_t j = 0; j < width; ++j)
        for (std::size_t b = 0; b < 4; ++b)
            values[j][b] = byBase[b][j];
    fillColumns(motif, values, source, motif.line);
    set.motifs.push_back(motif);
}

// Rows are collected until the next header shows that the matrix is complete, so a motif is added
// one header late and the last one after the loop.
MotifSet readJaspar(const std::vector<Line>& lines, const std::string& source) {
    MotifSet set;
    Motif motif;
    std::vector<Line> rows;
    bool started = false;
    for (const Line& line : lines) {
        const std::string text = trimmed(line.text);
        if (text.empty()) continue;
        if (text[0] == '>') {
            if (started) addJasparMotif(set, motif, rows, source);
            motif = Motif();
            rows.clear();
            started = true;
            const std::vector<std::string> words = splitWords(text.substr(1));
            if (words.empty()) fail(source, line.number, "header '>' without a name");
            motif.id = words[0];
            // Everything after the id is the name: for ">M1 foo bar" the id ends at index 3 and
            // the name is "foo bar".
            const std::size_t at = text.find(words[0]) + words[0].size();
            motif.name = trimmed(text.substr(at));
            motif.source = source;
            motif.line = line.number;
            continue;
        }
        if (!started) { // a headerless file holds one matrix, named after the file
            started = true;
            motif.id = fileStem(source);
            motif.source = source;
            motif.line = line.number;
        }
        rows.push_back(line);
    }
    if (started) addJasparMotif(set, motif, rows, source);
    return set;
}

// ---- TRANSFAC: AC/ID/NA fields, a P0 (or PO) header and numbered rows, // between ----

MotifSet readTransfac(const std::vector<Line>& lines, const std::string& source) {
    MotifSet set;
    Motif motif;
    std::string accession;
    std::vector<Column> values;
    std::array<int, 4> order = {0, 1, 2, 3};
    // inMatrix ends at the first line that is not a numbered row, while hasMatrix lasts to the end
    // of the record. Later lines that begin with a digit are therefore not taken for matrix rows.
    bool inMatrix = false;
    bool hasMatrix = false;
    int matrixLine = 0;
    int recordLine = 0;
    // Closes a record and clears its state for the next. A record without a matrix, such as a
    // version block at the top, adds no motif. The id falls back from the ID field to the AC
    // field, then to "matrix" and the motif's place in the set, counted from 1.
    auto finish = [&]() {
        if (hasMatrix) {
            if (motif.id.empty()) motif.id = accession;
            if (motif.id.empty()) motif.id = "matrix" + std::to_string(set.motifs.size() + 1);
            motif.source = source;
            motif.line = recordLine;
            fillColumns(motif, values, source, matrixLine);
            set.motifs.push_back(motif);
        }
        motif = Motif();
        accession.clear();
        values.clear();
        inMatrix = false;
        hasMatrix = false;
        recordLine = 0;
    };
    for (const Line& line : lines) {
        const std::string& text = line.text;
        if (isBlank(text)) continue;
        if (recordLine == 0) recordLine = line.number;
        // Field codes are compared at the very start of the line, without trimming, so an indented
        // code is not recognised.
        const std::string code = text.substr(0, 2);
        const std::vector<std::string> words = splitWords(text);
        if (inMatrix && !words.empty() && !words[0].empty() &&
            std::isdigit(static_cast<unsigned char>(words[0][0]))) {
            // "01  1 2 3 4  S": a position, four numbers, perhaps a consensus letter.
            if (words.size() < 5 || words.size() > 6)
                fail(source, line.number,
                     "expected a position and 4 numbers, found " + std::to_string(words.size()) +
                         " fields");
            Column row{};
            for (int k = 0; k < 4; ++k)
                row[order[std::size_t(k)]] =
                    numberOrFail(words[std::size_t(k) + 1], source, line.number);
            values.push_back(row);
            // Skips the reset below, so the matrix stays open for the next row. Blank lines leave
            // the loop body even earlier and do not end the matrix either.
            continue;
        }
        inMatrix = false;
        if (code == "//") {
            finish();
        } else if (code == "AC") {
            accession = trimmed(text.substr(2));
        } else if (code == "ID") {
            motif.id = trimmed(text.substr(2));
        } else if (code == "NA") {
            motif.name = trimmed(text.substr(2));
        } else if (code == "P0" || code == "PO") {
            if (!parseBaseOrder(splitWords(text.substr(2)), order))
                fail(source, line.number, "matrix header must name A, C, G and T");
            inMatrix = true;
            hasMatrix = true;
            matrixLine = line.number;
        }
    }
    // Takes in a last record that has no "//" after it. When there was one, hasMatrix is already
    // false and this adds nothing.
    finish();
    return set;
}

// ---- One row A C G T per position after "ALPHABET= ACGT" (MacIsaac's .pwm files) ----

MotifSet readAlphabetRows(const std::vector<Line>& lines, const std::string& source) {
    MotifSet set;
    Motif motif;
    motif.id = fileStem(source);
    motif.source = source;
    std::array<int, 4> order = {0, 1, 2, 3};
    std::vector<Column> values;
    // 0 also means that the ALPHABET line has not been met yet; real line numbers start at 1.
    int matrixLine = 0;
    for (const Line& line : lines) {
        const std::string text = trimmed(line.text);
        if (text.empty()) continue;
        if (matrixLine == 0) {
            matrixLine = line.number; // the ALPHABET line
            // Without an '=', find gives npos and adding 1 wraps to 0, so the whole line is taken
            // as the alphabet and fails the check below with a clear message.
            std::string letters = text.substr(text.find('=') + 1);
            if (!parseBaseOrder(splitWords(letters), order))
                fail(source, line.number,
                     "alphabet '" + shown(trimmed(letters)) + "' is not DNA (ACGT)");
            continue;
        }
        // After the ALPHABET line every line that is not blank must be a row of four numbers;
        // there is one matrix to a file and nothing else may follow it.
        const std::vector<std::string> words = splitWords(text);
        if (words.size() != 4)
            fail(source, line.number, "expected 4 numbers, found " + std::to_string(words.size()));
        Column row{};
        for (int k = 0; k < 4; ++k)
            row[order[std::size_t(k)]] = numberOrFail(words[std::size_t(k)], source, line.number);
        values.push_back(row);
    }
    motif.line = matrixLine;
    fillColumns(motif, values, source, matrixLine);
    set.motifs.push_back(motif);
    return set;
}

std::string readWholeFile(const std::string& path) {
    // The error code form does not throw, so a path that does not exist passes on to fopen, whose
    // errno gives the message. The folder test comes first because fopen can open a folder for
    // reading on Linux and fail only at the first read.
    std::error_code status;
    if (std::filesystem::is_directory(path, status))
        throw MotifError(path + ": cannot read: it is a folder");
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) throw MotifError(path + ": cannot read: " + std::strerror(errno));
    // A device such as /dev/zero never ends, and the largest motif collections take a few
    // megabytes: a file named by mistake must cost neither memory nor time.
    struct stat info;
    // Asks about the file already open rather than the path, so the answer is for the very file
    // that will be read.
    if (::fstat(::fileno(file), &info) == 0 && (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode))) {
        std::fclose(file);
        throw MotifError(path + ": cannot read: it is a device, not a file");
    }
    constexpr std::size_t largestMotifFile = std::size_t(100) << 20;
    std::string text;
    char buffer[65536];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        text.append(buffer, got);
        // Checked after each piece, so at most one buffer beyond the limit is ever held. The file
        // is closed by hand before every throw, as nothing else would close it.
        if (text.size() > largestMotifFile) {
            std::fclose(file);
            throw MotifError(path + ": larger than 100 MB; not a motif file");
        }
    }
    // fread returns 0 at the end of the file and on an error alike; only ferror tells them apart,
    // and it must be asked before fclose ends the stream.
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) throw MotifError(path + ": cannot read");
    return text;
}

std::string fixed6(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", value);
    return text;
}

} // namespace

MotifFormat detectMotifFormat(const std::string& text, int& line) {
    const std::vector<Line> lines = splitLines(text);
    const Line* first = nullptr;
    for (const Line& candidate : lines)
        if (!isBlank(candidate.text)) {
            first = &candidate;
            break;
        }
    // The first line that is not blank is reported unless a marker further down decides the
    // format; text with no such line reports 1.
    line = first != nullptr ? first->number : 1;
    if (first == nullptr) return MotifFormat::unknown;
    // Looks through all lines before judging the first one, since a MEME file may begin with
    // comments or program output. This test therefore wins over the others.
    for (const Line& candidate : lines) {
        const std::string text = trimmed(candidate.text);
        if (startsWith(text, "MEME version") || startsWith(text, "letter-probability matrix")) {
            line = candidate.number;
            return MotifFormat::meme;
        }
    }
    const std::string head = trimmed(first->text);
    // head comes from a line that is not blank, so it has a first character here and in the checks
    // below.
    if (head[0] == '>') return MotifFormat::jaspar;
    // The TRANSFAC matrix header may stand far below the first line. A blank must follow the two
    // letters, so a longer word beginning with them does not count.
    for (const Line& candidate : lines) {
        const std::string code = candidate.text.substr(0, 2);
        if ((code == "P0" || code == "PO") && candidate.text.size() > 2 &&
            std::isspace(static_cast<unsigned char>(candidate.text[2]))) {
            line = candidate.number;
            return MotifFormat::transfac;
        }
    }
    if (startsWith(head, "ALPHABET")) return MotifFormat::alphabetRows;
    // A headerless JASPAR matrix: rows of numbers, perhaps after a base and in brackets.
    std::string rest = head;
    if (letterIndex(rest[0]) >= 0 &&
        (rest.size() == 1 || !std::isalnum(static_cast<unsigned char>(rest[1]))))
        rest = trimmed(rest.substr(1));
    if (!rest.empty() && (rest[0] == ':' || rest[0] == '|')) rest = trimmed(rest.substr(1));
    if (!rest.empty() && rest[0] == '[') {
        rest = rest.substr(1);
        if (!rest.empty() && rest.back() == ']') rest.pop_back();
    }
    // Only the first row is judged here; readJaspar checks the others. A lone base letter leaves
    // no words, which allNumbers refuses, so the format is then unknown.
    if (allNumbers(splitWords(rest))) return MotifFormat::jaspar;
    return MotifFormat::unknown;
}

MotifSet readMotifText(const std::string& text, const std::string& source) {
    // Blank text gets its own message here instead of the one for an unknown format.
    if (isBlank(text)) fail(source, 1, "the file is empty");
    int line = 1;
    const MotifFormat format = detectMotifFormat(text, line);
    const std::vector<Line> lines = splitLines(text);
    MotifSet set;
    switch (format) {
    case MotifFormat::meme:
        set = readMeme(lines, source);
        break;
    case MotifFormat::jaspar:
        set = readJaspar(lines, source);
        break;
    case MotifFormat::transfac:
        set = readTransfac(lines, source);
        break;
    case MotifFormat::alphabetRows:
        set = readAlphabetRows(lines, source);
        break;
    case MotifFormat::unknown:
        fail(source, line,
             "not a motif file this program reads (MEME, JASPAR, TRANSFAC, or ALPHABET= "
             "rows)");
    }
    // Reached, for example, by a file with a MEME version line but no MOTIF; the error names the
    // line that decided the format.
    if (set.motifs.empty()) fail(source, line, "no motif in the file");
    return set;
}

MotifSet readMotifFile(const std::string& path) { return readMotifText(readWholeFile(path), path); }

std::string memeFileText(const MotifSet& set, const std::vector<std::string>& header) {
    std::string out;
    // Header lines stand above the version line, where readMeme skips everything. An empty one
    // becomes a bare "#".
    for (const std::string& line : header)
        out += line.empty() ? "#\n" : "# " + line + "\n";
    if (!header.empty()) out += "\n";
    out += "MEME version 4\n\nALPHABET= ACGT\n\nstrands: + -\n\nBackground letter frequencies\n";
    const char* letters = "ACGT";
    for (int b = 0; b < 4; ++b)
        out += std::string(b ? " " : "") + letters[b] + " " + fixed6(set.background[b]);
    out += "\n";
    for (const Motif& motif : set.motifs) {
        out += "\nMOTIF " + motif.id + (motif.name.empty() ? "" : " " + motif.name) + "\n";
        out += "letter-probability matrix: alength= 4 w= " + std::to_string(motif.columns.size());
        // nsites= is left out when the number is unknown, and the reader gives 0 for a missing
        // key, so an unknown count is still unknown after reading the file back.
        if (motif.sites > 0) {
            char sites[32];
            std::snprintf(sites, sizeof sites, "%.10g", motif.sites);
            out += std::string(" nsites= ") + sites;
        }
        out += " E= 0\n";
        for (const Column& column : motif.columns) {
            for (int b = 0; b < 4; ++b)
                out += " " + fixed6(column[b]);
            out += "\n";
        }
    }
    return out;
}

void writeMemeFile(const std::string& path, const MotifSet& set) {
    const std::string text = memeFileText(set);
    // The temporary file lies in the target's own folder, so the rename stays on one file system
    // and replaces the target in one step. The process number keeps programs writing the same path
    // at once from sharing it.
    const std::string temporary = path + ".tmp" + std::to_string(getpid());
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (file == nullptr) throw MotifError(path + ": cannot write: " + std::strerror(errno));
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // Buffered data may reach the disk only at fclose, so its result counts as much as that of
    // fwrite. It is a statement of its own so that the file is closed even after a failed write.
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed || std::rename(temporary.c_str(), path.c_str()) != 0) {
        // Copied before std::remove, which can change errno itself.
        const std::string reason = std::strerror(errno);
        std::remove(temporary.c_str());
        throw MotifError(path + ": cannot write: " + reason);
    }
}
