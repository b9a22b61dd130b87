// Reading and checking the export's inputs.
#include "exportResults.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "util/baseCodes.h"

namespace {

// Splits at blanks and tabs only, and a run of them counts as one separator, so no empty word
// comes out: "A\t\tB" gives two words, not three. The parsers check word counts against this,
// which means an empty column shows up as a line with too few words.
std::vector<std::string> wordsOf(const std::string& line) {
    std::vector<std::string> words;
    std::size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t'))
            ++at;
        const std::size_t begin = at;
        while (at < line.size() && line[at] != ' ' && line[at] != '\t')
            ++at;
        // Trailing blanks leave begin at the end of the line; without this test they would add an
        // empty last word.
        if (at > begin) words.push_back(line.substr(begin, at - begin));
    }
    return words;
}

// The text's lines without their line ends (a CR before the LF included).
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        // A last line without a line end is still returned. parseResults refuses such a text
        // itself, while the other readers built on these lines accept it.
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        // Steps over the LF. A text that ends in LF stops the loop here, so it gives no extra
        // empty line, while "a\n\nb\n" does keep the empty line in the middle and line numbers
        // stay true.
        at = end + 1;
    }
    return lines;
}

// Accepts a word only if strtol consumes it to its end and the value fits an int, so callers can
// narrow the long to int without losing anything. value is written even when the result is false.
bool wholeNumber(const std::string& word, long& value) {
    if (word.empty()) return false;
    // strtol sets errno on overflow but does not clear it, so an old error would otherwise reject
    // a good number.
    errno = 0;
    char* end = nullptr;
    value = std::strtol(word.c_str(), &end, 10);
    return errno == 0 && *end == '\0' && value >= INT_MIN && value <= INT_MAX;
}

// Takes whatever strtod takes to the end of the word, "nan" and "inf" included. Callers that need
// a range or a finite value have to test for it themselves, as the profile and background readers
// do.
bool realNumber(const std::string& word, double& value) {
    if (word.empty()) return false;
    char* end = nullptr;
    value = std::strtod(word.c_str(), &end);
    return *end == '\0';
}

// A record header has three words; a gene line has at least five, so a gene whose name
// begins with '>' is still read as a gene, and a damaged header is still a header.
bool isHeader(const std::string& line) {
    const std::vector<std::string> words = wordsOf(line);
    // Five is the size of the smallest gene line: a name plus a word and a position for each of
    // two species.
    return !words.empty() && words.size() < 5 && words[0][0] == '>';
}

// Records are numbered from 0 here, as species are in the messages; lines, profile lines and gene
// lines count from 1.
std::string recordPrefix(std::size_t record) { return "record " + std::to_string(record) + ": "; }

bool fail(InputError& error, int line, const std::string& message) {
    error.line = line;
    error.message = message;
    return false;
}

// The longest instance word a record can hold.
constexpr int longestWidth = 22;
// A position counts windows of a sequence of at most gestrel's 100000 bases.
constexpr long farthestPosition = 100000;

// Input shown in a message: at most 100 bytes of it.
std::string shown(const std::string& text) {
    return text.size() <= 100 ? text : text.substr(0, 100) + "...";
}

} // namespace

