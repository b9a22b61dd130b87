// The sequences of every gene and species, as the sequence readers store them and the
// model's steps read them.
#pragma once

#include <cstddef>
#include <vector>

// Stored back to back as they are read so that memory follows the input rather than the
// 100000-character limit.
struct SequenceStore {
    int speciesCount = 0;
    std::vector<char> text;         // every sequence followed by its NUL
    std::vector<std::size_t> start; // offset of sequence (g*c + s) in text
    std::vector<int> length;        // its length

    const char* of(int g, int s) const {
        return text.data() + start[std::size_t(g) * speciesCount + s];
    }
    int lengthOf(int g, int s) const { return length[std::size_t(g) * speciesCount + s]; }
    // Appends the next sequence in file order.
    void append(const char* sequence, std::size_t sequenceLength);
};
