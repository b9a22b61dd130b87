// gestrel-discover as a user runs it: sites come back in each FASTA file's own frame
// after trimming, the folder appears only when complete, and bad input is refused with
// one line and no folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "childProcess.h"
#include "discover.h"
#include "familyFixture.h"

namespace fs = std::filesystem;

namespace {

// The tests below pass different names, so none of them writes into another's folder. Files of
// several cases within one test do share a folder.
fs::path scratch(const std::string& name) { return emptyFolder(GESTREL_DISCOVER_SCRATCH, name); }

// Binary mode keeps every newline as the single byte given. The stream is a temporary that closes
// at the end of the statement, so the text is on disk before a following command reads it. The
// folder must already exist, since opening a file creates none.
void writeFile(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// The arguments are appended to the command line as they stand, so the caller quotes each path
// itself and keeps a space between the pieces.
ProgramResult discover(const std::string& arguments) {
    return runCommand(quoted(GESTREL_DISCOVER_BINARY) + " " + arguments, GESTREL_DISCOVER_SCRATCH);
}

// A family written as FASTA files, every sequence led by `extra` random bases that
// --trim-to cuts off again; species 1 names its sequences differently, through a map.
std::string writeFamily(const fs::path& folder, const Family& family, int extra) {
    // Every path is added with a space in front, so the returned string can follow directly on the
    // last option of a command line.
    std::string files;
    // The copy holds what is written to disk, while the caller's family stays as it was. The loop
    // reads from the family and writes to the copy, so neither the lead nor the prefix is ever
    // added twice.
    Family shown = family;
    for (std::size_t g = 0; g < family.seqs.size(); ++g)
        for (int s = 0; s < family.speciesCount; ++s) {
            std::string lead;
            // The lead depends on gene, species and position alone, so it is the same in every
            // run. As j * j % 4 alternates between 0 and 1, gene 0 gets ACAC... in species 0,
            // TATA... in species 1 and GTGT... in species 2: the leads of these species agree at
            // no position.
            for (int j = 0; j < extra; ++j)
                lead += "ACGT"[(g * 7 + s * 3 + j * j) % 4];
            shown.seqs[g][s] = lead + family.seqs[g][s];
            if (s == 1) shown.names[g][s] = "sp1_" + family.names[g][s];
        }
    // One row per gene, with its names in species order and tabs between them. Because species 1
    // has the prefix sp1_ in its FASTA file too, a shared name cannot join its sequences to the
    // others; the rows of this table do.
    std::string map;
    for (std::size_t g = 0; g < family.seqs.size(); ++g) {
        for (int s = 0; s < family.speciesCount; ++s)
            map += shown.names[g][s] + (s + 1 < family.speciesCount ? "\t" : "\n");
    }
    writeFile(folder / "map.txt", map);
    // Written for every family, whether or not the test passes it on: a test that leaves out
    // --params makes the program estimate the tree instead.
    writeFile(folder / "params.txt", uniformParameters(family.speciesCount));
    for (int s = 0; s < family.speciesCount; ++s) {
        // The names s0.fa, s1.fa and so on are relied on elsewhere: tests build them again to read
        // or pass single files, and the program's messages and the exported table call the species
        // s0, s1 by them.
        const fs::path path = folder / ("s" + std::to_string(s) + ".fa");
        writeFile(path, fastaText(shown, s));
        files += " " + quoted(path.string());
    }
    return files;
}

// The sequences of a FASTA file by name.
std::map<std::string, std::string> readFastaFile(const fs::path& path) {
    std::map<std::string, std::string> sequences;
    std::string name;
    for (const std::string& line : linesOfText(fileText(path))) {
        // The whole header after '>' is the key, with nothing cut at a space. Further lines are
        // appended, so a sequence wrapped over several lines comes back in one piece, and two
        // records of one name would be joined.
        if (!line.empty() && line[0] == '>')
            name = line.substr(1);
        else
            sequences[name] += line;
    }
    return sequences;
}

TEST(DiscoverRun, SitesLieInEachFastaFilesOwnFrameAfterTrimming) {
    const fs::path folder = scratch("trimmed");
    FixturePlan plan;
    // 150 lead letters stand before the 300 of the plan, and --trim-to 300 keeps the end of the
    // sequence. The first letter searched is therefore number 151 of the FASTA file, and a site
    // found there has to be reported as 151, not as 1.
    plan.genes = 10;
    plan.length = 300;
    plan.planted = "TGACGTCAGT";
    const Family family = fixtureFamily(plan);
    const std::string files = writeFamily(folder, family, 150);
    // A known collection holding the planted motif and another one.
    std::string known = "MEME version 4\n\nALPHABET= ACGT\n\nstrands: + -\n\n";
    for (const std::string& word : {std::string("TGACGTCAGT"), std::string("CCAATT")}) {
        // The word's length picks the name: ten letters make the planted motif, six the other one.
        known += std::string("MOTIF ") + (word.size() == 10 ? "planted" : "other") +
                 "\nletter-probability matrix: alength= 4 w= " + std::to_string(word.size()) +
                 " nsites= 20\n";
        // One matrix row per letter, in the order A, C, G, T: a T gives 0.01 0.01 0.01 0.97, which
        // sums to 1.
        for (char letter : word)
            for (int b = 0; b < 4; ++b)
                known += std::string("ACGT"[b] == letter ? "0.97" : "0.01") + (b < 3 ? " " : "\n");
    }
    writeFile(folder / "known.meme", known);
    const fs::path out = folder / "out";
    const ProgramResult run = discover("--out " + quoted(out.string()) + " --params " +
                                       quoted((folder / "params.txt").string()) + " --map " +
                                       quoted((folder / "map.txt").string()) + " --known " +
                                       quoted((folder / "known.meme").string()) +
                                       " --preset quick --threads 2 --trim-to 300" + files);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_FALSE(fs::exists(out.string() + ".partial"));
    // With a given tree the run folder is named by its widths alone. When the tree is estimated,
    // the name gets a scale at its end, as the next test checks.
    EXPECT_TRUE(fs::exists(out / "runs" / "w5-12" / "control.txt"));
    EXPECT_NE(run.err.find("best motif motif1"), std::string::npos) << run.err;

    // These are the sequences as written, lead included, so the positions in sites.tsv are checked
    // against what a user has on disk rather than against the trimmed text.
    std::vector<std::map<std::string, std::string>> fasta;
    for (int s = 0; s < 3; ++s)
        fasta.push_back(readFastaFile(folder / ("s" + std::to_string(s) + ".fa")));
    const std::vector<std::string> lines = linesOfText(fileText(out / "sites.tsv"));
    ASSERT_GT(lines.size(), 10u);
    EXPECT_EQ(lines[0], "motif\tgene\tspecies\tsequence\tstart\tend\tstrand\tword\tscore");
    bool sawMotif1 = false;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i]);
        const std::vector<std::string> f = fieldsOf(lines[i]);
        ASSERT_EQ(f.size(), 9u);
        const int s = std::stoi(f[2]);
        // The species field counts from 0 and indexes the files. at() throws on an unknown name,
        // so a sequence reported under another species' name fails the test here.
        const std::string& sequence = fasta[s].at(f[3]);
        const std::size_t start = std::stoul(f[4]), end = std::stoul(f[5]);
        ASSERT_GT(start, 150u); // the trimmed-off lead holds no site
        ASSERT_LE(end, sequence.size());
        // Start and end count from 1 and both belong to the site: 151 to 160 is substr(150, 10),
        // ten letters.
        std::string word = sequence.substr(start - 1, end - start + 1);
        // On the minus strand the positions still count along the file's own strand, while the
        // word is given as the motif reads it, so the letters cut out must be turned round before
        // comparing.
        if (f[6] == "-") word = reverseComplementWord(word);
        EXPECT_EQ(word, f[7]);
        if (s == 1) {
            EXPECT_EQ(f[3].rfind("sp1_", 0), 0u);
        }
        if (f[0] == "motif1") sawMotif1 = true;
    }
    EXPECT_TRUE(sawMotif1);

    const std::vector<std::string> summary = linesOfText(fileText(out / "summary.tsv"));
    ASSERT_GE(summary.size(), 2u);
    // rfind with position 0 tests for a prefix, so columns added after origin would not break
    // this. The ten names are the reason for asking at least ten fields of the rows below.
    EXPECT_EQ(summary[0].rfind("rank\tmotif\tconsensus\twidth\tsites\tgenes\tevalue\tbest_match\t"
                               "best_match_evalue\torigin",
                               0),
              0u);
    bool matched = false; // the planted motif is recognised among the known ones
    for (std::size_t i = 1; i < summary.size(); ++i) {
        const std::vector<std::string> f = fieldsOf(summary[i]);
        ASSERT_GE(f.size(), 10u);
        // The E-value is parsed only in a row whose best match is the planted motif; stod would
        // throw on a field that holds no number.
        if (f[7] == "planted" && std::stod(f[8]) < 0.05) matched = true;
    }
    EXPECT_TRUE(matched);
    const std::string meme = fileText(out / "motifs.meme");
    // The space after the name matters: without it, a file holding just motif10 would pass.
    EXPECT_NE(meme.find("MOTIF motif1 "), std::string::npos);
    EXPECT_NE(meme.find(" E= "), std::string::npos);
    EXPECT_NE(meme.find("with a pseudocount of 1 per column"), std::string::npos);
    EXPECT_TRUE(fs::exists(out / "report.html"));

    // Each motif's matrix and counts are those of the sites sites.tsv lists.
    std::map<std::string, std::vector<std::string>> siteWords;
    // The words are grouped by motif, already in the motif's direction on either strand, as
    // checked above. Letter j of each word thus belongs to column j of the matrix, and the counts
    // can be taken from the words directly.
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string> f = fieldsOf(lines[i]);
        siteWords[f[0]].push_back(f[7]);
    }
    const MotifSet reported = readMotifFile((out / "motifs.meme").string());
    // One line of the summary is its header, so the MEME file must hold exactly one motif for each
    // remaining row.
    ASSERT_EQ(reported.motifs.size(), summary.size() - 1);
    for (const Motif& motif : reported.motifs) {
        SCOPED_TRACE(motif.id);
        // The lookup creates an empty entry for a motif without listed sites. The assertion after
        // it stops the test there, before comparisons with no words behind them.
        const std::vector<std::string>& words = siteWords[motif.id];
        ASSERT_FALSE(words.empty());
        EXPECT_EQ(motif.sites, double(words.size()));
        for (const char* file : {".jaspar", ".svg", "_rc.svg"}) {
            EXPECT_TRUE(fs::exists(out / "motifs" / (motif.id + file))) << file;
            EXPECT_FALSE(fs::exists(out / (motif.id + file))) << file;
        }
        const std::vector<std::string> jaspar =
            linesOfText(fileText(out / "motifs" / (motif.id + ".jaspar")));
        // A header and one row per letter, which is why letter b is found in row b + 1.
        ASSERT_EQ(jaspar.size(), 5u);
        for (int b = 0; b < 4; ++b) {
            std::string row = jaspar[std::size_t(b) + 1];
            // A row opens like "A  [", four characters, and the counts start right after them. The
            // closing bracket is never reached, as one number is read per column of the motif.
            ASSERT_EQ(row.substr(0, 4), std::string(1, "ACGT"[b]) + "  [");
            std::istringstream counts(row.substr(4));
            for (std::size_t j = 0; j < motif.columns.size(); ++j) {
                int count = 0, expected = 0;
                counts >> count;
                for (const std::string& word : words)
                    expected += word[j] == "ACGT"[b];
                EXPECT_EQ(count, expected) << "ACGT"[b] << " at " << j;
                // The single pseudocount of a column is shared out by the background. With 20
                // sites, 19 of them T, and a background of 0.3 for T, the probability is (19 +
                // 0.3) / 21, about 0.919.
                const double probability =
                    (expected + reported.background[b]) / (double(words.size()) + 1.0);
                // Six decimals per printed probability, and the reader divides each
                // column by its printed sum: up to about 2.5e-6 apart.
                EXPECT_NEAR(motif.columns[j][b], probability, 3e-6);
            }
        }
    }

    // Biopython (Debian's, for /usr/bin/python3, as CI installs it) reads the same motifs,
    // the note on the pseudocount in between, and the counts of the JASPAR file.
    const std::string python = "/usr/bin/python3";
    // Where the import fails, this part is passed over and the rest of the test still runs.
    if (runCommand(python + " -c 'import Bio.motifs'", folder).status == 0) {
        const std::string script =
            "import sys\nfrom Bio import motifs\n"
            "for m in motifs.parse(open(sys.argv[1]), 'minimal'):\n"
            "    c = motifs.read(open(sys.argv[2] + '/' + m.name + '.jaspar'), 'jaspar').counts\n"
            "    print(m.name, m.num_occurrences, m.length, int(sum(c[b][0] for b in 'ACGT')))\n";
        writeFile(folder / "readMeme.py", script);
        const ProgramResult read =
            runCommand(python + " " + ::quoted((folder / "readMeme.py").string()) + " " +
                           ::quoted((out / "motifs.meme").string()) + " " +
                           ::quoted((out / "motifs").string()),
                       folder);
        ASSERT_EQ(read.status, 0) << read.err;
        // The site count is expected twice in a line: once as the occurrences in the MEME file,
        // and once as the sum of the first column of the JASPAR counts, to which every site adds
        // one letter. This ties the two files to each other as well as to sites.tsv.
        std::string expected;
        for (const Motif& motif : reported.motifs) {
            const std::size_t sites = siteWords[motif.id].size();
            expected += motif.id + " " + std::to_string(sites) + " " +
                        std::to_string(motif.columns.size()) + " " + std::to_string(sites) + "\n";
        }
        EXPECT_EQ(read.out, expected);
    }

    // gestrel-export on a run folder shows the genes' own names, species 1's included.
    std::string results;
    // The results file is found by its ending, so the test need not know the rest of its name.
    // Directory order is unspecified; if several files matched, the last one visited would be
    // used.
    for (const fs::directory_entry& entry : fs::directory_iterator(out / "runs" / "w5-12"))
        if (entry.path().string().find("_MotifFound.txt") != std::string::npos)
            results = entry.path().string();
    ASSERT_FALSE(results.empty());
    // The global qualification is needed for results: it is a modifiable std::string, so
    // argument-dependent lookup can also find std::quoted where <iomanip> is included, and its
    // overload for modifiable strings is the closer match.
    const ProgramResult exported =
        runCommand(quoted(GESTREL_EXPORT_BINARY) + " " + ::quoted(results) + " " +
                       quoted((folder / "exported").string()),
                   folder);
    ASSERT_EQ(exported.status, 0) << exported.err;
    EXPECT_NE(exported.err.find("original names from"), std::string::npos) << exported.err;
    const std::vector<std::string> exportedSites =
        linesOfText(fileText(folder / "exported" / "sites.tsv"));
    ASSERT_GT(exportedSites.size(), 1u);
    for (std::size_t i = 1; i < exportedSites.size(); ++i) {
        SCOPED_TRACE(exportedSites[i]);
        const std::vector<std::string> f = fieldsOf(exportedSites[i]);
        ASSERT_EQ(f.size(), 10u);
        EXPECT_EQ(f[8], "s" + f[3]); // the species label, from its FASTA file's name
        EXPECT_TRUE(fasta[std::stoul(f[3])].count(f[9])) << "a sequence name of that file";
    }
}