// Reads in one pass with a single cursor, at: header, consensus, one profile line per motif
// position, then gene lines up to the next header. A record is appended only after its checks
// pass, so on failure results holds the records before the bad one. An empty text succeeds with no
// records.
bool parseResults(const std::string& text, ResultsFile& results, InputError& error) {
    results = ResultsFile();
    const std::vector<std::string> lines = linesOf(text);
    // gestrel ends every line; a file whose last line has no end was cut short (a copy
    // or a run that stopped), and its last record may lack lines that cannot be told.
    if (!text.empty() && text.back() != '\n')
        return fail(error, int(lines.size()),
                    "the file ends inside line " + std::to_string(lines.size()) +
                        " (no line break after it): it is cut short");
    std::size_t at = 0;
    // Blank lines carry nothing; skipping them keeps hand-trimmed files readable.
    auto skipBlank = [&]() {
        while (at < lines.size() && wordsOf(lines[at]).empty())
            ++at;
    };
    // One-based, for messages. When the cursor has run off the end this is one past the last line.
    auto lineNumber = [&]() { return int(at) + 1; };

    skipBlank();
    // At the top of each round the cursor stands on a line with at least one word, because blanks
    // were skipped before the loop and after each gene line. That is what makes header[0] valid
    // below.
    while (at < lines.size()) {
        const std::size_t r = results.records.size();
        const std::string where = recordPrefix(r);
        ResultRecord record;
        record.line = lineNumber();

        const std::vector<std::string> header = wordsOf(lines[at]);
        const std::string& label = header[0];
        // The prefix is six characters long, so asking for more than six demands at least one
        // digit: ">motif12" passes and ">motif" does not.
        bool labelled = label.size() > 6 && label.compare(0, 6, ">motif") == 0;
        for (std::size_t i = 6; labelled && i < label.size(); ++i)
            labelled = label[i] >= '0' && label[i] <= '9';
        if (!labelled || header.size() != 3 || label.size() > 20)
            return fail(error, lineNumber(),
                        where + "expected a header line \">motifN<TAB>score<TAB>width\"");
        record.label = label.substr(1);
        for (const ResultRecord& earlier : results.records)
            if (earlier.label == record.label)
                return fail(error, lineNumber(),
                            where + "the label >" + record.label +
                                " is already used by an earlier record");
        // The score is kept as written next to its parsed value, so the original spelling is not
        // lost to conversion.
        record.scoreText = header[1];
        if (!realNumber(header[1], record.score))
            return fail(error, lineNumber(),
                        where + "the score \"" + shown(header[1]) + "\" is not a number");
        long width = 0;
        // The range is tested on the long before it is narrowed. The width then sizes the vectors
        // below, so a zero or huge value must not get past this point.
        if (!wholeNumber(header[2], width) || width < 1 || width > longestWidth)
            return fail(error, lineNumber(),
                        where + "the width \"" + shown(header[2]) +
                            "\" is not a whole number from 1 to " + std::to_string(longestWidth));
        record.width = int(width);
        const int w = record.width;
        ++at;

        skipBlank();
        if (at >= lines.size())
            return fail(error, lineNumber(), where + "the file ends before the consensus line");
        record.consensus = wordsOf(lines[at]);
        // Zero means that no record has set the number of species yet. The first record's
        // consensus line decides it, and later records must agree.
        int c = results.speciesCount;
        if (c == 0) {
            c = int(record.consensus.size());
            if (c < 2 || c > 4)
                return fail(error, lineNumber(),
                            where +
                                "the consensus line must hold one word for each of 2 to 4 "
                                "species, it holds " +
                                std::to_string(record.consensus.size()));
        } else if (int(record.consensus.size()) != c) {
            return fail(error, lineNumber(),
                        where + "the consensus line holds " +
                            std::to_string(record.consensus.size()) +
                            " words, the first record has " + std::to_string(c) + " species");
        }
        // Only lengths are compared; the letters of the consensus are not examined.
        for (int s = 0; s < c; ++s)
            if (int(record.consensus[s].size()) != w)
                return fail(error, lineNumber(),
                            where + "the consensus of species " + std::to_string(s) + " has " +
                                std::to_string(record.consensus[s].size()) +
                                " letters, the width is " + std::to_string(w));
        ++at;

        std::vector<int> profileLines(w);
        // One flat array ordered by position, then species, then base: the value for position j,
        // species s, base b sits at (j * c + s) * 4 + b. With three species, position 2, species 1
        // and base 2 (G) land at (2 * 3 + 1) * 4 + 2 = 30.
        record.profile.resize(std::size_t(w) * c * 4);
        for (int j = 0; j < w; ++j) {
            skipBlank();
            // Stopping at a header keeps a record with too few profile lines from consuming the
            // next record. A full profile line has at least eight words, so it cannot be mistaken
            // for one.
            if (at >= lines.size() || isHeader(lines[at]))
                return fail(error, lineNumber(),
                            where + "expected " + std::to_string(w) + " profile lines, found " +
                                std::to_string(j));
            const std::vector<std::string> values = wordsOf(lines[at]);
            if (int(values.size()) != 4 * c)
                return fail(error, lineNumber(),
                            where + "profile line " + std::to_string(j + 1) + " holds " +
                                std::to_string(values.size()) + " numbers, expected " +
                                std::to_string(4 * c) + " (A C G T for each species)");
            for (int v = 0; v < 4 * c; ++v) {
                double value = 0.0;
                // The range test is written as a negation so that NaN, for which both comparisons
                // are false, is refused as well.
                if (!realNumber(values[v], value) || !(value >= 0.0 && value <= 1.0))
                    return fail(error, lineNumber(),
                                where + "profile line " + std::to_string(j + 1) + ": \"" +
                                    shown(values[v]) + "\" is not a probability");
                // v runs over species and bases together, v = s * 4 + b, so this is the same index
                // as (j * c + s) * 4 + b.
                record.profile[std::size_t(j) * c * 4 + v] = value;
            }
            // Blank lines may stand between profile lines, so the line number cannot be computed
            // from j later; it is kept for the comparison with the words.
            profileLines[j] = lineNumber();
            ++at;
        }

        skipBlank();
        while (at < lines.size() && !isHeader(lines[at])) {
            const std::vector<std::string> words = wordsOf(lines[at]);
            if (int(words.size()) != 1 + 2 * c)
                return fail(error, lineNumber(),
                            where +
                                "a gene line must hold a name and a word and a position for "
                                "each of " +
                                std::to_string(c) + " species (" + std::to_string(1 + 2 * c) +
                                " words), it holds " + std::to_string(words.size()));
            ResultGene gene;
            gene.name = words[0];
            gene.line = lineNumber();
            const std::string geneWhere = where + "gene " + shown(gene.name) + ", species ";
            for (int s = 0; s < c; ++s) {
                const std::string& word = words[1 + 2 * s];
                const std::string& position = words[2 + 2 * s];
                // Stays 0 for a species marked na. Real positions are nonzero, so a stored 0
                // cannot be confused with a site.
                long value = 0;
                // Tested before the length, since "na" stands for a missing word and need not
                // match the width.
                if (word == "na") {
                    if (position != "na")
                        return fail(error, lineNumber(),
                                    geneWhere + std::to_string(s) +
                                        ": a leaf without a word (na) must have the position na");
                } else if (int(word.size()) != w) {
                    return fail(error, lineNumber(),
                                geneWhere + std::to_string(s) + ": the word " + shown(word) +
                                    " has " + std::to_string(word.size()) +
                                    " letters, the width is " + std::to_string(w));
                } else if (!wholeNumber(position, value) || value == 0) {
                    return fail(error, lineNumber(),
                                geneWhere + std::to_string(s) + ": the position \"" +
                                    shown(position) + "\" is not a nonzero whole number");
                } else if (value > farthestPosition || value < -farthestPosition) {
                    return fail(error, lineNumber(),
                                geneWhere + std::to_string(s) + ": the position " +
                                    shown(position) +
                                    " lies beyond gestrel's sequences of at most 100000 bases");
                }
                // Words and positions grow together, one entry per species, so both can be indexed
                // by s; na species get an entry too.
                gene.words.push_back(word);
                gene.positions.push_back(int(value));
            }
            record.genes.push_back(gene);
            ++at;
            skipBlank();
        }

        // Each later record must list the same genes in the same order as the first, so gene index
        // g means the same gene throughout the results. The counts are compared first, which keeps
        // the loop over names within both vectors.
        if (r > 0) {
            const ResultRecord& first = results.records[0];
            if (record.genes.size() != first.genes.size())
                return fail(error, record.line,
                            where + "the record has " + std::to_string(record.genes.size()) +
                                " gene lines, the first record has " +
                                std::to_string(first.genes.size()));
            for (std::size_t g = 0; g < record.genes.size(); ++g)
                if (record.genes[g].name != first.genes[g].name)
                    return fail(error, record.genes[g].line,
                                where + "gene line " + std::to_string(g + 1) + " names " +
                                    shown(record.genes[g].name) + ", the first record names " +
                                    shown(first.genes[g].name));
        }
        // Set only once the record's lines have been read and its genes agree; from here on later
        // records are held to this count.
        results.speciesCount = c;

        // The printed profile is (0.5 + count) / (2 + letters counted) of the words,
        // rounded to three decimals; a record whose numbers disagree with its words
        // has been damaged or edited.
        for (int s = 0; s < c; ++s) {
            const InstanceCounts counted = countInstances(record, s);
            for (int j = 0; j < w; ++j)
                for (int b = 0; b < 4; ++b) {
                    // If 10 words have a letter at this position and 7 of them are A, this is 7.5
                    // / 12 = 0.625 for A. With no letters at all each base gets 0.5 / 2 = 0.25.
                    const double expected =
                        (0.5 + counted.counts[j][b]) / (2.0 + counted.letters[j]);
                    const double printed = record.profile[(std::size_t(j) * c + s) * 4 + b];
                    // Half a unit of the third decimal is the most that rounding can shift a
                    // value: 3 of 10 gives 3.5 / 12 = 0.29167, printed as 0.292, which is off by
                    // 0.00033. The 1e-9 absorbs binary floating-point error when a value lies
                    // right on the half.
                    if (std::fabs(printed - expected) > 0.0005 + 1e-9) {
                        // Both numbers lie between 0 and 1 by now, so the formatted text stays far
                        // below 64 bytes.
                        char values[64];
                        std::snprintf(values, sizeof values, "%.3f, the words give %.3f", printed,
                                      expected);
                        // A record cut short shows first as a profile its words do not give.
                        return fail(error, profileLines[j],
                                    where + "species " + std::to_string(s) + ", base " + "ACGT"[b] +
                                        " of profile line " + std::to_string(j + 1) + " is " +
                                        values + " (a gene line missing or changed?)");
                    }
                }
        }
        results.records.push_back(record);
    }
    return true;
}

