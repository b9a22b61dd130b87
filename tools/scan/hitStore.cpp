// The hit store: records packed in one buffer, sorted runs spilled to an unlinked
// temporary file, and a k-way merge of the runs (in passes when there are many).
#include "hitStore.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <queue>

#include "motif.h"

namespace {

// A record: motif, sequence, start, score, width, strand, then the letters, packed.
constexpr std::size_t headerBytes = 4 + 4 + 8 + 4 + 2 + 1;
// Bytes each run being merged reads at a time.
constexpr std::size_t readBytes = std::size_t(1) << 17;

// Copies field by field because records follow each other without padding and a field may lie at
// any address: after a record of width 6, the next one starts 29 bytes on. The offsets used here
// must match those in add and recordBytes.
StoredHit headerOf(const char* record) {
    StoredHit hit;
    std::memcpy(&hit.motif, record, 4);
    std::memcpy(&hit.sequence, record + 4, 4);
    std::memcpy(&hit.start, record + 8, 8);
    std::memcpy(&hit.score, record + 16, 4);
    std::memcpy(&hit.width, record + 20, 2);
    std::memcpy(&hit.strand, record + 22, 1);
    return hit;
}

// Needs the whole header in memory, but not the letters. A hit of width 12 takes 23 + 12 = 35
// bytes.
std::size_t recordBytes(const char* record) {
    std::uint16_t width = 0;
    std::memcpy(&width, record + 20, 2);
    return headerBytes + width;
}

std::string temporaryFolder() {
    const char* folder = std::getenv("TMPDIR");
    return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

// Takes the reason from errno, so it has to be called straight after the call that failed.
[[noreturn]] void failTemporary(const char* what) {
    throw MotifError("temporary file in " + temporaryFolder() + ": cannot " + what + ": " +
                     std::strerror(errno));
}

// write may take fewer bytes than asked for, so the loop goes on from where it stopped; a call
// interrupted by a signal is repeated.
void writeAll(int descriptor, const char* data, std::size_t bytes) {
    while (bytes > 0) {
        const ssize_t wrote = ::write(descriptor, data, bytes);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) failTemporary("write");
        data += wrote;
        bytes -= std::size_t(wrote);
    }
}

// Writes through a buffer of its own.
class RunWriter {
  public:
    // Bytes are counted into the caller's fileBytes when they are put, not when they reach the
    // file. There is no flush on destruction: the caller must flush before anything reads the run.
    RunWriter(int descriptor, std::uint64_t& fileBytes)
        : descriptor_(descriptor), fileBytes_(fileBytes) {
        buffer_.reserve(readBytes);
    }
    // The largest record, 23 + 65535 bytes, is smaller than readBytes, so after a flush a record
    // always fits into the reserved space.
    void put(const char* data, std::size_t bytes) {
        if (buffer_.size() + bytes > readBytes) flush();
        buffer_.insert(buffer_.end(), data, data + bytes);
        fileBytes_ += bytes;
    }
    void flush() {
        writeAll(descriptor_, buffer_.data(), buffer_.size());
        buffer_.clear();
    }

  private:
    int descriptor_;
    std::uint64_t& fileBytes_;
    std::vector<char> buffer_;
};

// Reads one run record by record.
class RunReader {
  public:
    RunReader(int descriptor, std::uint64_t offset, std::uint64_t bytes)
        : descriptor_(descriptor), next_(offset), left_(bytes) {
        // Room for one full read behind the unfinished record that refill moves to the front,
        // which is shorter than the largest possible record.
        buffer_.resize(readBytes + headerBytes + 65535);
    }
    // The current record, or nullptr at the end of the run.
    const char* record() {
        // The header is checked first because the record's length is read from it. At the end of
        // the run refill has nothing to fetch and leaves at_ and end_ both 0, which gives nullptr.
        // The pointer holds until a call after advance, which may move the bytes.
        if (at_ + headerBytes > end_ || at_ + recordBytes(buffer_.data() + at_) > end_) refill();
        return at_ == end_ ? nullptr : buffer_.data() + at_;
    }
    // Only valid while record() gives a record, as the step is read from that record's width.
    void advance() { at_ += recordBytes(buffer_.data() + at_); }