TEST(DiscoverRun, WithoutATreeTheSequencesGiveItAndAGivenTreeFarOffIsWarnedOf) {
    const fs::path folder = scratch("tree");
    FixturePlan plan;
    plan.genes = 10;
    plan.length = 300;
    plan.planted = "TGACGTCAGT";
    // Species 0 is the ancestor unchanged, species 1 and 2 each take 10 % random letters.
    const std::string files = writeFamily(folder, fixtureFamily(plan), 0);
    const std::string map = " --map " + quoted((folder / "map.txt").string());
    const ProgramResult estimated = discover("--out " + quoted((folder / "estimated").string()) +
                                             map + " --preset quick --threads 2" + files);
    ASSERT_EQ(estimated.status, 0) << estimated.err;
    EXPECT_NE(estimated.err.find("tree estimated from the sequences: branch lengths "),
              std::string::npos)
        << estimated.err;
    // No given tree means nothing to hold the estimate against, so the warning about a branch must
    // stay out.
    EXPECT_EQ(estimated.err.find("warning: the branch"), std::string::npos) << estimated.err;
    EXPECT_NE(fileText(folder / "estimated" / "report.html")
                  .find("Tree estimated from the sequences: branch lengths "),
              std::string::npos);
    EXPECT_TRUE(
        fs::exists(folder / "estimated" / "runs" / "w5-12_scale1.0" / "params_scale1.0.txt"));

    // The parameter file's 0.1 per branch gives species 0, nearly the ancestor itself, a
    // branch ten times too long.
    const ProgramResult given = discover("--out " + quoted((folder / "given").string()) +
                                         " --params " + quoted((folder / "params.txt").string()) +
                                         map + " --preset quick --threads 2" + files);
    ASSERT_EQ(given.status, 0) << given.err;
    // The text is checked up to "about " because the number that follows is estimated from the
    // sequences. Species 1 is the counterpart below: with 10 % random letters, 0.1 is close enough
    // to pass without a warning.
    EXPECT_NE(given.err.find("warning: the branch to s0: 0.1 in the given tree, about "),
              std::string::npos)
        << given.err;
    EXPECT_EQ(given.err.find("warning: the branch to s1 "), std::string::npos) << given.err;
}