// Tallies, for species s, the bases at each position over the genes that have a word. Words other
// than na must be record.width letters long and s must be a valid species index; parseResults has
// checked the lengths before it calls this.
InstanceCounts countInstances(const ResultRecord& record, int s) {
    InstanceCounts counted;
    counted.width = record.width;
    counted.counts.assign(record.width, {0, 0, 0, 0});
    counted.letters.assign(record.width, 0);
    // A position where no letter is counted keeps these equal frequencies, which also avoids a
    // division by zero below.
    counted.freq.assign(record.width, {0.25, 0.25, 0.25, 0.25});
    for (const ResultGene& gene : record.genes) {
        const std::string& word = gene.words[s];
        if (word == "na") continue;
        ++counted.sites;
        for (int j = 0; j < record.width; ++j) {
            const int b = encode(word[j]);
            // Code 4 has no column among the four bases. Such a letter adds to neither count, so
            // letters[j] can be smaller than sites and is the right divisor for that position.
            if (b == 4) continue;
            ++counted.counts[j][b];
            ++counted.letters[j];
        }
    }
    // These are plain proportions without the added 0.5 and 2 of the printed profile: 7 A out of
    // 10 letters give 0.7 here, against 0.625 in the profile. The two should not be swapped for
    // one another.
    for (int j = 0; j < record.width; ++j)
        if (counted.letters[j] > 0)
            for (int b = 0; b < 4; ++b)
                counted.freq[j][b] = double(counted.counts[j][b]) / counted.letters[j];
    return counted;
}