  private:
    void refill() {
        std::memmove(buffer_.data(), buffer_.data() + at_, end_ - at_);
        end_ -= at_;
        at_ = 0;
        // Bounded by what is left of this run, since the next run's bytes follow directly in the
        // same file.
        const std::size_t want = std::size_t(std::min<std::uint64_t>(left_, readBytes));
        std::size_t got = 0;
        while (got < want) {
            // The readers of a merge share one descriptor; pread takes its own offset, so they do
            // not disturb one another's position.
            const ssize_t n =
                ::pread(descriptor_, buffer_.data() + end_ + got, want - got, off_t(next_ + got));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) failTemporary("read");
            got += std::size_t(n);
        }
        end_ += got;
        next_ += got;
        left_ -= got;
    }

    int descriptor_;
    std::uint64_t next_;
    std::uint64_t left_;
    std::vector<char> buffer_;
    std::size_t at_ = 0;
    std::size_t end_ = 0;
};

} // namespace

// A fanIn of 1 would make finish write as many runs as it read and loop for ever, hence at least
// 2.
HitStore::HitStore(HitOrder order, const std::vector<std::string>& names, std::size_t memoryBytes,
                   std::size_t fanIn)
    : order_(order), names_(names), memoryBytes_(std::max<std::size_t>(memoryBytes, 1)),
      fanIn_(std::max<std::size_t>(fanIn, 2)) {}

HitStore::~HitStore() {
    if (file_ >= 0) ::close(file_);
}

// A strict order, as std::sort and the heap require. The order by position compares sequence names
// rather than numbers, so names_ needs an entry for each stored sequence number; the number itself
// comes last, to separate sequences that share a name.
bool HitStore::before(const char* a, const char* b) const {
    const StoredHit x = headerOf(a), y = headerOf(b);
    if (order_ == HitOrder::byMotif) {
        if (x.motif != y.motif) return x.motif < y.motif;
        if (x.sequence != y.sequence) return x.sequence < y.sequence;
        if (x.start != y.start) return x.start < y.start;
        return x.strand < y.strand;
    }
    if (x.sequence != y.sequence) {
        const int byName = names_[x.sequence].compare(names_[y.sequence]);
        if (byName != 0) return byName < 0;
    }
    if (x.start != y.start) return x.start < y.start;
    if (x.width != y.width) return x.width < y.width;
    if (x.motif != y.motif) return x.motif < y.motif;
    if (x.strand != y.strand) return x.strand < y.strand;
    return x.sequence < y.sequence;
}

// Spills before appending, so the buffer exceeds the budget only when a single record does. With a
// budget of 100 bytes and records of 35, the third would make 105, so the first two are spilled.
void HitStore::add(const StoredHit& hit, const char* letters) {
    const std::size_t bytes = headerBytes + hit.width;
    if (!buffer_.empty() && buffer_.size() + bytes > memoryBytes_) spill();
    if (buffer_.capacity() == 0) {
        // Pages not written to cost no memory, so the whole budget is asked for at once
        // rather than grown (and copied) by doubling.
        buffer_.reserve(memoryBytes_);
        offsets_.reserve(memoryBytes_ / (headerBytes + 1));
    }
    const std::size_t at = buffer_.size();
    buffer_.resize(at + bytes);
    char* record = buffer_.data() + at;
    std::memcpy(record, &hit.motif, 4);
    std::memcpy(record + 4, &hit.sequence, 4);
    std::memcpy(record + 8, &hit.start, 8);
    std::memcpy(record + 16, &hit.score, 4);
    std::memcpy(record + 20, &hit.width, 2);
    std::memcpy(record + 22, &hit.strand, 1);
    std::memcpy(record + headerBytes, letters, hit.width);
    // An offset stays right when the buffer moves, but has 32 bits: records must start below 4
    // GiB, which a budget up to that size ensures.
    offsets_.push_back(std::uint32_t(at));
}

// Sorts the offsets only; the records, which differ in length, stay where they are.
void HitStore::sortBuffer() {
    const char* data = buffer_.data();
    std::sort(offsets_.begin(), offsets_.end(), [this, data](std::uint32_t a, std::uint32_t b) {
        return before(data + a, data + b);
    });
}

// Unlinked at once, the file is reachable through the descriptor alone, and the system frees its
// space when that is closed, even if the program crashes.
void HitStore::openTemporary(int& descriptor) const {
    std::string path = temporaryFolder() + "/gestrel-scan-XXXXXX";
    descriptor = ::mkstemp(path.data());
    if (descriptor < 0) failTemporary("create");
    ::unlink(path.c_str());
}

