// The discovery benchmark's families must stay what the repository holds, their truth
// must point at the planted words, and the scorer must count nucleotides as defined.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "discovery.h"

namespace {

namespace fs = std::filesystem;

// The set tests read the families listed in sets.tsv and compare the folders under sets/ with what
// the generator writes now and with their own FASTA sequences. The score tests build sites in
// memory or in two small tables and pass them through overlapOf and scorePrediction, so they need
// none of the committed sets. Reading starts at this folder, and writing goes to the scratch
// folder, which leaves the committed files as they are.
const std::string discovery = GESTREL_DISCOVERY_FOLDER;

// Binary mode keeps line endings as stored, so a comparison sees every byte. A file that cannot be
// opened gives an empty string, which then differs from any non-empty text it is compared with.
std::string fileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// name -> sequence of a FASTA file.
std::map<std::string, std::string> readFasta(const fs::path& path) {
    // Sequence lines are appended to the record of the last header, so a wrapped sequence comes
    // out as one string. The key is the whole header after '>', including any description.
    std::map<std::string, std::string> records;
    std::ifstream in(path);
    std::string line, name;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] == '>')
            name = line.substr(1);
        else
            records[name] += line;
    }
    return records;
}

// The word is reversed first and then complemented letter by letter, so AACG becomes GCAA and then
// CGTT. Only capital A, C, G and T are meaningful here, because every letter other than A, C and G
// turns into A.
std::string reverseComplement(const std::string& word) {
    std::string out(word.rbegin(), word.rend());
    for (char& letter : out)
        letter = letter == 'A' ? 'T' : letter == 'C' ? 'G' : letter == 'G' ? 'C' : 'A';
    return out;
}

TEST(DiscoverySets, GeneratorRewritesTheCommittedSetsByteForByte) {
    const fs::path scratch = fs::path(GESTREL_BENCH_SCRATCH) / "sets";
    // Files left by an earlier run would be compared and counted as if the generator had just
    // written them.
    fs::remove_all(scratch);
    const RootSources sources = loadRootSources(discovery + "/data");
    const std::vector<FamilyPlan> plans = readSetList(discovery + "/sets.tsv");
    // With an empty list the loop below would check nothing and still pass.
    ASSERT_FALSE(plans.empty());
    for (const FamilyPlan& plan : plans) {
        SCOPED_TRACE(plan.name);
        writeSet(plan, sources, (scratch / plan.name).string());
        const fs::path committed = fs::path(discovery) / "sets" / plan.name;
        int files = 0;
        // The walk goes over the newly written files and looks up each name in the committed
        // folder.
        for (const auto& entry : fs::directory_iterator(scratch / plan.name)) {
            const fs::path name = entry.path().filename();
            SCOPED_TRACE(name.string());
            EXPECT_EQ(fileText(entry.path()), fileText(committed / name));
            ++files;
        }
        // The loop compares only files that exist, so a generator that left one out would go
        // unnoticed without this count. A family of 4 species must give 7 files.
        EXPECT_EQ(files, 3 + plan.species); // FASTA files, truth, genes, set
    }
}

TEST(DiscoverySets, TruthNamesThePlantedWordInEverySpeciesFile) {
    for (const FamilyPlan& plan : readSetList(discovery + "/sets.tsv")) {
        SCOPED_TRACE(plan.name);
        const fs::path folder = fs::path(discovery) / "sets" / plan.name;
        // Filled in species order, so the species number in a truth row is also the index here.
        std::vector<std::map<std::string, std::string>> species;
        for (int s = 0; s < plan.species; ++s)
            species.push_back(readFasta(folder / ("sp" + std::to_string(s) + ".fa")));
        std::ifstream truth(folder / "truth.tsv");
        std::string line;
        int rows = 0;
        while (std::getline(truth, line)) {
            if (line.empty() || line[0] == '#' || line.rfind("gene\t", 0) == 0) continue;
            std::stringstream fields(line);
            std::string gene, strand, word;
            int s = 0;
            long start = 0, end = 0;
            fields >> gene >> s >> start >> end >> strand >> word;
            // Truth positions count from 1 and include both ends: 11 to 20 becomes offset 10 and
            // length 10. An unknown species or gene makes at() throw, which fails the test.
            const std::string forward = species.at(s).at(gene).substr(start - 1, end - start + 1);
            // Positions refer to the sequence as stored, while the word is written as read on the
            // site's own strand, so a minus site is turned round before comparing.
            EXPECT_EQ(strand == "-" ? reverseComplement(forward) : forward, word) << line;
            ++rows;
        }
        // This holds both ways: a family with a matrix must have planted sites, and a family
        // without one must have none.
        EXPECT_EQ(rows == 0, plan.matrix.empty());
    }
}

