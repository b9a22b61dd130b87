// Streaming FASTA input, plain or gzip-compressed (told apart by zlib from the content).
// A record's name is the first word of its header line. Sequences are handed out in
// pieces of a size the caller chooses, so memory does not grow with the file or with a
// record: a chromosome is read like a promoter.
//
// Sequence lines may hold letters (any case) and the gap symbols '-', '.' and '*';
// blanks and carriage returns are skipped. A UTF-8 byte-order mark at the start is
// skipped. Anything else, text before the first header, a header without a name or
// longer than 65,536 characters, or a file without a single sequence letter is a
// MotifError "file:line: what is wrong".
#pragma once

#include <cstddef>
#include <string>

#include "motif.h"

// The file name that stands for standard input (shown as "standard input").
constexpr const char* standardInput = "-";

class FastaReader {
  public:
    explicit FastaReader(const std::string& path);
    ~FastaReader();
    FastaReader(const FastaReader&) = delete;
    FastaReader& operator=(const FastaReader&) = delete;

    // Moves to the next record, skipping what is left of the current one; false at the
    // end of the file.
    bool nextRecord();
    const std::string& name() const { return name_; }
    long headerLine() const { return headerLine_; }
    const std::string& path() const { return path_; }

    // Appends the current record's next letters to `letters` until it holds `limit`
    // characters or the record ends. Returns false once the record has nothing left.
    bool readLetters(std::string& letters, std::size_t limit);

  private:
    // Refills the buffer; false at the end of the file.
    bool fill();
    [[noreturn]] void failHere(const std::string& what) const;

    std::string path_;
    void* file_ = nullptr; // gzFile, kept out of this header
    std::string buffer_;
    std::size_t position_ = 0;
    std::size_t end_ = 0;
    bool atEnd_ = false;
    long line_ = 1; // line of buffer_[position_]
    bool atLineStart_ = true;
    bool inRecord_ = false; // between a header and the next one
    bool markChecked_ = false;
    long headerLine_ = 0;
    std::string name_;
    std::size_t records_ = 0;
    std::size_t letters_ = 0;
};
