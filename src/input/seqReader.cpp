#include "input/input.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <new>
#include <stdexcept>

namespace {

constexpr int longestHeader = 20;                 // whole header token, marker included
constexpr int longestSequence = maxSeqLength - 1; // the slot keeps room for the NUL
constexpr std::size_t longestHeaderKept = 100;    // and one more, to show that it goes on

// Every token up to "$$$" is required: a file that ends earlier cannot be used. A
// header is kept to 101 characters, enough to show the first 100 in its message; a
// sequence to one more than the longest allowed, so that reading stops there.
void readRequiredToken(std::FILE* stream, std::string& tokenBuffer, std::size_t limit,
                       bool& tooLong) {
    if (readBoundedToken(stream, tokenBuffer, limit, tooLong)) return;
    if (std::ferror(stream))
        failOnFile("the sequence file", std::strerror(errno),
                   "The sequence file ends before its \"$$$\" terminator\n");
    failWith("The sequence file ends before its \"$$$\" terminator\n");
}

// The part both readers share. With `counts` given, every stored sequence is added
// into those four base counts.
void readGenes(std::FILE* seqFile, std::string& tokenBuffer, SequenceStore& sequences,
               std::vector<char>& geneNames, int& geneCount, int maxGenes, int speciesCount,
               double* counts) {
    if (sequences.speciesCount == 0) sequences.speciesCount = speciesCount;
    sequences.text.clear();
    sequences.start.clear();
    sequences.length.clear();

    // A mark left by an editor at the very start is no part of the first header.
    skipByteOrderMark(seqFile);
    geneCount = 0;
    bool tooLong = false;
    bool unmarkedHeaderSeen = false;
    readRequiredToken(seqFile, tokenBuffer, longestHeaderKept, tooLong);
    while (tokenBuffer != "$$$") {
        // A token cut short by a NUL byte is judged by what comes before the NUL; the
        // rest of its line is skipped below like any description.
        if (tokenBuffer.size() > std::size_t(longestHeader))
            failWith("We require the name of the genes contains less than 20 letters %s\n",
                     echoOfInput(tokenBuffer).c_str());
        // The first character is the header marker, whatever it is. A token that a NUL
        // byte cut to nothing leaves no name either.
        if (tokenBuffer.size() <= 1) failWith("The name of gene %d is empty\n", geneCount);
        if (geneCount >= maxGenes)
            failWith("We can only calculate for less than %d genes\n", maxGenes);
        if (tokenBuffer[0] != '>' && !unmarkedHeaderSeen) {
            unmarkedHeaderSeen = true;
            warnThat("the header of gene %d, %s, does not start with '>'; its first character "
                     "is dropped all the same (later ones are not reported)\n",
                     geneCount, tokenBuffer.c_str());
        }

        growOrFail(geneNames, (std::size_t(geneCount) + 1) * nameSlot, sequenceSpaceMessage);
        std::memcpy(&geneNames[std::size_t(geneCount) * nameSlot], tokenBuffer.c_str() + 1,
                    tokenBuffer.size()); // the name and its NUL
        // A description after the name, and a CR before the line feed, are skipped.
        readTheLine(seqFile);

        for (int s = 0; s < speciesCount; ++s) {
            readRequiredToken(seqFile, tokenBuffer, std::size_t(longestSequence), tooLong);
            if (tooLong)
                failWith("The %d-th gene in the %d-th species is longer than the maxSeqLength\n",
                         geneCount, s);
            try {
                sequences.append(tokenBuffer.c_str(), tokenBuffer.size());
            } catch (const std::bad_alloc&) {
                failWith("%s", sequenceSpaceMessage);
            } catch (const std::length_error&) {
                failWith("%s", sequenceSpaceMessage);
            }
            if (counts != nullptr) nucleotideCount(tokenBuffer.c_str(), counts);
        }
        ++geneCount;
        readRequiredToken(seqFile, tokenBuffer, longestHeaderKept, tooLong);
    }
}

} // namespace

void readTheLine(std::FILE* stream) {
    // The stream is read by this thread alone; without a lock per character a
    // description of gigabytes is passed over in a second or two.
    int c = getc_unlocked(stream);
    while (c != EOF && c != '\n')
        c = getc_unlocked(stream);
}

void nucleotideCount(const char* sequence, double* counts) {
    for (const char* c = sequence; *c != '\0'; ++c) {
        switch (*c) {
        case 'A':
        case 'T':
            counts[0] += 1.0;
            counts[3] += 1.0;
            break;
        case 'C':
        case 'G':
            counts[1] += 1.0;
            counts[2] += 1.0;
            break;
        default:
            break;
        }
    }
}

void readTheSeqFile1(std::FILE* seqFile, std::string& tokenBuffer, SequenceStore& sequences,
                     std::vector<char>& geneNames, int& geneCount, int maxGenes, int speciesCount,
                     double* seedScores, int* seedOrder) {
    readGenes(seqFile, tokenBuffer, sequences, geneNames, geneCount, maxGenes, speciesCount,
              nullptr);
    rankHexamers(sequences, geneCount, 1, seedScores, seedOrder);
}

void readTheSeqFile2(std::FILE* seqFile, std::string& tokenBuffer, SequenceStore& sequences,
                     std::vector<char>& geneNames, int& geneCount, int maxGenes, int speciesCount,
                     double* background, int nodeCount, double* seedScores, int* seedOrder) {
    for (int b = 0; b < 4; ++b)
        background[b] = 0.0;
    readGenes(seqFile, tokenBuffer, sequences, geneNames, geneCount, maxGenes, speciesCount,
              background);

    // Without a single base this is 0/0: every value becomes NaN, no hexamer is
    // marked either, so the background is never used.
    const double total = background[0] + background[1] + background[2] + background[3];
    for (int b = 0; b < 4; ++b)
        background[b] = background[b] / total;
    for (int k = 1; k < nodeCount; ++k)
        for (int b = 0; b < 4; ++b)
            background[k * 4 + b] = background[b];

    rankHexamers(sequences, geneCount, 2, seedScores, seedOrder);
}
