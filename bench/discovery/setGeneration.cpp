// Writes the benchmark's families. Every random number comes from one set's seed: stream
// 0 picks the ancestral pieces and the genes that get a site, stream g + 1 makes gene g,
// so a set comes out the same on every platform and whatever the other sets are.

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <unordered_map>

#include "discovery.h"
#include "model/model.h"
#include "random.h"

namespace {

// The order matters beyond printing: with A, C, G, T as 0 to 3, the complement of base b is 3 - b,
// which the code below relies on throughout.
constexpr const char* letters = "ACGT";
// readPieces enforces this length for every piece, and writeSet draws its window offsets on the
// strength of it.
constexpr int pieceLength = 1000;
// At two bits per base a word takes 40 bits and fits the 64-bit integers of unsharedPieces; the
// mask there needs this to stay below 32.
constexpr int sharedWord = 20;
constexpr int lineWidth = 60;

// Gives 0 to 3 for either case and -1 for anything else. strchr also finds the terminator of the
// string, so a zero character has to be excluded separately.
int baseCode(char letter) {
    const char* p = std::strchr(letters, std::toupper((unsigned char)letter));
    return letter != '\0' && p ? int(p - letters) : -1;
}

// Accepts only text that is a finite number from start to end; out-of-range values, inf and nan
// fail, so later range tests need not consider them.
double parseNumber(const std::string& text, const std::string& file, int line) {
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || errno != 0 || !std::isfinite(value))
        failAt(file, line, "not a number: '" + text + "'");
    return value;
}

// Goes through a double, so 1e3 is accepted as 1000. The range is tested before the conversion to
// int, which therefore cannot overflow.
int parseInteger(const std::string& text, const std::string& file, int line, int low, int high) {
    const double value = parseNumber(text, file, line);
    if (value != std::floor(value) || value < low || value > high)
        failAt(file, line,
               "'" + text + "' must be a whole number from " + std::to_string(low) + " to " +
                   std::to_string(high));
    return int(value);
}

// Expects only letters that baseCode knows, since -1 would pick the terminator of letters. Callers
// pass checked pieces or lines made from base codes.
std::string reverseStrand(const std::string& forward) {
    std::string reverse(forward.rbegin(), forward.rend());
    for (char& letter : reverse)
        letter = letters[3 - baseCode(letter)];
    return reverse;
}

// The composition of the pieces counted on both strands, so A = T and C = G.
std::array<double, 4> pieceComposition(const Pieces& pieces) {
    std::array<double, 4> counts{};
    for (const std::string& sequence : pieces.sequences)
        for (char letter : sequence) {
            const int b = baseCode(letter);
            counts[b] += 1.0;
            counts[3 - b] += 1.0;
        }
    const double total = counts[0] + counts[1] + counts[2] + counts[3];
    for (double& count : counts)
        count /= total;
    return counts;
}

// Order-3 chain on both strands: for every 3-base context, the running sums of its four
// next-base micros.
std::vector<std::array<int, 4>> markovRows(const Pieces& pieces) {
    // Starting every count at 1 keeps each next base possible and avoids dividing by zero for a
    // context the pieces never show; such a context gives 0.25 to each base.
    std::vector<std::array<double, 4>> counts(64, std::array<double, 4>{1.0, 1.0, 1.0, 1.0});
    for (const std::string& forward : pieces.sequences) {
        const std::string reverse = reverseStrand(forward);
        for (const std::string* strand : {&forward, &reverse})
            for (std::size_t i = 3; i < strand->size(); ++i) {
                // The context is a base-4 number with the oldest base first: ACG is 0 * 16 + 1 * 4
                // + 2 = 6. writeSet rolls its context in the same order and must keep to it.
                int context = 0;
                for (std::size_t j = i - 3; j < i; ++j)
                    context = context * 4 + baseCode((*strand)[j]);
                counts[context][baseCode((*strand)[i])] += 1.0;
            }
    }
    std::vector<std::array<int, 4>> rows(64);
    for (int context = 0; context < 64; ++context) {
        double total = 0.0;
        for (double count : counts[context])
            total += count;
        std::array<double, 4> frequencies{};
        for (int b = 0; b < 4; ++b)
            frequencies[b] = counts[context][b] / total;
        int micros[4];
        roundFrequencies(frequencies.data(), micros);
        // The running sum is stored at each step: micros of 300000, 200000, 200000 and 300000
        // become 300000, 500000, 700000 and 1000000, the form drawBase is given.
        for (int b = 0, sum = 0; b < 4; ++b)
            rows[context][b] = sum += micros[b];
    }
    return rows;
}