// Takes the first four numbers of a parameter file and scales them to sum to 1. A positive
// speciesCount also demands the exact size of that tree's file; with 0 only the first four numbers
// are required and the rest is ignored. On failure background may already be partly overwritten.
bool parseRootBackground(const std::string& text, int speciesCount,
                         std::array<double, 4>& background, InputError& error) {
    // A binary tree with speciesCount leaves has this many nodes: 3 species give 5.
    const int n = 2 * speciesCount - 1;
    // For 3 species this is 4 * 5 + 32 * 4 = 148 numbers. Without a species count n would be
    // negative, so the formula is used only for a positive one.
    const std::size_t needed = speciesCount > 0 ? std::size_t(4 * n + 32 * (n - 1)) : 4;
    std::vector<std::string> words;
    for (const std::string& line : linesOf(text))
        for (const std::string& word : wordsOf(line))
            words.push_back(word);
    if (speciesCount > 0 && words.size() != needed) {
        // The file of another tree is the likely mistake: say which.
        std::string other;
        // The sizes for 2, 3 and 4 species are 76, 148 and 220, all different, so at most one of
        // them can match.
        for (int c = 2; c <= 4; ++c) {
            const int nodes = 2 * c - 1;
            if (words.size() == std::size_t(4 * nodes + 32 * (nodes - 1)))
                other = ", the parameter file of " + std::to_string(c) + " species";
        }
        return fail(error, 0,
                    "holds " + std::to_string(words.size()) + " numbers" + other +
                        "; the results have " + std::to_string(speciesCount) +
                        " species, whose tree needs " + std::to_string(needed));
    }
    // Matters only when no species count was given; otherwise the size has already been matched
    // exactly.
    if (words.size() < needed)
        return fail(error, 0,
                    "holds " + std::to_string(words.size()) + " numbers, fewer than the " +
                        std::to_string(needed) + " of a background");
    // All the needed numbers are checked although just four are kept, so a damaged value further
    // down is still reported.
    for (std::size_t i = 0; i < needed; ++i) {
        double value = 0.0;
        if (!realNumber(words[i], value) || !std::isfinite(value))
            return fail(error, 0,
                        "value " + std::to_string(i + 1) + " \"" + shown(words[i]) +
                            "\" is not a number");
        if (i < 4) background[i] = value;
    }
    double sum = 0.0;
    for (int b = 0; b < 4; ++b) {
        // With each of the four above 0 the sum is too, so the division below has a nonzero
        // divisor.
        if (!(background[b] > 0.0))
            return fail(error, 0,
                        "the root's background frequencies (its first four numbers) "
                        "must all be above 0");
        sum += background[b];
    }
    // Numbers such as 2, 3, 3, 2 become 0.2, 0.3, 0.3, 0.2; frequencies that were rounded when
    // written are brought back to a sum of 1.
    for (int b = 0; b < 4; ++b)
        background[b] /= sum;
    return true;
}