// One file given for two species: every word is conserved between them, so the planted
// motif and chance alike would be called; nothing is, and the warning says why.
TEST(DiscoverRun, OneSpeciesGivenTwiceIsWarnedOfAndNothingIsCalled) {
    const fs::path folder = scratch("twice");
    FixturePlan plan;
    plan.genes = 10;
    plan.length = 300;
    plan.planted = "TGACGTCAGT";
    // The returned list is not used, since the files are named by hand below: s0 twice and s2,
    // still three, as the parameter file describes. Species 1, the one with prefixed names, is
    // left out, so no map is needed.
    writeFamily(folder, fixtureFamily(plan), 0);
    const std::string s0 = quoted((folder / "s0.fa").string());
    const ProgramResult run =
        discover("--out " + quoted((folder / "out").string()) + " --params " +
                 quoted((folder / "params.txt").string()) + " --preset quick --threads 2 " + s0 +
                 " " + s0 + " " + quoted((folder / "s2.fa").string()));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("are identical over 100% of their length: identical species carry no "
                           "evolutionary signal, so no motif is called"),
              std::string::npos)
        << run.err;
    const std::vector<std::string> summary = linesOfText(fileText(folder / "out" / "summary.tsv"));
    ASSERT_GE(summary.size(), 2u);
    // The motifs are still listed in the summary; not being called shows in field 6, the E-value,
    // which must be at least 1 in every row.
    for (std::size_t i = 1; i < summary.size(); ++i)
        EXPECT_GE(std::stod(fieldsOf(summary[i])[6]), 1.0) << summary[i];
}

