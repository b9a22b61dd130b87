// The streaming FASTA reader over zlib's gzread, which reads plain files as they are.
#include "fasta.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr std::size_t bufferSize = 1 << 18;
// The longest header line, as gestrel-prepare takes them: a file without line breaks
// must not become one name, copied into every hit.
constexpr std::size_t longestHeader = 65536;

// What a sequence line may hold: letters and gap symbols are kept, blanks skipped.
enum class CharacterKind : unsigned char { invalid, kept, skipped, newline };

struct KindTable {
    CharacterKind kind[256];
    KindTable() {
        for (auto& k : kind)
            k = CharacterKind::invalid;
        for (int c = 'A'; c <= 'Z'; ++c)
            kind[c] = kind[c - 'A' + 'a'] = CharacterKind::kept;
        for (unsigned char c : std::string("-.*"))
            kind[c] = CharacterKind::kept;
        for (unsigned char c : std::string(" \t\r\f\v"))
            kind[c] = CharacterKind::skipped;
        kind[unsigned('\n')] = CharacterKind::newline;
    }
};
const KindTable kinds;

std::string shownCharacter(unsigned char c) {
    char text[16];
    if (c >= 0x21 && c < 0x7f)
        std::snprintf(text, sizeof text, "'%c'", c);
    else
        std::snprintf(text, sizeof text, "byte 0x%02X", unsigned(c));
    return text;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

} // namespace

FastaReader::FastaReader(const std::string& path)
    : path_(path == standardInput ? "standard input" : path) {
    struct stat status;
    if (path != standardInput && stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
        throw MotifError(path + ": cannot read: it is a folder");
    errno = 0;
    // zlib closes the descriptor it is given, so standard input goes in as a copy.
    const int input = path == standardInput ? dup(STDIN_FILENO) : -1;
    gzFile file = path == standardInput ? (input < 0 ? nullptr : gzdopen(input, "rb"))
                                        : gzopen(path.c_str(), "rb");
    if (file == nullptr && input >= 0) close(input);
    if (file == nullptr)
        throw MotifError(path_ +
                         ": cannot read: " + (errno != 0 ? std::strerror(errno) : "out of memory"));
    gzbuffer(file, 1 << 17);
    file_ = file;
    buffer_.resize(bufferSize);
}

FastaReader::~FastaReader() {
    if (file_ != nullptr) gzclose(static_cast<gzFile>(file_));
}

void FastaReader::failHere(const std::string& what) const {
    throw MotifError(path_ + ":" + std::to_string(line_) + ": " + what);
}

bool FastaReader::fill() {
    if (atEnd_) return false;
    gzFile file = static_cast<gzFile>(file_);
    const int got = gzread(file, buffer_.data(), unsigned(buffer_.size()));
    if (got < 0) {
        int code = 0;
        const char* message = gzerror(file, &code);
        failHere(std::string("cannot read: ") + (code == Z_ERRNO ? std::strerror(errno) : message));
    }
    if (got == 0) {
        int code = 0;
        const char* message = gzerror(file, &code);
        // A gzip stream cut short reads as an early end, with the reason kept here.
        if (code != Z_OK && code != Z_STREAM_END)
            failHere(std::string("cannot read: ") +
                     (code == Z_ERRNO ? std::strerror(errno) : message));
        atEnd_ = true;
        return false;
    }
    position_ = 0;
    end_ = std::size_t(got);
    return true;
}

bool FastaReader::nextRecord() {
    // The rest of the current record, read and checked like any other letters.
    if (inRecord_) {
        std::string discard;
        while (readLetters(discard, bufferSize))
            discard.clear();
    }
    // An editor's UTF-8 byte-order mark at the very start is no part of the text.
    if (records_ == 0 && line_ == 1 && !markChecked_) {
        markChecked_ = true;
        if (position_ == end_) fill();
        if (end_ - position_ >= 3 && buffer_.compare(position_, 3, "\xEF\xBB\xBF") == 0)
            position_ += 3;
    }
    // Before the first header only blank lines may stand; after a record the reader
    // stops at a line starting with '>'.
    for (;;) {
        if (position_ == end_ && !fill()) {
            if (records_ == 0)
                failHere(line_ == 1 && end_ == 0 ? "empty file: no FASTA record"
                                                 : "no FASTA record (no line starts with '>')");
            if (letters_ == 0) failHere("no sequence: every record is empty");
            return false;
        }
        const char c = buffer_[position_];
        if (c == '>' && atLineStart_) break;
        if (c == '\n') {
            ++line_;
            atLineStart_ = true;
        } else if (isBlank(c)) {
            atLineStart_ = false;
        } else {
            failHere("text before the first header line (a FASTA record starts with '>')");
        }
        ++position_;
    }
    // The header: the name is its first word, the rest is a description.
    ++position_;
    headerLine_ = line_;
    name_.clear();
    bool nameDone = false;
    std::size_t headerLength = 1; // the '>'
    for (;;) {
        if (position_ == end_ && !fill()) break;
        const char c = buffer_[position_++];
        if (c == '\n') {
            ++line_;
            break;
        }
        if (++headerLength > longestHeader)
            throw MotifError(path_ + ":" + std::to_string(headerLine_) +
                             ": header line longer than " + std::to_string(longestHeader) +
                             " characters");
        if (nameDone) continue;
        if (isBlank(c)) {
            nameDone = !name_.empty();
            continue;
        }
        name_.push_back(c);
    }
    atLineStart_ = true;
    if (name_.empty())
        throw MotifError(path_ + ":" + std::to_string(headerLine_) +
                         ": header without a sequence name");
    inRecord_ = true;
    ++records_;
    return true;
}

bool FastaReader::readLetters(std::string& letters, std::size_t limit) {
    if (!inRecord_) return false;
    const std::size_t before = letters.size();
    while (letters.size() < limit) {
        if (position_ == end_ && !fill()) {
            inRecord_ = false;
            break;
        }
        if (atLineStart_ && buffer_[position_] == '>') {
            inRecord_ = false;
            break;
        }
        // The rest of this line, or of the buffer, in one go.
        const char* data = buffer_.data();
        std::size_t i = position_;
        while (i < end_ && letters.size() < limit) {
            // A run of letters, appended at once.
            const std::size_t stop = std::min(end_, i + (limit - letters.size()));
            std::size_t j = i;
            while (j < stop &&
                   kinds.kind[static_cast<unsigned char>(data[j])] == CharacterKind::kept)
                ++j;
            letters.append(data + i, j - i);
            i = j;
            if (i == stop) break;
            const unsigned char c = static_cast<unsigned char>(data[i]);
            const CharacterKind kind = kinds.kind[c];
            if (kind == CharacterKind::newline) {
                ++i;
                ++line_;
                atLineStart_ = true;
                break;
            }
            if (kind == CharacterKind::skipped) {
                ++i;
                continue;
            }
            position_ = i;
            failHere("character " + shownCharacter(c) +
                     " is not a sequence letter (letters, '-', '.' and '*' only)");
        }
        if (i > position_ && data[i - 1] != '\n') atLineStart_ = false;
        position_ = i;
    }
    letters_ += letters.size() - before;
    return letters.size() > before || inRecord_;
}
