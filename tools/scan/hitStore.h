// Where gestrel-scan keeps its hits between the scan and the output: in memory up to a
// budget, beyond it in sorted runs in a temporary file, merged at the end. However many
// hits a scan finds, the memory stays within the budget plus the merge's buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// What the output needs of a hit but its p- and q-values, which follow from the motif,
// the strand and the score.
struct StoredHit {
    std::uint32_t motif = 0;
    std::uint32_t sequence = 0; // in input order
    std::uint64_t start = 0;    // 0-based, forward strand
    std::int32_t score = 0;
    std::uint16_t width = 0; // letters
    std::uint8_t strand = 0; // 0 forward, 1 reverse
};

// byMotif: motif, sequence, start, strand (the table). byName: the sequence's name in
// byte order, start, width, motif, strand, then sequence (BED).
enum class HitOrder { byMotif, byName };

// The default budget for hits in memory, and the runs merged at once.
constexpr std::size_t defaultHitMemory = std::size_t(32) << 20;
constexpr std::size_t defaultMergeFanIn = 64;

class HitStore {
  public:
    // `names` (the sequences' names, growing as they are read) is read for byName only.
    // Temporary files go to TMPDIR, else /tmp, and are removed as soon as they are made.
    HitStore(HitOrder order, const std::vector<std::string>& names,
             std::size_t memoryBytes = defaultHitMemory, std::size_t fanIn = defaultMergeFanIn);
    ~HitStore();
    HitStore(const HitStore&) = delete;
    HitStore& operator=(const HitStore&) = delete;

    // Keeps a hit and its `hit.width` letters (any bytes). Throws MotifError when a
    // temporary file cannot be written.
    void add(const StoredHit& hit, const char* letters);

    // Writes what is left in memory and merges the runs down to few enough for one
    // merge, where hits went to temporary files; the failures of writing come here, before
    // any output. forEach does it when it has not been done.
    void finish();

    // Hands every hit kept to `visit` in the store's order, once; the store is empty
    // after. The letters are valid during the call only.
    void forEach(const std::function<void(const StoredHit&, const char* letters)>& visit);

    // Runs written to temporary files so far (0 while everything fits in memory).
    std::size_t runsWritten() const { return runsWritten_; }

  private:
    struct Run {
        std::uint64_t offset; // in the file
        std::uint64_t bytes;
    };
    bool before(const char* a, const char* b) const;
    void sortBuffer();
    void spill();
    void openTemporary(int& descriptor) const;
    // Merges `runs` of `descriptor` in order, handing each record (header and letters)
    // to `emit`.
    void merge(int descriptor, const std::vector<Run>& runs,
               const std::function<void(const char* record, std::size_t bytes)>& emit) const;

    HitOrder order_;
    const std::vector<std::string>& names_;
    std::size_t memoryBytes_;
    std::size_t fanIn_;
    std::vector<char> buffer_;           // records in arrival order
    std::vector<std::uint32_t> offsets_; // of each record in buffer_
    int file_ = -1;
    std::uint64_t fileBytes_ = 0;
    std::vector<Run> runs_;
    std::size_t runsWritten_ = 0;
    bool finished_ = false;
};