// The README's first example: real promoters, no tree given, the factor's own motif first
// and called (quick preset here, to keep the test short; the README runs the default).
TEST(DiscoverRun, TheBundledRealExampleFindsItsFactorWithoutATree) {
    const fs::path folder = scratch("example");
    const std::string example = std::string(GESTREL_EXAMPLES) + "/yeast-abf1/";
    const ProgramResult run =
        discover("--out " + quoted((folder / "out").string()) +
                 " --known yeast --preset quick --threads 2 " + quoted(example + "Scer.fa") + " " +
                 quoted(example + "Spar.fa") + " " + quoted(example + "Sarb.fa"));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("tree estimated from the sequences: branch lengths "), std::string::npos)
        << run.err;
    const std::vector<std::string> summary = linesOfText(fileText(folder / "out" / "summary.tsv"));
    ASSERT_GE(summary.size(), 2u);
    // Row 0 is the header, so this is the motif ranked first. Finding the factor further down the
    // table would not be enough.
    const std::vector<std::string> first = fieldsOf(summary[1]);
    ASSERT_GE(first.size(), 9u);
    EXPECT_EQ(first[7], "ABF1 MacIsaac2006") << summary[1];
    EXPECT_LE(std::stod(first[6]), 0.05) << summary[1];
}

TEST(DiscoverRun, BadInputIsRefusedWithOneLineAndNoFolder) {
    const fs::path folder = scratch("refused");
    FixturePlan plan;
    plan.genes = 5;
    plan.length = 60;
    const Family family = fixtureFamily(plan);
    const std::string files = writeFamily(folder, family, 0);
    FixturePlan small = plan;
    small.genes = 2;
    // The two-gene family needs a folder of its own: writeFamily uses the same file names each
    // time and would overwrite the five-gene files that the other cases read.
    fs::create_directories(folder / "two");
    const std::string twoGenes = writeFamily(folder / "two", fixtureFamily(small), 0);
    writeFile(folder / "bad.fa", ">gene1\nACGT1ACGT\n");
    writeFile(folder / "gapped.fa", ">gene1\nACGT-ACGT\n");
    fs::create_directories(folder / "full");
    writeFile(folder / "full" / "keep.txt", "mine");
    const std::string params = " --params " + quoted((folder / "params.txt").string());
    const std::string map = " --map " + quoted((folder / "map.txt").string());
    // Apart from the fault it is about, a case is kept valid, so that no other check answers
    // first: the bad and the gapped file are given three times to match the three species of the
    // parameter file. The message is looked for as a part of the error line.
    struct Case {
        const char* what;
        std::string arguments;
        std::string message;
    } cases[] = {
        {"an output folder in use",
         "--out " + quoted((folder / "full").string()) + params + map + files,
         "exists and is not empty"},
        {"fewer than three genes",
         "--out " + quoted((folder / "out").string()) + " --params " +
             quoted((folder / "two" / "params.txt").string()) + " --map " +
             quoted((folder / "two" / "map.txt").string()) + twoGenes,
         "2 genes left, at least 3 are needed"},
        {"a digit in a sequence",
         "--out " + quoted((folder / "out").string()) + params + " " +
             quoted((folder / "bad.fa").string()) + " " + quoted((folder / "bad.fa").string()) +
             " " + quoted((folder / "bad.fa").string()),
         "bad.fa:2: character '1' in column 5 is not a letter"},
        // As gestrel-prepare, the message offers --strip-gaps.
        {"a gap in a sequence",
         "--out " + quoted((folder / "out").string()) + params + " " +
             quoted((folder / "gapped.fa").string()) + " " +
             quoted((folder / "gapped.fa").string()) + " " +
             quoted((folder / "gapped.fa").string()),
         "gapped.fa:2: character '-' in column 5 is not a letter (sequences may hold letters "
         "only; --strip-gaps removes the gaps of aligned FASTA)"},
        {"two trees",
         "--out " + quoted((folder / "out").string()) + params +
             " --branch-lengths 0.1,0.1,0.1,0.1" + map + files,
         "give --params or --branch-lengths, not both"},
        {"one species",
         "--out " + quoted((folder / "out").string()) + params + " " +
             quoted((folder / "s0.fa").string()),
         "give 2 to 4 FASTA files"},
        {"no rounds",
         "--out " + quoted((folder / "out").string()) + params + map + " --rounds 0" + files,
         "--rounds must be from 1 to 10 (got 0)"},
        {"an unknown preset",
         "--out " + quoted((folder / "out").string()) + params + map + " --preset fast" + files,
         "--preset must be quick, default or thorough"},
        {"background genes of one species of three",
         "--out " + quoted((folder / "out").string()) + params + map + " --background-genes " +
             quoted((folder / "s0.fa").string()) + files,
         "give --background-genes once per species, as the input (3 FASTA files), got 1"},
        // The input's own genes are left out of the background: nothing is left.
        {"background genes that are the input's",
         "--out " + quoted((folder / "out").string()) + params + map + " --background-genes " +
             quoted((folder / "s0.fa").string()) + " --background-genes " +
             quoted((folder / "s1.fa").string()) + " --background-genes " +
             quoted((folder / "s2.fa").string()) + files,
         "--background-genes: 0 genes outside the input are found in every species' file under "
         "one name, at least 20 are needed"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        const ProgramResult run = discover(test.arguments);
        EXPECT_EQ(run.status, 1);
        // Progress lines may come before the error, so the last line is the one examined: it must
        // begin with the program's name and hold the message.
        const std::vector<std::string> lines = linesOfText(run.err);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back().rfind("gestrel-discover: ", 0), 0u) << run.err;
        EXPECT_NE(lines.back().find(test.message), std::string::npos) << run.err;
        // All the cases but the first name this same output folder, so anything left behind by one
        // would also disturb those after it.
        EXPECT_FALSE(fs::exists(folder / "out"));
        EXPECT_FALSE(fs::exists(folder / "out.partial"));
    }
    EXPECT_EQ(fileText(folder / "full" / "keep.txt"), "mine");
}