TEST(DiscoverySets, PiecesSharingAWordWithAnotherAreNotUsed) {
    Pieces pieces;
    const std::string shared = "ACGTTGCAAGGCTTACCGAT"; // 20 bases
    std::string a(1000, 'A'), b(1000, 'C'), c;
    // 334 repeats give 1002 bases, cut to 1000 below. Runs of at most two equal letters keep this
    // piece from matching the long A and C runs of the other two.
    while (c.size() < 1000)
        c += "ACC";
    c.resize(1000);
    a.replace(100, 20, shared);
    b.replace(500, 20, reverseComplement(shared)); // the other strand counts too
    pieces.names = {"a", "b", "c"};
    pieces.sequences = {a, b, c};
    // Both pieces that share the word are dropped, not just the later one, and the result holds
    // indices into the pieces.
    EXPECT_EQ(unsharedPieces(pieces), std::vector<int>{2});
}

SiteRecord site(const char* motif, const char* gene, int species, long start, long end) {
    SiteRecord record;
    record.motif = motif;
    record.gene = gene;
    record.species = species;
    record.start = start;
    record.end = end;
    return record;
}

TEST(DiscoveryScore, CountsSpecies0NucleotidesOfTheRankedMotifs) {
    // g1: planted 11-20, predicted 16-25 (5 shared, 5 missed, 5 extra); g2: planted
    // 101-110, missed; g3: nothing planted, predicted 1-10 (10 extra). Species 1 sites
    // and motif m2's sites do not count for m1.
    const std::vector<SiteRecord> planted = {site("", "g1", 0, 11, 20), site("", "g2", 0, 101, 110),
                                             site("", "g1", 1, 11, 20)};
    Prediction prediction;
    prediction.motifs = {"m1", "m2"};
    // Entry k belongs to motif k, in rank order.
    prediction.evalues = {0.01, 3.0};
    prediction.sites = {site("m1", "g1", 0, 16, 25),   site("m1", "g3", 0, 1, 10),
                        site("m1", "g1", 1, 100, 109), site("m2", "g1", 0, 11, 20),
                        site("m2", "g2", 0, 101, 110), site("m2", "g2", 0, 105, 112)};
    const Overlap first = overlapOf(planted, prediction.sites, "m1");
    EXPECT_EQ(first.truePositive, 5);
    EXPECT_EQ(first.falseNegative, 15);
    EXPECT_EQ(first.falsePositive, 15);
    EXPECT_EQ(first.plantedSites, 2);
    EXPECT_EQ(first.foundSites, 1); // 5 of 10 bases reach a quarter of the site
    const Score score = scorePrediction(planted, prediction);
    // The score is shared bases over the union of planted and predicted: 5 / (5 + 15 + 15).
    EXPECT_DOUBLE_EQ(score.rank1, 5.0 / 35.0);
    // m2: overlapping predictions count once: 20 shared, 2 extra.
    EXPECT_DOUBLE_EQ(score.bestOfFive, 20.0 / 22.0);
    // This counts sites, not bases: m1 finds 1 of the 2 planted sites, although it covers only 5
    // of their 20 bases.
    EXPECT_DOUBLE_EQ(score.sensitivity, 0.5);
    EXPECT_EQ(score.called, 1);
}

TEST(DiscoveryScore, ASiteTouchedByLessThanAQuarterIsNotFound) {
    const std::vector<SiteRecord> planted = {site("", "g1", 0, 1, 12)};
    // The planted site has 12 bases, so a quarter is 3. 10-20 shares bases 10 to 12 and 1-3 shares
    // three, so both find it; 11-20 shares two and 13-20 none.
    const struct {
        long start, end;
        int found;
    } cases[] = {{10, 20, 1}, {11, 20, 0}, {1, 3, 1}, {13, 20, 0}};
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.start);
        const Overlap overlap =
            overlapOf(planted, {site("m", "g1", 0, entry.start, entry.end)}, "m");
        EXPECT_EQ(overlap.foundSites, entry.found);
    }
}

TEST(DiscoveryScore, PredictionsWithoutEvaluesMakeNoCalls) {
    const fs::path folder = fs::path(GESTREL_BENCH_SCRATCH) / "prediction";
    fs::create_directories(folder);
    // The rows are out of rank order on purpose, since the motifs must come back sorted by rank.
    // One evalue is "na" and the other is blank, and both mean no value. Each temporary stream
    // closes at the end of its statement, so the files are complete before they are read.
    std::ofstream(folder / "summary.tsv") << "rank\tmotif\tevalue\textra\n2\tb\tna\tx\n1\ta\t\tx\n";
    std::ofstream(folder / "sites.tsv") << "motif\tgene\tspecies\tstart\tend\tstrand\n"
                                           "a\tg1\t0\t5\t9\t-\n";
    const Prediction prediction = readPrediction(folder.string());
    EXPECT_EQ(prediction.motifs, (std::vector<std::string>{"a", "b"}));
    const Score score = scorePrediction({site("", "g1", 0, 5, 9)}, prediction);
    // -1 keeps "no E-values given" apart from 0 calls.
    EXPECT_EQ(score.called, -1);
    EXPECT_DOUBLE_EQ(score.rank1, 1.0);
}

} // namespace