// Reads word by word until the "$$$" terminator: a name, then one word per species as its
// sequence. A sequence must therefore stand unbroken, since a blank or line break inside it would
// make the rest count as the next species. Text after the terminator is not read. On failure genes
// holds the genes completed so far.
bool parseSequences(const std::string& text, int speciesCount, std::vector<SequenceGene>& genes,
                    InputError& error) {
    genes.clear();
    std::size_t at = 0;
    int line = 1;
    // The next word and the line it starts on; false at the end of the text.
    auto nextWord = [&](std::string& word, int& wordLine) {
        // The cast is needed because isspace is undefined for negative values, which a plain char
        // above 127 can be.
        while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) {
            // The only place where lines are counted. It suffices because words contain no line
            // breaks and the skipping of descriptions stops in front of one.
            if (text[at] == '\n') ++line;
            ++at;
        }
        if (at >= text.size()) return false;
        const std::size_t begin = at;
        while (at < text.size() && !std::isspace(static_cast<unsigned char>(text[at])))
            ++at;
        word = text.substr(begin, at - begin);
        wordLine = line;
        return true;
    };
    std::string word;
    int wordLine = 0;
    while (true) {
        if (!nextWord(word, wordLine))
            return fail(error, line, "the file ends before its \"$$$\" terminator");
        if (word == "$$$") return true;
        SequenceGene gene;
        gene.name = word.substr(1);
        // Whatever follows the name on its line is a description.
        while (at < text.size() && text[at] != '\n')
            ++at;
        for (int s = 0; s < speciesCount; ++s) {
            if (!nextWord(word, wordLine))
                return fail(error, line,
                            "the file ends inside gene " + shown(gene.name) + " (species " +
                                std::to_string(s) + " has no sequence)");
            gene.sequences.push_back(word);
        }
        genes.push_back(gene);
    }
}

// Turns a signed position into a zero-based start on the forward strand; false means that the
// window does not fit. With length 100 and width 10 there are 91 windows: 1 gives start 0 and 91
// gives 90, while -1 gives 90 and -91 gives 0, since negative positions count from the far end.
bool decodePosition(int position, int width, int sequenceLength, SiteCoordinates& site) {
    site = SiteCoordinates();
    if (position == 0) return false;
    site.reverse = position < 0;
    // In 64 bits, so that no position or length an int holds can overflow here, and a
    // start that would not fit an int with the width added is refused.
    const long long p = position;
    // A negative length stands for an unknown one. A forward start can still be given, but a
    // reverse one depends on the length, so it returns true with known false and start 0; callers
    // must look at known before using start.
    if (sequenceLength < 0) {
        site.known = !site.reverse;
        if (site.known && p - 1 > (long long)INT_MAX - width) return false;
        site.start = site.known ? int(p - 1) : 0;
        return true;
    }
    // Zero or negative when the sequence is shorter than the width, and then the next test refuses
    // every position.
    const long long windows = (long long)sequenceLength - width + 1;
    if (p > windows || p < -windows) return false;
    site.known = true;
    site.start = int(site.reverse ? p + windows : p - 1);
    return true;
}