TEST(DiscoverRun, AFailedGestrelRunKeepsItsFolderAndItsMessage) {
    const fs::path folder = scratch("failed");
    FixturePlan plan;
    plan.genes = 5;
    plan.length = 80;
    const std::string files = writeFamily(folder, fixtureFamily(plan), 0);
    const fs::path fake = folder / "gestrel";
    writeFile(fake, "#!/bin/sh\necho 'There must be something wrong with the parameter input'\n"
                    "exit 1\n");
    // A file written through a stream is not executable, and the script could not be started
    // without this.
    fs::permissions(fake, fs::perms::owner_all);
    const fs::path out = folder / "out";
    const ProgramResult run = discover("--out " + quoted(out.string()) + " --params " +
                                       quoted((folder / "params.txt").string()) + " --map " +
                                       quoted((folder / "map.txt").string()) + " --gestrel " +
                                       quoted(fake.string()) + " --preset quick" + files);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("gestrel-discover: gestrel run w5-12 failed: There must be something "
                           "wrong with the parameter input; its folder is kept in"),
              std::string::npos)
        << run.err;
    EXPECT_FALSE(fs::exists(out));
    // The settings and the log remain for the user to look into, while the summary is absent
    // because the failure came before any results.
    EXPECT_TRUE(fs::exists(out.string() + ".partial/runs/w5-12/control.txt"));
    EXPECT_TRUE(fs::exists(out.string() + ".partial/log.txt"));
    EXPECT_FALSE(fs::exists(out.string() + ".partial/summary.tsv"));

    // A second run replaces the folder a failed run of its own left.
    const ProgramResult again = discover(
        "--out " + quoted(out.string()) + " --params " + quoted((folder / "params.txt").string()) +
        " --map " + quoted((folder / "map.txt").string()) + " --preset quick" + files);
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_TRUE(fs::exists(out / "summary.tsv"));
    EXPECT_FALSE(fs::exists(out.string() + ".partial"));
}

