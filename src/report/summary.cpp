// The final file: every record of the per-seed file read back, ranked by its printed
// score and written again best first, renumbered from 0.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "report/report.h"
#include "util/util.h"

namespace {

// Rows set aside per record in the flat profile array, so a record's place there does not depend
// on the widths before it.
constexpr int maxRecordWidth = 23;

// Returns false only when the input ends before a token starts, and then leaves the token as it
// was. A token that runs up to the end of the file still counts.
bool readToken(std::FILE* stream, std::string& token) {
    int c = std::getc(stream);
    while (c != EOF && std::isspace(c))
        c = std::getc(stream);
    if (c == EOF) return false;
    token.clear();
    while (c != EOF && !std::isspace(c)) {
        token.push_back(char(c));
        c = std::getc(stream);
    }
    if (c != EOF) std::ungetc(c, stream);
    return true;
}

// A word slot holds at most 22 characters and its NUL.
bool storeWord(const std::string& token, char* slot) {
    if (token.size() >= std::size_t(wordSlot)) return false;
    std::memcpy(slot, token.c_str(), token.size() + 1);
    return true;
}

// Ends every path of summarizeMotifFinding, closing both streams whatever went wrong before. The
// flush must precede fsync, which sees only what has left the stdio buffer. A failed fclose of the
// final file also counts as failure, while the per-seed file was only read, so its result is
// ignored.
bool closeBoth(std::FILE* perSeedFile, std::FILE* finalFile, bool ok) {
    std::fclose(perSeedFile);
    if (std::fflush(finalFile) != 0 || std::ferror(finalFile)) ok = false;
    if (ok && fsync(fileno(finalFile)) != 0) ok = false;
    if (std::fclose(finalFile) != 0) ok = false;
    return ok;
}

} // namespace