std::array<int, 4> runningSums(const std::array<double, 4>& frequencies) {
    int micros[4];
    roundFrequencies(frequencies.data(), micros);
    std::array<int, 4> sums{};
    for (int b = 0, sum = 0; b < 4; ++b)
        sums[b] = sum += micros[b];
    return sums;
}

// %g keeps six significant digits, so the lengths recorded in set.tsv may be rounded from those
// used.
std::string joinNumbers(const std::vector<double>& values) {
    std::string text;
    char buffer[32];
    for (std::size_t i = 0; i < values.size(); ++i) {
        std::snprintf(buffer, sizeof buffer, "%s%g", i ? "," : "", values[i]);
        text += buffer;
    }
    return text;
}

// Upper case marks a base with at least half of the column. On a tie the first in A, C, G, T order
// wins, so 0.4, 0.1, 0.1, 0.4 gives a lower-case a.
std::string consensusOf(const SiteMatrix& matrix) {
    std::string word;
    for (const auto& column : matrix.columns) {
        int best = 0;
        for (int b = 1; b < 4; ++b)
            if (column[b] > column[best]) best = b;
        word += column[best] >= 0.5 ? letters[best] : char(std::tolower(letters[best]));
    }
    return word;
}

// Owns one open file. The destructor closes it quietly when an exception unwinds the stack; on the
// normal path close() must be called, because only it reports write errors.
class Output {
  public:
    explicit Output(const std::filesystem::path& path) : path(path) {
        file = std::fopen(path.c_str(), "w");
        // When this throws the destructor does not run, and there is no open file to release.
        if (!file) throw BenchError("cannot write " + path.string() + ": " + std::strerror(errno));
    }
    ~Output() {
        if (file) std::fclose(file);
    }
    // A copy would hold the same FILE pointer and close it a second time.
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;
    std::FILE* get() { return file; }
    void close() {
        // The error flag has to be read before fclose, after which the stream may not be touched.
        // Both results count, since the last buffered bytes are written only on closing.
        const bool failed = std::ferror(file) != 0;
        const int closed = std::fclose(file);
        // Cleared before the throw, so the destructor does not close the file again.
        file = nullptr;
        if (closed != 0 || failed) throw BenchError("error while writing " + path.string());
    }

  private:
    std::filesystem::path path;
    std::FILE* file = nullptr;
};

} // namespace

