/*
 * Runs the generator program with different arguments and checks the four files it writes, or its
 * error line when the arguments are bad. A test usually calls generate(), which returns the output
 * folder, then reads that folder back through readSequences() and readTruth(), which check the
 * layout as they parse. The sequences are held as gene, then species, and the gene and species of
 * a truth row index straight into them. Several tests compare two runs that differ in one option,
 * so they rest on the output being fixed by the arguments, seed included.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "toolRun.h"

namespace {

namespace fs = std::filesystem;

// Runs the generator into a fresh folder named after `name`; returns the folder.
fs::path generate(const std::string& name, const std::string& arguments) {
    const fs::path folder = freshFolder(name);
    const ToolResult result =
        runTool(GESTREL_GENERATE_BINARY, arguments + " --out '" + folder.string() + "'");
    // ASSERT_ cannot be used in a function that returns a value, so a failed run is only recorded
    // here and the caller goes on with whatever the folder holds.
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    return folder;
}

// The sequences of every gene, species by species, read back from seqs.txt; checks the
// layout on the way.
std::vector<std::vector<std::string>> readSequences(const fs::path& folder, int species,
                                                    int length) {
    const std::vector<std::string> lines = splitLines(readWholeFile(folder / "seqs.txt"));
    std::vector<std::vector<std::string>> genes;
    std::size_t i = 0;
    // Here `i` stands on a header line. With 3 species it goes 0, 4, 8 and so on, one header and
    // three sequences at a time.
    while (i < lines.size() && lines[i] != "$$$") {
        char name[32];
        // Genes are numbered from 0 and padded to five digits, so the first header is >g00000 and
        // the thirteenth >g00012.
        std::snprintf(name, sizeof name, ">g%05zu", genes.size());
        EXPECT_EQ(lines[i], name);
        std::vector<std::string> family;
        // The second condition keeps a file cut off inside a gene from being read past its end;
        // that family then comes back short.
        for (int s = 0; s < species && i + 1 + s < lines.size(); ++s) {
            const std::string& sequence = lines[i + 1 + s];
            EXPECT_EQ(sequence.size(), std::size_t(length));
            EXPECT_EQ(sequence.find_first_not_of("ACGT"), std::string::npos);
            family.push_back(sequence);
        }
        genes.push_back(family);
        i += 1 + species;
    }
    // `i` is now the index of the first $$$. The sum matches only when nothing follows it; if the
    // marker is missing, `i` is already at or past the end and the check fails too.
    EXPECT_EQ(i + 1, lines.size()) << "the file must end with one line $$$";
    return genes;
}

// One row of truth.tsv. `start` counts from 0 along the sequence as written, and `word` is the
// text found there, so on the minus strand it is the reverse complement of the motif instance.
struct Site {
    int gene, species, start, width;
    char strand;
    std::string word;
};

// Returns the planted sites in file order. `consensus` is set only when its comment line is
// present; otherwise the caller's old value stays.
std::vector<Site> readTruth(const fs::path& folder, std::string& consensus) {
    std::vector<Site> sites;
    for (const std::string& line : splitLines(readWholeFile(folder / "truth.tsv"))) {
        // The prefix is 13 characters long, so the rest of the line is the consensus. This must
        // come before the next test, which drops every line starting with #.
        if (line.rfind("# consensus: ", 0) == 0) consensus = line.substr(13);
        if (line.empty() || line[0] == '#') continue;
        const std::vector<std::string> fields = splitWords(line, '\t');
        EXPECT_EQ(fields.size(), 5u) << line;
        if (fields.size() != 5) continue;
        // The first field is one letter, the gene number, a bar and the species number: g00012|3
        // gives gene 12 and species 3.
        const std::size_t bar = fields[0].find('|');
        sites.push_back({std::stoi(fields[0].substr(1, bar - 1)),
                         std::stoi(fields[0].substr(bar + 1)), std::stoi(fields[1]),
                         std::stoi(fields[2]), fields[3][0], fields[4]});
    }
    return sites;
}

std::string reverseComplementOf(const std::string& word) {
    // Reverses first, then complements each letter in place: AACG becomes GCAA, then CGTT. The
    // word must hold only A, C, G and T, since the position in ACGT is used as an index.
    std::string result(word.rbegin(), word.rend());
    for (char& letter : result)
        letter = "TGCA"[std::string("ACGT").find(letter)];
    return result;
}

TEST(GenerateTool, SameArgumentsGiveTheSameBytes) {
    const std::string arguments = "--genes 6 --species 4 --length 300 --seed 42";
    const fs::path first = generate("same1", arguments);
    const fs::path second = generate("same2", arguments);
    for (const char* file : {"control.txt", "params.txt", "seqs.txt", "truth.tsv"}) {
        SCOPED_TRACE(file);
        EXPECT_EQ(readWholeFile(first / file), readWholeFile(second / file));
    }
    // Only the seed differs from the first run, so a generator that ignored --seed would pass the
    // comparisons above but fail here.
    const fs::path otherSeed = generate("same3", "--genes 6 --species 4 --length 300 --seed 43");
    EXPECT_NE(readWholeFile(first / "seqs.txt"), readWholeFile(otherSeed / "seqs.txt"));
}

TEST(GenerateTool, WritesTheControlFileAndSequencesGestrelReads) {
    const fs::path folder =
        generate("layout", "--genes 5 --species 3 --length 60 --runs 4 --iterations 30 "
                           "--min-width 6 --max-width 9 --background-from-sequences 1");
    EXPECT_EQ(readWholeFile(folder / "control.txt"),
              "./\nseqs.txt\nparams.txt\n5\n3\n6\n9\n4\n30\n1\n");
    EXPECT_EQ(readSequences(folder, 3, 60).size(), 5u);

    // Widths 5 and 12, 10 runs, 100 iterations and the background flag 0 are what the file holds
    // when those options are left out.
    const fs::path defaults = generate("layoutDefaults", "--genes 2 --species 2 --length 50");
    EXPECT_EQ(readWholeFile(defaults / "control.txt"),
              "./\nseqs.txt\nparams.txt\n2\n2\n5\n12\n10\n100\n0\n");
}

TEST(GenerateTool, ParameterFileIsTheOneGestrelParamsPrints) {
    const struct {
        const char* generateArguments;
        const char* paramsArguments;
    } cases[] = {
        // The documented defaults: background 0.3,0.2,0.2,0.3; 0.1 for internal branches
        // and species 0 and 1; 0.1*s for species s >= 2.
        {"--species 4", "--species 4 --branch-lengths 0.1,0.1,0.1,0.1,0.2,0.3 "
                        "--background 0.3,0.2,0.2,0.3"},
        {"--species 2", "--species 2 --branch-lengths 0.1,0.1 --background 0.3,0.2,0.2,0.3"},
        {"--species 3 --branch-lengths 0.05,0.2,0.3,0.9 --background 0.25,0.25,0.3,0.2 "
         "--motif-scale 0.5",
         "--species 3 --branch-lengths 0.05,0.2,0.3,0.9 --background 0.25,0.25,0.3,0.2 "
         "--motif-scale 0.5"},
    };
    // Both programs get the same tree, and their text must agree byte for byte, rounding included.
    // In the first two cases the generator gets no lengths or background, so its defaults are
    // compared with the values spelled out for the other program.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.generateArguments);
        const fs::path folder =
            generate("params", std::string("--genes 1 --length 20 ") + c.generateArguments);
        const ToolResult params = runTool(GESTREL_PARAMS_BINARY, c.paramsArguments);
        ASSERT_EQ(params.status, 0) << params.err;
        EXPECT_EQ(readWholeFile(folder / "params.txt"), params.out);
    }
}

TEST(GenerateTool, TruthListsThePlantedSiteInEverySpecies) {
    // These repeat the numbers in the argument string below and must change with it. With every
    // gene planted, 40 genes in 4 species give 160 rows.
    const int genes = 40, species = 4, length = 200, width = 10;
    const fs::path folder = generate("truth", "--genes 40 --species 4 --length 200 --seed 9 "
                                              "--planted-fraction 1 --motif-width 10");
    const auto sequences = readSequences(folder, species, length);
    std::string consensus;
    const std::vector<Site> sites = readTruth(folder, consensus);
    ASSERT_EQ(consensus.size(), std::size_t(width));
    ASSERT_EQ(sites.size(), std::size_t(genes * species));

    // Counts letters agreeing with the consensus among the 1600 compared. More than 1200 are
    // required, where chance would give about 400.
    int matches = 0;
    std::map<char, int> strands;
    for (std::size_t i = 0; i < sites.size(); ++i) {
        const Site& site = sites[i];
        SCOPED_TRACE("site " + std::to_string(i));
        // Rows run gene by gene and species by species within a gene: row 7 is gene 1, species 3,
        // and its start is compared with row 4, species 0 of the same gene.
        EXPECT_EQ(site.gene, int(i) / species);
        EXPECT_EQ(site.species, int(i) % species);
        EXPECT_EQ(site.width, width);
        EXPECT_EQ(site.start, sites[i - i % species].start); // no indels: same place everywhere
        // Has to hold before the motif is read below, where anything but + is taken as the minus
        // strand.
        ASSERT_TRUE(site.strand == '+' || site.strand == '-');
        ++strands[site.strand];
        EXPECT_EQ(sequences[site.gene][site.species].substr(site.start, width), site.word);
        const std::string motif = site.strand == '+' ? site.word : reverseComplementOf(site.word);
        for (int j = 0; j < width; ++j)
            matches += motif[j] == consensus[j];
    }
    // Instances vary a little and evolve slowly, so they stay close to the consensus,
    // far above the quarter expected by chance.
    EXPECT_GT(matches, int(0.75 * genes * species * width));
    // A strand that never occurred reads as 0 from the map, so it fails the check.
    EXPECT_GT(strands['+'], 0);
    EXPECT_GT(strands['-'], 0);

    const fs::path none = generate("truthNone", "--genes 10 --species 2 --length 100 "
                                                "--planted-fraction 0");
    EXPECT_TRUE(readTruth(none, consensus).empty());
}

TEST(GenerateTool, ZeroLengthBranchesCopyTheRootToEveryLeaf) {
    const fs::path folder =
        generate("copies", "--genes 5 --species 3 --length 120 --branch-lengths 0,0,0,0");
    // Species 0 serves as the reference, since its own branch has length zero as well.
    for (const auto& family : readSequences(folder, 3, 120)) {
        EXPECT_EQ(family[1], family[0]);
        EXPECT_EQ(family[2], family[0]);
    }
}

TEST(GenerateTool, PlantingChangesOnlyTheMotifSites) {
    const std::string tree = "--genes 12 --species 2 --length 150 --seed 5";
    const fs::path bare = generate("plant0", tree + " --planted-fraction 0");
    const fs::path planted = generate("plant1", tree + " --planted-fraction 1");
    const auto bareSequences = readSequences(bare, 2, 150);
    auto plantedSequences = readSequences(planted, 2, 150);
    std::string consensus;
    // Puts the unplanted letters back at each listed site. Whatever still differs afterwards is a
    // change outside the sites or a planted site missing from the truth file. This needs planting
    // to leave the other random choices for the same seed untouched.
    for (const Site& site : readTruth(planted, consensus)) {
        std::string& sequence = plantedSequences[site.gene][site.species];
        sequence.replace(site.start, site.width,
                         bareSequences[site.gene][site.species].substr(site.start, site.width));
    }
    EXPECT_EQ(plantedSequences, bareSequences);
}

TEST(GenerateTool, AGeneDoesNotDependOnHowManyGenesFollow) {
    const fs::path few = generate("few", "--genes 3 --species 2 --length 80 --seed 11");
    const fs::path many = generate("many", "--genes 7 --species 2 --length 80 --seed 11");
    const auto fewSequences = readSequences(few, 2, 80);
    const auto manySequences = readSequences(many, 2, 80);
    // Stops before the loop, which indexes the longer run by the genes of the shorter: genes 0 to
    // 2 must be equal.
    ASSERT_EQ(manySequences.size(), 7u);
    for (std::size_t g = 0; g < fewSequences.size(); ++g)
        EXPECT_EQ(fewSequences[g], manySequences[g]) << "gene " << g;
}

TEST(GenerateTool, BadArgumentsGiveOneLineAndStatusOne) {
    const struct {
        const char* arguments;
        const char* mentions;
    } cases[] = {
        {"--species 2 --length 100", "--genes"},
        {"--genes 0 --species 2 --length 100", "--genes"},
        {"--genes 3 --species 5 --length 100", "--species"},
        {"--genes 3 --species 2 --length 7", "motif width"},
        {"--genes 3 --species 2 --length 100001", "--length"},
        {"--genes 3 --species 2 --length 100 --planted-fraction 1.5", "--planted-fraction"},
        {"--genes 3 --species 2 --length 100 --motif-width 21", "--motif-width"},
        {"--genes 3 --species 2 --length 100 --min-width 7", "--min-width"},
        {"--genes 3 --species 2 --length 100 --background-from-sequences 2", "sequences"},
        {"--genes 3 --species 2 --length 100 --seed -1", "--seed"},
        {"--genes 3 --species 2 --length 100 --branch-lengths 0.1", "needs 2 values"},
        {"--genes 3 --species 2 --length 100 --colour red", "--colour"},
    };
    // Each case must fail with nothing on standard output and a message naming the culprit.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const ToolResult result = runTool(GESTREL_GENERATE_BINARY, c.arguments);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        // An empty text would make size() - 1 wrap around below. There the first newline must also
        // be the last character, which means exactly one line.
        ASSERT_FALSE(result.err.empty());
        EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
        EXPECT_NE(result.err.find(c.mentions), std::string::npos) << result.err;
    }
}

} // namespace