TEST(DiscoverRun, ASecondRoundSearchesWithTheFirstMotifsSitesMasked) {
    const fs::path folder = scratch("rounds");
    FixturePlan first;
    first.genes = 10;
    first.length = 200;
    first.planted = "TGACGTCAGT";
    first.plantedShare = 1.0;
    FixturePlan second = first;
    second.planted = "CCATTAGGGC";
    second.plantedShare = 0.7;
    // Another seed gives the second half different random letters from the first; with the same
    // one, the two halves could resemble each other beyond the planted words.
    second.seed = 2;
    // Each gene carries the first word in its first half, most the second in the other.
    Family family = fixtureFamily(first);
    const Family other = fixtureFamily(second);
    for (std::size_t g = 0; g < family.seqs.size(); ++g)
        for (int s = 0; s < family.speciesCount; ++s) {
            family.seqs[g][s] += other.seqs[g][s];
            // The stored length has to follow the sequence, which has just grown by the second
            // half; otherwise the two fields of the family would disagree.
            family.lengths[g][s] = family.seqs[g][s].size();
        }
    const std::string files = writeFamily(folder, family, 0);
    const fs::path out = folder / "out";
    const ProgramResult run = discover("--out " + quoted(out.string()) + " --params " +
                                       quoted((folder / "params.txt").string()) + " --map " +
                                       quoted((folder / "map.txt").string()) +
                                       " --preset quick --threads 2 --rounds 2" + files);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("round 2: "), std::string::npos) << run.err;
    EXPECT_NE(fileText(out / "candidates.tsv").find("\tround2/words"), std::string::npos);

    // The second round's runs saw the first motif's sites as N, and the other word intact.
    const std::string masked = fileText(out / "runs" / "round2" / "w5-12" / "sequences.txt");
    // These count matches of a line with a word, not sites. The six middle letters suffice for the
    // first word: ACGTCA, or TGACGT on the other strand. An unmasked TGACGTCAGT contains both and
    // counts twice, so the limit of 3 below is tight. The second word must be there with all ten
    // letters.
    int firstLeft = 0, secondLeft = 0;
    for (const std::string& line : linesOfText(masked)) {
        for (const std::string& word : {first.planted, reverseComplementWord(first.planted)})
            if (line.find(word.substr(2, 6)) != std::string::npos) ++firstLeft;
        for (const std::string& word : {second.planted, reverseComplementWord(second.planted)})
            if (line.find(word) != std::string::npos) ++secondLeft;
    }
    EXPECT_LE(firstLeft, 3) << masked;
    EXPECT_GE(secondLeft, 10);
    EXPECT_NE(masked.find("NNNNNN"), std::string::npos);

    // Both words are reported, whichever round found them.
    const std::string summary = fileText(out / "summary.tsv");
    for (const std::string& word : {first.planted, second.planted}) {
        SCOPED_TRACE(word);
        // A reported consensus may lack the word's end letters or be written for the other strand,
        // so its middle is sought both ways: ATTAGG or CCTAAT for the second word.
        const std::string core = word.substr(2, 6);
        EXPECT_TRUE(summary.find(core) != std::string::npos ||
                    summary.find(reverseComplementWord(core)) != std::string::npos)
            << summary;
    }
}