std::vector<FamilyPlan> readSetList(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw BenchError(path + ": cannot read");
    static const std::vector<std::string> header = {"name",  "root",   "matrix",   "species",
                                                    "genes", "length", "fraction", "branches",
                                                    "scale", "loss",   "model",    "seed"};
    std::vector<FamilyPlan> plans;
    std::string line;
    bool headerSeen = false;
    for (int number = 1; std::getline(in, line); ++number) {
        if (line.empty() || line[0] == '#') continue;
        const std::vector<std::string> fields = splitTabs(line);
        if (!headerSeen) {
            // The header must match in names and order, because the fields below are taken by
            // position.
            if (fields != header) failAt(path, number, "expected the header line");
            headerSeen = true;
            continue;
        }
        if (fields.size() != header.size())
            failAt(path, number,
                   std::to_string(fields.size()) + " fields, expected " +
                       std::to_string(header.size()));
        FamilyPlan plan;
        plan.name = fields[0];
        if (fields[1] == "yeast")
            plan.root = RootKind::yeast;
        else if (fields[1] == "iid")
            plan.root = RootKind::iid;
        else if (fields[1] == "markov3")
            plan.root = RootKind::markov3;
        else
            failAt(path, number, "root must be yeast, iid or markov3");
        // A dash marks a null family, and the empty string it becomes is what writeSet tests for.
        plan.matrix = fields[2] == "-" ? "" : fields[2];
        plan.species = parseInteger(fields[3], path, number, 2, 4);
        plan.genes = parseInteger(fields[4], path, number, 3, 100);
        // The upper limit lets a window of this length fit into one piece; writeSet's offset draw
        // depends on it.
        plan.length = parseInteger(fields[5], path, number, 50, pieceLength);
        plan.fraction = parseNumber(fields[6], path, number);
        if (plan.fraction < 0.0 || plan.fraction > 1.0)
            failAt(path, number, "fraction must be from 0 to 1");
        std::stringstream lengths(fields[7]);
        std::string item;
        while (std::getline(lengths, item, ','))
            plan.branchLengths.push_back(parseNumber(item, path, number));
        // There is one length for every node except the root: 3 species make 5 nodes and so need 4
        // lengths.
        if (int(plan.branchLengths.size()) != 2 * plan.species - 2)
            failAt(path, number,
                   "expected " + std::to_string(2 * plan.species - 2) + " branch lengths");
        for (double length : plan.branchLengths)
            if (length < 0.0) failAt(path, number, "a branch length is negative");
        plan.motifScale = parseNumber(fields[8], path, number);
        plan.loss = parseNumber(fields[9], path, number);
        if (plan.motifScale <= 0.0 || plan.loss < 0.0 || plan.loss > 1.0)
            failAt(path, number, "scale must be above 0 and loss from 0 to 1");
        if (fields[10] == "f81")
            plan.model = SubstitutionModel::f81;
        else if (fields[10] == "hky85")
            plan.model = SubstitutionModel::hky85;
        else
            failAt(path, number, "model must be f81 or hky85");
        // Whole numbers up to the limit are exact in a double, so no seed is altered by
        // parseInteger.
        plan.seed = std::uint64_t(parseInteger(fields[11], path, number, 0, 1000000000));
        // The generator names each output folder after its set, so a repeated name would overwrite
        // the earlier set.
        for (const FamilyPlan& other : plans)
            if (other.name == plan.name) failAt(path, number, "set name used twice: " + plan.name);
        plans.push_back(plan);
    }
    if (!headerSeen) throw BenchError(path + ": no header line");
    return plans;
}