std::string reverseComplementOf(const std::string& word) {
    // Reversal alone turns "AACG" into "GCAA"; the loop then replaces each letter on its own, so
    // the word reads as on the opposite strand.
    std::string reverse(word.rbegin(), word.rend());
    for (char& letter : reverse)
        letter = complementary(letter);
    return reverse;
}

// Cuts each reported word out of the sequences again and compares it with the results. The genes
// must have been read with the same species count as results, because sequences[s] is indexed
// without a test of its own. It stops at the first mismatch.
bool matchSequences(const ResultsFile& results, const std::vector<SequenceGene>& genes,
                    InputError& error) {
    for (std::size_t r = 0; r < results.records.size(); ++r) {
        const ResultRecord& record = results.records[r];
        const std::string where = recordPrefix(r);
        // One message per mismatch, naming the gene and species that do not fit: the
        // usual cause is the sequence file of another run, or one edited since.
        const std::string notThisRun = "; is it the sequence file of this run?";
        // Must come before the loop, which uses g on both vectors.
        if (record.genes.size() != genes.size())
            return fail(error, record.line,
                        where + "the results have " + std::to_string(record.genes.size()) +
                            " genes, the sequence file " + std::to_string(genes.size()) +
                            notThisRun);
        for (std::size_t g = 0; g < genes.size(); ++g) {
            const ResultGene& gene = record.genes[g];
            if (gene.name != genes[g].name)
                return fail(error, gene.line,
                            where + "gene " + std::to_string(g + 1) + " is " + shown(gene.name) +
                                " in the results, " + shown(genes[g].name) +
                                " in the sequence file (does it hold " +
                                std::to_string(results.speciesCount) +
                                " sequences per gene, in the same order?)");
            for (int s = 0; s < results.speciesCount; ++s) {
                if (gene.words[s] == "na") continue;
                const std::string& sequence = genes[g].sequences[s];
                const std::string here = where + "gene " + shown(gene.name) + ", species " +
                                         std::to_string(s) + ": position " +
                                         std::to_string(gene.positions[s]);
                SiteCoordinates site;
                // The true length is passed, so on success the start is known and the whole window
                // lies inside the sequence; the substr below relies on that.
                if (!decodePosition(gene.positions[s], record.width, int(sequence.size()), site))
                    return fail(error, gene.line,
                                here + " lies outside its sequence of " +
                                    std::to_string(sequence.size()) +
                                    " letters in the sequence file" + notThisRun);
                std::string window = sequence.substr(site.start, record.width);
                // Words of reverse sites are written as read on the opposite strand, so the
                // forward window has to be turned before the comparison.
                if (site.reverse) window = reverseComplementOf(window);
                if (window != gene.words[s])
                    return fail(error, gene.line,
                                here + " reads " + window + " in the sequence file, not " +
                                    gene.words[s] + notThisRun);
            }
        }
    }
    return true;
}

namespace {

// gestrel's numeric rows: an optional sign, digits, and a value an int holds.
bool controlNumber(const std::string& word, long& value) { return wholeNumber(word, value); }

} // namespace