// Reads all records into flat arrays indexed by their place in the per-seed file, sorts only the
// scores and an index array, then writes through that index. Nothing goes to finalFile until every
// record has been read, so a damaged input leaves no partial ranking.
bool summarizeMotifFinding(int geneCount, const char* geneNames, std::FILE* perSeedFile,
                           std::FILE* finalFile, int recordCount, int speciesCount) {
    const int c = speciesCount;
    // A negative count is treated as no records, which gives an empty final file.
    const std::size_t records = std::size_t(recordCount > 0 ? recordCount : 0);
    const std::size_t genes = std::size_t(geneCount);
    std::vector<double> scores;
    std::vector<int> widths;
    std::vector<int> order;
    std::vector<char> consensus;
    std::vector<double> profiles;
    std::vector<char> words;
    std::vector<int> positions;
    growOrFail(scores, records, "Space problem #105\n");
    growOrFail(widths, records, "Space problem #105\n");
    growOrFail(order, records, "Space problem #105\n");
    // Starts as the identity; quickSort moves it along with the scores, so that it ends up naming
    // the record behind each sorted score.
    for (std::size_t i = 0; i < records; ++i)
        order[i] = int(i);
    growOrFail(consensus, records * c * wordSlot, "Space problem #106\n");
    growOrFail(profiles, records * maxRecordWidth * c * 4, "Space problem #106\n");
    growOrFail(words, records * genes * c * wordSlot, "Space problem #106\n");
    growOrFail(positions, records * genes * c, "Space problem #106\n");

    // The per-seed file was written by this run; anything short of that is a damaged
    // file, reported rather than ranked.
    std::string token;
    for (std::size_t i = 0; i < records; ++i) {
        // Only the prefix is checked; the old number is dropped because records are renumbered by
        // rank.
        if (!readToken(perSeedFile, token) || token.compare(0, 6, ">motif") != 0)
            return closeBoth(perSeedFile, finalFile, false);
        if (!readToken(perSeedFile, token)) return closeBoth(perSeedFile, finalFile, false);
        scores[i] = std::atof(token.c_str());
        if (!readToken(perSeedFile, token)) return closeBoth(perSeedFile, finalFile, false);
        widths[i] = std::atoi(token.c_str());
        // Must come before the profile loop, which uses the width as its bound and would otherwise
        // run past this record's share of the array.
        if (widths[i] < 0 || widths[i] > maxRecordWidth)
            return closeBoth(perSeedFile, finalFile, false);
        for (int s = 0; s < c; ++s)
            if (!readToken(perSeedFile, token) ||
                !storeWord(token, &consensus[(i * c + s) * wordSlot]))
                return closeBoth(perSeedFile, finalFile, false);
        double* profile = &profiles[i * maxRecordWidth * c * 4];
        // Values are kept in printed order: position, then species, then base. With c = 3,
        // position 2, species 1 and base 3 land at (2 * 3 + 1) * 4 + 3 = 31. The writing loop must
        // index the same way.
        for (int v = 0; v < widths[i] * c * 4; ++v) {
            if (!readToken(perSeedFile, token)) return closeBoth(perSeedFile, finalFile, false);
            profile[v] = std::atof(token.c_str());
        }
        for (std::size_t g = 0; g < genes; ++g) {
            // The gene name is read only to step over it, since the output takes names from
            // geneNames. It has to be a single token, or the fields after it would shift.
            if (!readToken(perSeedFile, token)) return closeBoth(perSeedFile, finalFile, false);
            for (int s = 0; s < c; ++s) {
                const std::size_t slot = (i * genes + g) * c + s;
                if (!readToken(perSeedFile, token) || !storeWord(token, &words[slot * wordSlot]))
                    return closeBoth(perSeedFile, finalFile, false);
                if (!readToken(perSeedFile, token)) return closeBoth(perSeedFile, finalFile, false);
                // An absent instance keeps the 0 from growOrFail; the writing loop tests the word
                // and prints na in its place.
                if (token != "na") positions[slot] = std::atoi(token.c_str());
            }
        }
    }

    // The scores themselves are reordered, but widths, consensus, profiles, words and positions
    // stay in file order.
    if (recordCount > 0) quickSort(scores.data(), order.data(), 0, recordCount - 1);

    for (std::size_t i = 0; i < records; ++i) {
        // The sort is ascending, so ranks are read from the back. Scores 3, 9, 5 sort to 3, 5, 9
        // with order 0, 2, 1, and rank 0 takes record 1. Scores are indexed by sorted place,
        // everything else by e.
        const std::size_t e = std::size_t(order[records - 1 - i]);
        const int width = widths[e];
        std::fprintf(finalFile, ">motif%d\t%e\t%d\n", int(i), scores[records - 1 - i], width);
        for (int s = 0; s < c; ++s)
            std::fprintf(finalFile, "%s\t", &consensus[(e * c + s) * wordSlot]);
        std::fprintf(finalFile, "\n");
        const double* profile = &profiles[e * maxRecordWidth * c * 4];
        for (int j = 0; j < width; ++j) {
            for (int s = 0; s < c; ++s) {
                for (int b = 0; b < 4; ++b)
                    std::fprintf(finalFile, "%4.3f ", profile[(j * c + s) * 4 + b]);
                std::fprintf(finalFile, "\t");
            }
            std::fprintf(finalFile, "\n");
        }
        for (std::size_t g = 0; g < genes; ++g) {
            std::fprintf(finalFile, "%s\t", &geneNames[g * nameSlot]);
            for (int s = 0; s < c; ++s) {
                const std::size_t slot = (e * genes + g) * c + s;
                const char* word = &words[slot * wordSlot];
                std::fprintf(finalFile, "%s\t", word);
                if (std::strcmp(word, "na") != 0)
                    std::fprintf(finalFile, "%d\t", positions[slot]);
                else
                    std::fprintf(finalFile, "%s\t", "na");
            }
            std::fprintf(finalFile, "\n");
        }
    }
    // The fprintf results above go unchecked because a write error stays set on the stream until
    // closeBoth tests it.
    return closeBoth(perSeedFile, finalFile, true);
}