SiteMatrix readSiteMatrix(const std::string& dataFolder, const std::string& reference) {
    const std::size_t colon = reference.find(':');
    // Without a colon, substr receives npos and keeps the whole reference as the file name.
    const std::string file = dataFolder + "/" + reference.substr(0, colon);
    std::ifstream in(file);
    if (!in) throw BenchError(file + ": cannot read");
    SiteMatrix matrix;
    std::string line;
    int number = 0;
    // Turns every character that cannot belong to a number into a blank, so [3 1 5 ] yields 3, 1
    // and 5. A stray e or - survives this and is then refused by parseNumber. number is captured
    // by reference, which gives messages the current line.
    auto numbersOf = [&](const std::string& text) {
        std::string cleaned = text;
        for (char& letter : cleaned)
            if (!(std::isdigit((unsigned char)letter) || letter == '.' || letter == '-' ||
                  letter == 'e' || letter == 'E'))
                letter = ' ';
        std::vector<double> values;
        std::stringstream items(cleaned);
        std::string item;
        while (items >> item)
            values.push_back(parseNumber(item, file, number));
        return values;
    };
    if (colon == std::string::npos) {
        matrix.name = std::filesystem::path(file).stem().string();
        bool started = false;
        while (std::getline(in, line)) {
            ++number;
            if (line.rfind("ALPHABET", 0) == 0) {
                started = true;
                continue;
            }
            // Whatever precedes the ALPHABET line is skipped, including rows of numbers.
            if (!started || line.find_first_not_of(" \t\r") == std::string::npos) continue;
            const std::vector<double> values = numbersOf(line);
            if (values.size() != 4) failAt(file, number, "expected 4 numbers");
            matrix.columns.push_back({values[0], values[1], values[2], values[3]});
        }
    } else {
        const std::string id = reference.substr(colon + 1);
        std::vector<std::vector<double>> rows;
        while (std::getline(in, line)) {
            ++number;
            if (line.empty() || line[0] != '>') continue;
            std::stringstream words(line.substr(1));
            std::string first, second;
            words >> first >> second;
            // Only the first word after the > is compared, and the whole word must match. Reading
            // stops after the first record found.
            if (first != id) continue;
            matrix.name = second.empty() ? first : second;
            // The four rows must follow the header directly, in the order A, C, G, T; the position
            // alone decides which base a row belongs to.
            for (int b = 0; b < 4 && std::getline(in, line); ++b) {
                ++number;
                // Rows may start with their base letter ("A  [3 1 5 ]").
                const std::size_t first = line.find_first_of("[0123456789");
                if (first == std::string::npos) failAt(file, number, "expected a row of counts");
                rows.push_back(numbersOf(line.substr(first)));
            }
            break;
        }
        // Covers both an id that does not occur and a file that ends before the fourth row.
        if (rows.size() != 4) throw BenchError(file + ": no matrix " + id);
        for (const auto& row : rows)
            if (row.size() != rows[0].size()) failAt(file, number, "rows of unequal length");
        // Turns the rows, one per base, into columns, one per position.
        for (std::size_t j = 0; j < rows[0].size(); ++j)
            matrix.columns.push_back({rows[0][j], rows[1][j], rows[2][j], rows[3][j]});
    }
    if (matrix.columns.empty()) throw BenchError(file + ": empty matrix");
    for (auto& column : matrix.columns) {
        const double total = column[0] + column[1] + column[2] + column[3];
        // Tested before the division, as an all-zero column has no frequencies. Otherwise counts
        // and probabilities are treated alike: 3, 1, 5, 1 becomes 0.3, 0.1, 0.5, 0.1.
        if (!(total > 0.0)) failAt(file, number, "a column without counts");
        for (double& value : column)
            value /= total;
    }
    return matrix;
}

Pieces readPieces(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw BenchError(path + ": cannot read");
    Pieces pieces;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        if (line[0] == '>') {
            std::stringstream words(line.substr(1));
            std::string name;
            words >> name;
            pieces.names.push_back(name);
            // The names and sequences grow together, so an index means the same piece in both; the
            // lines that follow are appended to this empty entry.
            pieces.sequences.emplace_back();
            continue;
        }
        if (pieces.names.empty()) failAt(path, number, "sequence before the first header");
        for (char letter : line) {
            // Refusing ambiguous letters such as N here lets the counting and encoding steps use
            // baseCode without checking for -1.
            if (baseCode(letter) < 0) failAt(path, number, "not a base: " + std::string(1, letter));
            pieces.sequences.back() += char(std::toupper((unsigned char)letter));
        }
    }
    for (std::size_t i = 0; i < pieces.names.size(); ++i)
        if (pieces.sequences[i].size() != std::size_t(pieceLength))
            throw BenchError(path + ": " + pieces.names[i] + " is not " +
                             std::to_string(pieceLength) + " bases long");
    return pieces;
}