// Takes the first ten words, separated by white space of any kind, and ignores what follows. Rows
// 0 to 2 stay text; rows 3 to 9 must be whole numbers and are stored in numbers under the same
// index as in rows. A value with a blank inside would shift the rows after it.
bool parseControl(const std::string& text, ControlFile& control, InputError& error) {
    control = ControlFile();
    // A UTF-8 byte-order mark is no part of row 1.
    std::string body = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? text.substr(3) : text;
    std::size_t at = 0;
    while (control.rows.size() < 10) {
        while (at < body.size() && std::isspace(static_cast<unsigned char>(body[at])))
            ++at;
        if (at >= body.size())
            return fail(error, 0,
                        "holds " + std::to_string(control.rows.size()) +
                            " values, a control file ten");
        const std::size_t begin = at;
        while (at < body.size() && !std::isspace(static_cast<unsigned char>(body[at])))
            ++at;
        control.rows.push_back(body.substr(begin, at - begin));
    }
    // The index counts from 0 and the message from 1, so index 3 is reported as row 4.
    for (int row = 3; row < 10; ++row) {
        long value = 0;
        if (!controlNumber(control.rows[row], value))
            return fail(error, 0,
                        "row " + std::to_string(row + 1) + " \"" + shown(control.rows[row]) +
                            "\" is not a whole number");
        control.numbers[row] = value;
    }
    return true;
}

// Builds the name from a control file that parseControl has accepted. Rows "run/seqs.fa" and
// "tree.txt" with numbers[7] = 12 and numbers[8] = 5 give
// "run/seqs_12_5_tree_4096_1_MotifFound.txt" when final is set, and the same with "Temp.txt" at
// the end otherwise.
std::string resultsFileName(const ControlFile& control, bool final) {
    const std::string& sequences = control.rows[1];
    const std::string& parameters = control.rows[2];
    // The stem is cut at the last '.' only when it stands after the last '/'.
    const std::size_t dot = sequences.rfind('.');
    const std::size_t slash = sequences.rfind('/');
    // "run.1/seqs" keeps its full text because its dot belongs to the directory, whereas
    // "run.1/seqs.fa" becomes "run.1/seqs".
    const std::string stem = dot != std::string::npos && (slash == std::string::npos || dot > slash)
                                 ? sequences.substr(0, dot)
                                 : sequences;
    // Drops the last four characters whatever they are, without looking for a dot; a name of four
    // characters or fewer leaves this part empty.
    const std::string parameterPart =
        parameters.size() > 4 ? parameters.substr(0, parameters.size() - 4) : std::string();
    return stem + "_" + std::to_string(control.numbers[7]) + "_" +
           std::to_string(control.numbers[8]) + "_" + parameterPart + "_4096_1_" +
           (final ? "MotifFound.txt" : "Temp.txt");
}

// Reads a table with a gene name and one name per species on each line, plus an optional
// "#species" line with the names of the species. An empty text or one with only comments succeeds
// and leaves the table empty.
bool parseNames(const std::string& text, NamesTable& names, InputError& error) {
    names = NamesTable();
    const std::vector<std::string> lines = linesOf(text);
    std::size_t columns = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const int line = int(i) + 1;
        const std::string& current = lines[i];
        // Has to come before the general test for '#', which would drop this line as a comment. If
        // there are several such lines, the last one counts.
        if (current.compare(0, 9, "#species\t") == 0) {
            names.species = wordsOf(current.substr(9));
            continue;
        }
        if (!current.empty() && current[0] == '#') continue;
        std::vector<std::string> words = wordsOf(current);
        if (words.empty()) continue;
        // The first line of names fixes the number of columns for the rest. It goes through the
        // check below as well, where 3 to 5 columns mean a gene and 2 to 4 species.
        if (columns == 0) columns = words.size();
        if (words.size() != columns || columns < 3 || columns > 5)
            return fail(error, line,
                        "holds " + std::to_string(words.size()) +
                            " names, expected a gene name and one name per species (" +
                            std::to_string(columns) + " in the first line)");
        // Copied out first, because erasing the front word and moving the vector into the map
        // would destroy it, and the message for a duplicate still needs it.
        const std::string gene = words[0];
        words.erase(words.begin());
        if (!names.byGene.emplace(gene, std::move(words)).second)
            return fail(error, line, "the gene " + shown(gene) + " is listed twice");
    }
    // Checked after the loop because the species line may stand anywhere in the file. One column
    // is the gene name, hence columns - 1; if either part is absent there is nothing to compare.
    if (!names.species.empty() && columns > 0 && names.species.size() != columns - 1)
        return fail(error, 0,
                    "names " + std::to_string(names.species.size()) + " species but lists " +
                        std::to_string(columns - 1) + " names per gene");
    return true;
}