// The library's one call does what the program does: the same files, byte for byte, from
// the same settings, with no process started for discover itself.
TEST(DiscoverRun, TheLibrarysOneCallWritesWhatTheProgramWrites) {
    const fs::path folder = scratch("library");
    FixturePlan plan;
    plan.genes = 8;
    plan.length = 200;
    plan.planted = "TGACGTCAGT";
    const std::string files = writeFamily(folder, fixtureFamily(plan), 0);
    const fs::path byProgram = folder / "program";
    const ProgramResult run =
        discover("--out " + quoted(byProgram.string()) + " --params " +
                 quoted((folder / "params.txt").string()) + " --map " +
                 quoted((folder / "map.txt").string()) + " --preset quick --threads 2" + files);
    ASSERT_EQ(run.status, 0) << run.err;

    // The settings repeat the program's options one by one, with the files in the same order. The
    // output folder is the one difference, so files that are equal byte for byte cannot contain
    // its path.
    DiscoverSettings settings;
    settings.out = (folder / "library").string();
    settings.params = (folder / "params.txt").string();
    settings.map = (folder / "map.txt").string();
    settings.preset = "quick";
    settings.threads = 2;
    for (int s = 0; s < plan.species; ++s)
        settings.files.push_back((folder / ("s" + std::to_string(s) + ".fa")).string());
    settings.self = GESTREL_DISCOVER_BINARY; // its companions lie beside it
    const DiscoverResult result = runDiscovery(settings);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.folder, settings.out);
    EXPECT_GT(result.motifs, 0u);
    EXPECT_FALSE(fs::exists(settings.out + ".partial"));
    for (const char* name : {"summary.tsv", "sites.tsv", "sites.bed", "motifs.meme",
                             "candidates.tsv", "motifs/motif1.jaspar", "motifs/motif1.svg"}) {
        SCOPED_TRACE(name);
        // Two empty texts would compare equal, so the program's file must first be shown to hold
        // something.
        EXPECT_FALSE(fileText(byProgram / name).empty());
        EXPECT_EQ(fileText(fs::path(settings.out) / name), fileText(byProgram / name));
    }
}

} // namespace