std::vector<int> unsharedPieces(const Pieces& pieces) {
    // Each word (and its reverse complement) maps to the first piece holding it, or -1
    // once a second piece holds it too.
    std::unordered_map<std::uint64_t, int> owner;
    std::vector<bool> shared(pieces.sequences.size(), false);
    // Keeps the low 40 bits, the latest 20 bases of the forward word.
    const std::uint64_t mask = (std::uint64_t(1) << (2 * sharedWord)) - 1;
    for (std::size_t p = 0; p < pieces.sequences.size(); ++p) {
        const std::string& sequence = pieces.sequences[p];
        std::uint64_t forward = 0, reverse = 0;
        for (std::size_t i = 0; i < sequence.size(); ++i) {
            const std::uint64_t b = std::uint64_t(baseCode(sequence[i]));
            // Both words roll along by one base. The forward word takes b at its low end; the
            // reverse complement takes 3 - b at its high end. With words of 3 bases, ACG would
            // give forward 0, 1, 2 = 6 and reverse CGT = 1, 2, 3 = 27.
            forward = ((forward << 2) | b) & mask;
            reverse = (reverse >> 2) | ((3 - b) << (2 * (sharedWord - 1)));
            // Until 20 bases have been read the words are incomplete and must not be stored.
            if (i + 1 < std::size_t(sharedWord)) continue;
            for (std::uint64_t word : {forward, reverse}) {
                auto [entry, inserted] = owner.emplace(word, int(p));
                // A word repeated within one piece, or one equal to its own reverse complement,
                // does not count as sharing.
                if (inserted || entry->second == int(p)) continue;
                // The first owner is marked when a second piece turns up. After that the entry is
                // -1, so a third piece has only itself to mark.
                if (entry->second >= 0) shared[entry->second] = true;
                shared[p] = true;
                entry->second = -1;
            }
        }
    }
    std::vector<int> kept;
    for (std::size_t p = 0; p < shared.size(); ++p)
        if (!shared[p]) kept.push_back(int(p));
    return kept;
}

RootSources loadRootSources(const std::string& dataFolder) {
    RootSources sources;
    sources.dataFolder = dataFolder;
    sources.pieces = readPieces(dataFolder + "/yeast-chrI/chrI_1kb.fa");
    sources.usable = unsharedPieces(sources.pieces);
    // The composition and the chain are counted over all the pieces, not just the usable ones;
    // only the choice of yeast windows is limited to those.
    sources.composition = pieceComposition(sources.pieces);
    sources.contextSums = markovRows(sources.pieces);
    return sources;
}