void HitStore::spill() {
    if (offsets_.empty()) return;
    if (file_ < 0) openTemporary(file_);
    sortBuffer();
    // Taken before the writer moves fileBytes_ on, so the run is the stretch between the two
    // values.
    const std::uint64_t offset = fileBytes_;
    RunWriter writer(file_, fileBytes_);
    for (std::uint32_t at : offsets_)
        writer.put(buffer_.data() + at, recordBytes(buffer_.data() + at));
    writer.flush();
    runs_.push_back({offset, fileBytes_ - offset});
    // Counts spills only; the runs that finish writes while merging are not added.
    ++runsWritten_;
    buffer_.clear();
    offsets_.clear();
}

// Each reader holds a buffer of about 197 kB, so the number of runs passed in decides the memory
// used: 16 runs take about 3 MB.
void HitStore::merge(int descriptor, const std::vector<Run>& runs,
                     const std::function<void(const char*, std::size_t)>& emit) const {
    std::vector<RunReader> readers;
    readers.reserve(runs.size());
    for (const Run& run : runs)
        readers.emplace_back(descriptor, run.offset, run.bytes);
    // The heap's top is the reader whose record comes first.
    const auto later = [this, &readers](std::size_t a, std::size_t b) {
        // priority_queue keeps its largest element on top, so the arguments are swapped to bring
        // up the earliest record. Readers in the heap must have a current record.
        return before(readers[b].record(), readers[a].record());
    };
    std::priority_queue<std::size_t, std::vector<std::size_t>, decltype(later)> heap(later);
    for (std::size_t r = 0; r < readers.size(); ++r)
        if (readers[r].record() != nullptr) heap.push(r);
    while (!heap.empty()) {
        const std::size_t r = heap.top();
        // Taken out before advance, because advancing changes the record the heap compares by. The
        // reader goes back in only if its run has more.
        heap.pop();
        const char* record = readers[r].record();
        emit(record, recordBytes(record));
        readers[r].advance();
        if (readers[r].record() != nullptr) heap.push(r);
    }
}

void HitStore::finish() {
    // With nothing spilled, the records stay in memory for forEach to sort. Otherwise add must not
    // follow until forEach has reset the store: further calls return here at once.
    if (runs_.empty() || finished_) return;
    finished_ = true;
    // The rest of the buffer becomes the last run, and its memory is released before the readers
    // take theirs.
    spill();
    std::vector<char>().swap(buffer_);
    std::vector<std::uint32_t>().swap(offsets_);
    // Too many runs for one merge: merge them fanIn at a time into a new file.
    while (runs_.size() > fanIn_) {
        int next = -1;
        openTemporary(next);
        std::uint64_t nextBytes = 0;
        std::vector<Run> merged;
        RunWriter writer(next, nextBytes);
        // Each group becomes one longer run: 100 runs with a fanIn of 16 become 7, which forEach
        // then merges directly. Old and new file exist side by side during a pass, so it needs the
        // disk space twice.
        for (std::size_t first = 0; first < runs_.size(); first += fanIn_) {
            const std::size_t last = std::min(runs_.size(), first + fanIn_);
            const std::uint64_t offset = nextBytes;
            merge(file_,
                  std::vector<Run>(runs_.begin() + std::ptrdiff_t(first),
                                   runs_.begin() + std::ptrdiff_t(last)),
                  [&writer](const char* record, std::size_t bytes) { writer.put(record, bytes); });
            writer.flush();
            merged.push_back({offset, nextBytes - offset});
        }
        ::close(file_);
        file_ = next;
        fileBytes_ = nextBytes;
        runs_.swap(merged);
    }
}

// Visits the hits in order and empties the store, which can then be filled again. The letters are
// not null-terminated, number hit.width, and are to be used only during the visit.
void HitStore::forEach(const std::function<void(const StoredHit&, const char*)>& visit) {
    finish();
    if (runs_.empty()) {
        sortBuffer();
        for (std::uint32_t at : offsets_)
            visit(headerOf(buffer_.data() + at), buffer_.data() + at + headerBytes);
    } else {
        merge(file_, runs_, [&visit](const char* record, std::size_t) {
            visit(headerOf(record), record + headerBytes);
        });
        runs_.clear();
        ::close(file_);
        // Marks the file as gone, so that the next spill opens a new one and the destructor does
        // not close this descriptor again.
        file_ = -1;
        fileBytes_ = 0;
    }
    buffer_.clear();
    offsets_.clear();
    finished_ = false;
}
