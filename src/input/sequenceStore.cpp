/*
 * Packs sequences back to back, indexed by call order.
 */
#include "input/sequenceStore.h"

void SequenceStore::append(const char* sequence, std::size_t sequenceLength) {
    // Must precede the insert, which moves the end.
    start.push_back(text.size());
    length.push_back(int(sequenceLength));
    text.insert(text.end(), sequence, sequence + sequenceLength);
    text.push_back('\0');
}