// Builds the substitution tables, picks the genes that get a site, then makes each gene's root
// sequence, plants the site, evolves it node by node and writes the leaves. set.tsv comes last
// because it reports a count gathered on the way.
void writeSet(const FamilyPlan& plan, const RootSources& sources, const std::string& folder) {
    const Pieces& pieces = sources.pieces;
    const int c = plan.species;
    // The tree has c leaves and c - 1 inner nodes. Node 0 is the root and the leaves are c - 1 to
    // 2c - 2, so for 3 species they are nodes 2, 3 and 4.
    const int n = 2 * c - 1;
    const int length = plan.length;
    const std::filesystem::path out(folder);
    std::filesystem::create_directories(out);

    const bool hasMotif = !plan.matrix.empty();
    SiteMatrix matrix;
    if (hasMotif) matrix = readSiteMatrix(sources.dataFolder, plan.matrix);
    const int width = hasMotif ? int(matrix.columns.size()) : 0;
    // Also keeps length - width + 1 at 1 or more, which the draw of the start position needs.
    if (width > length) throw BenchError(plan.name + ": motif longer than the sequences");
    std::vector<std::array<int, 4>> columnSums;
    for (const auto& column : matrix.columns)
        columnSums.push_back(runningSums(column));

    const std::array<double, 4>& composition = sources.composition;
    const std::array<int, 4> rootSums = runningSums(composition);
    const std::vector<std::array<int, 4>>& contextSums = sources.contextSums;
    const ParameterSet parameters = makeParameterSet(c, composition.data(), plan.branchLengths,
                                                     plan.model, defaultKappa, plan.motifScale);
    std::vector<std::array<int, 16>> motifSums, backgroundSums;
    // The root has no branch above it, so the tables for the branch leading to node k sit at index
    // k - 1, 16 numbers apart in the matrices.
    for (int k = 1; k < n; ++k) {
        motifSums.push_back(cumulativeRows(parameters.motifMatrices.data() + (k - 1) * 16));
        backgroundSums.push_back(
            cumulativeRows(parameters.backgroundMatrices.data() + (k - 1) * 16));
    }
    // The site's bases at a node where it is lost are drawn afresh from the composition
    // the background matrices keep, as if that node's branch had been endless for them.
    std::array<int, 4> stationarySums{};
    for (int b = 0, sum = 0; b < 4; ++b)
        stationarySums[b] = sum += parameters.background[b];

    // Stream 0: the pieces (a shuffle of the unshared ones), then the genes with a site.
    Random chooser(streamSeed(plan.seed, 0));
    // The sources are shared between sets and must not change, so the shuffle works on a copy.
    std::vector<int> usable = sources.usable;
    if (plan.root == RootKind::yeast && int(usable.size()) < plan.genes)
        throw BenchError(plan.name + ": more genes than unshared pieces");
    // A Fisher-Yates shuffle. Gene g later takes entry g, which gives each gene a different piece.
    // It runs for the other root kinds too, so the draws that choose the planted genes do not
    // depend on the root kind.
    for (std::size_t i = usable.size(); i > 1; --i)
        std::swap(usable[i - 1], usable[chooser.below(i)]);
    std::vector<int> order(plan.genes);
    for (int g = 0; g < plan.genes; ++g)
        order[g] = g;
    for (int i = plan.genes; i > 1; --i)
        std::swap(order[i - 1], order[chooser.below(std::uint64_t(i))]);
    // The share is turned into an exact number of genes, not a chance for each: 0.5 of 25 genes is
    // 12.5, which lround takes to 13.
    const int plantedCount = hasMotif ? int(std::lround(plan.fraction * plan.genes)) : 0;
    std::vector<bool> planted(plan.genes, false);
    // The first entries of a shuffled order are a random choice without repeats.
    for (int i = 0; i < plantedCount; ++i)
        planted[order[i]] = true;
    const int lossMicros = int(std::lround(plan.loss * microUnits));

    // These pointers only borrow; fastaFiles owns the objects. They are held by unique_ptr because
    // Output cannot be copied into a vector.
    std::vector<Output*> fasta;
    std::vector<std::unique_ptr<Output>> fastaFiles;
    for (int s = 0; s < c; ++s) {
        fastaFiles.push_back(std::make_unique<Output>(out / ("sp" + std::to_string(s) + ".fa")));
        fasta.push_back(fastaFiles.back().get());
    }
    Output truth(out / "truth.tsv");
    Output genes(out / "genes.tsv");
    std::fprintf(truth.get(), "# planted sites of %s: %s%s%s\n", plan.name.c_str(),
                 hasMotif ? matrix.name.c_str() : "none (a null family)",
                 hasMotif ? ", consensus " : "", hasMotif ? consensusOf(matrix).c_str() : "");
    std::fprintf(truth.get(), "# start, end: 1-based, inclusive, forward strand of the FASTA "
                              "sequence; word: the site read on its strand\n");
    std::fprintf(truth.get(), "gene\tspecies\tstart\tend\tstrand\tword\n");
    std::fprintf(genes.get(), "gene\troot\tplanted\tlost_at_nodes\n");

    // One row of length bases per node, with row k for node k. The buffer is reused from gene to
    // gene, which works because the root and then each branch overwrite their whole rows.
    std::vector<unsigned char> codes(std::size_t(n) * length);
    std::vector<unsigned char> instance(std::max(width, 1));
    std::vector<bool> lost(n);
    std::string line;
    int sitesInSpecies0 = 0;
    for (int g = 0; g < plan.genes; ++g) {
        // Draw order per gene: the window, the root, the site (start, strand, bases), then
        // every branch in node order: its loss draw, then one draw per position. All are
        // drawn whether the gene gets a site or not.
        Random random(streamSeed(plan.seed, std::uint64_t(g) + 1));
        // The offset runs from 0 to pieceLength - length inclusive; it is drawn for model roots as
        // well, where it goes unused.
        const int offset = int(random.below(std::uint64_t(pieceLength - length + 1)));
        std::string rootName;
        if (plan.root == RootKind::yeast) {
            const std::string& piece = pieces.sequences[usable[g]];
            for (int i = 0; i < length; ++i)
                codes[i] = (unsigned char)baseCode(piece[offset + i]);
            // Written 1-based and inclusive: offset 99 and length 500 read as 100-599.
            rootName = pieces.names[usable[g]] + ":" + std::to_string(offset + 1) + "-" +
                       std::to_string(offset + length);
        } else if (plan.root == RootKind::iid) {
            for (int i = 0; i < length; ++i)
                codes[i] = drawBase(random, rootSums.data(), microUnits);
            rootName = "iid";
        } else {
            int context = 0;
            for (int i = 0; i < length; ++i) {
                // The first three bases have no full context yet and come from the composition,
                // while already building up the context for the fourth.
                codes[i] = i < 3 ? drawBase(random, rootSums.data(), microUnits)
                                 : drawBase(random, contextSums[context].data(), microUnits);
                // Shifts the new base in, and the remainder drops the oldest: after CGT (27) an A
                // gives 108 % 64 = 44, which is GTA.
                context = (context * 4 + codes[i]) % 64;
            }
            rootName = "markov3";
        }
        const int start = width ? int(random.below(std::uint64_t(length - width + 1))) : 0;
        const bool reverse = random.below(2) == 1;
        for (int j = 0; j < width; ++j)
            instance[j] = drawBase(random, columnSums[j].data(), microUnits);
        if (planted[g])
            for (int j = 0; j < width; ++j) {
                // A reverse site is laid down backwards with complemented bases, so the drawn word
                // ACG appears as CGT on the forward strand.
                if (reverse)
                    codes[start + width - 1 - j] = (unsigned char)(3 - instance[j]);
                else
                    codes[start + j] = instance[j];
            }
        // With -1 no position passes the inSite test below, so a gene without a site evolves as
        // background along its whole length.
        const int siteEnd = planted[g] ? start + width : -1;
        lost[0] = false;
        std::string lostAt;
        for (int k = 1; k < n; ++k) {
            // Drawn before anything is known about the site, so the number of draws per branch
            // stays the same with or without one.
            const bool lossDraw = int(random.below(microUnits)) < lossMicros;
            // Nodes are made in ascending order, so a parent must have a smaller number than its
            // child: its bases and its lost flag are read here.
            const int parentNode = parentOf(k, c);
            // Only the node where the loss happens is newly lost; nodes below it inherit the flag
            // and are not listed again in lostAt.
            const bool newlyLost = planted[g] && lossDraw && !lost[parentNode];
            lost[k] = lost[parentNode] || newlyLost;
            if (newlyLost) lostAt += (lostAt.empty() ? "" : ",") + std::to_string(k);
            const unsigned char* parent = codes.data() + std::size_t(parentNode) * length;
            unsigned char* child = codes.data() + std::size_t(k) * length;
            const int* backgroundRows = backgroundSums[k - 1].data();
            const int* motifRows = motifSums[k - 1].data();
            for (int i = 0; i < length; ++i) {
                const bool inSite = i >= start && i < siteEnd;
                if (inSite && newlyLost) {
                    child[i] = drawBase(random, stationarySums.data(), microUnits);
                } else {
                    // A site still present evolves with the motif tables. The flanks, and the
                    // former site below a loss, use the background tables.
                    const int* rows = inSite && !lost[k] ? motifRows : backgroundRows;
                    // The parent's base selects one of the four rows of running sums: base 2
                    // starts at entry 8.
                    child[i] = drawBase(random, rows + parent[i] * 4, microUnits);
                }
            }
        }

        char gene[16];
        // The same name is used in every species' file and in both tables, which is how the scorer
        // matches sites to genes. Gene 100 simply becomes g100.
        std::snprintf(gene, sizeof gene, "g%02d", g + 1);
        for (int s = 0; s < c; ++s) {
            const int leaf = c - 1 + s;
            const unsigned char* bases = codes.data() + std::size_t(leaf) * length;
            line.assign(length, 'A');
            for (int i = 0; i < length; ++i)
                line[i] = letters[bases[i]];
            std::fprintf(fasta[s]->get(), ">%s\n", gene);
            for (int i = 0; i < length; i += lineWidth)
                std::fprintf(fasta[s]->get(), "%.*s\n", std::min(lineWidth, length - i),
                             line.data() + i);
            // A species that lost the site gets its sequence but no truth row, so finding nothing
            // there is not counted as a miss.
            if (!planted[g] || lost[leaf]) continue;
            // The word is read from the evolved leaf, not from the planted instance, so it can
            // differ between species.
            const std::string forwardWord = line.substr(start, width);
            const std::string word = reverse ? reverseStrand(forwardWord) : forwardWord;
            std::fprintf(truth.get(), "%s\t%d\t%d\t%d\t%c\t%s\n", gene, s, start + 1, start + width,
                         reverse ? '-' : '+', word.c_str());
            if (s == 0) ++sitesInSpecies0;
        }
        std::fprintf(genes.get(), "%s\t%s\t%d\t%s\n", gene, rootName.c_str(), planted[g] ? 1 : 0,
                     lostAt.empty() ? "-" : lostAt.c_str());
    }
    // Closed explicitly so that a failed write ends in an error; leaving it to the destructors
    // would hide it.
    for (Output* file : fasta)
        file->close();
    truth.close();
    genes.close();

    Output set(out / "set.tsv");
    // Indexed by the value of RootKind, so the order must follow the enumerators.
    static const char* const rootNames[] = {"yeast", "iid", "markov3"};
    std::fprintf(set.get(), "name\t%s\n", plan.name.c_str());
    std::fprintf(set.get(), "root\t%s\n", rootNames[int(plan.root)]);
    std::fprintf(set.get(), "matrix\t%s\n", hasMotif ? plan.matrix.c_str() : "-");
    std::fprintf(set.get(), "motif\t%s\n", hasMotif ? matrix.name.c_str() : "-");
    std::fprintf(set.get(), "consensus\t%s\n", hasMotif ? consensusOf(matrix).c_str() : "-");
    std::fprintf(set.get(), "width\t%d\n", width);
    std::fprintf(set.get(), "species\t%d\n", c);
    std::fprintf(set.get(), "genes\t%d\n", plan.genes);
    std::fprintf(set.get(), "length\t%d\n", length);
    std::fprintf(set.get(), "planted_genes\t%d\n", plantedCount);
    std::fprintf(set.get(), "sites_species0\t%d\n", sitesInSpecies0);
    std::fprintf(set.get(), "branch_lengths\t%s\n", joinNumbers(plan.branchLengths).c_str());
    std::fprintf(set.get(), "motif_scale\t%g\n", plan.motifScale);
    std::fprintf(set.get(), "loss\t%g\n", plan.loss);
    std::fprintf(set.get(), "model\t%s\n", plan.model == SubstitutionModel::f81 ? "f81" : "hky85");
    // The background is held in micros, and dividing by 1e6 with six decimals prints it without
    // loss.
    std::fprintf(set.get(), "background\t%.6f,%.6f,%.6f,%.6f\n", parameters.background[0] / 1e6,
                 parameters.background[1] / 1e6, parameters.background[2] / 1e6,
                 parameters.background[3] / 1e6);
    std::fprintf(set.get(), "seed\t%llu\n", (unsigned long long)plan.seed);
    set.close();
}
