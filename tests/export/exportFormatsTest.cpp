// The export's files, from one small record whose counts are known by hand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "childProcess.h"
#include "exportFormats.h"
#include "smallRecord.h"

namespace {

ResultsFile smallResults() {
    ResultsFile results;
    InputError error;
    EXPECT_TRUE(parseResults(smallRecord, results, error)) << error.message;
    return results;
}

TEST(ExportFormats, MemeHoldsTheInstanceFrequenciesOfEverySpecies) {
    EXPECT_EQ(memeText(smallResults(), {0.3, 0.2, 0.2, 0.3}),
              "MEME version 4\n\nALPHABET= ACGT\n\nstrands: + -\n\n"
              "Background letter frequencies\n"
              "A 0.300000 C 0.200000 G 0.200000 T 0.300000\n"
              "\nMOTIF motif0_s0 ACG\n"
              "letter-probability matrix: alength= 4 w= 3 nsites= 3 E= 0\n"
              " 1.000000 0.000000 0.000000 0.000000\n"
              " 0.333333 0.666667 0.000000 0.000000\n"
              " 0.000000 0.000000 1.000000 0.000000\n"
              "\nMOTIF motif0_s1 ACT\n"
              "letter-probability matrix: alength= 4 w= 3 nsites= 2 E= 0\n"
              " 1.000000 0.000000 0.000000 0.000000\n"
              " 0.000000 1.000000 0.000000 0.000000\n"
              " 0.000000 0.000000 0.000000 1.000000\n");
}

TEST(ExportFormats, JasparHoldsTheInstanceCounts) {
    EXPECT_EQ(jasparText(smallResults().records[0], 0), ">motif0_s0 ACG\n"
                                                        "A  [   3   1   0 ]\n"
                                                        "C  [   0   2   0 ]\n"
                                                        "G  [   0   0   3 ]\n"
                                                        "T  [   0   0   0 ]\n");
}

TEST(ExportFormats, SitesGiveReverseStartsOnlyWithTheSequences) {
    const ResultsFile results = smallResults();
    const std::string header = "record\tconsensus\tgene\tspecies\tstart\tend\tstrand\tword\t"
                               "species_name\tsequence_name\n";
    EXPECT_EQ(sitesTsv(results, nullptr), header + "motif0\tACG\tg1\t0\t2\t4\t+\tACG\t0\tg1\n"
                                                   "motif0\tACT\tg1\t1\tna\tna\t-\tACT\t1\tg1\n"
                                                   "motif0\tACG\tg2\t0\tna\tna\t-\tACG\t0\tg2\n"
                                                   "motif0\tACG\tg3\t0\t1\t3\t+\tAAG\t0\tg3\n"
                                                   "motif0\tACT\tg3\t1\t4\t6\t+\tACT\t1\tg3\n");
    EXPECT_EQ(sitesTsv(results, &smallSequences), header +
                                                      "motif0\tACG\tg1\t0\t2\t4\t+\tACG\t0\tg1\n"
                                                      "motif0\tACT\tg1\t1\t3\t5\t-\tACT\t1\tg1\n"
                                                      "motif0\tACG\tg2\t0\t1\t3\t-\tACG\t0\tg2\n"
                                                      "motif0\tACG\tg3\t0\t1\t3\t+\tAAG\t0\tg3\n"
                                                      "motif0\tACT\tg3\t1\t4\t6\t+\tACT\t1\tg3\n");
}

// Names from a names.txt: labels and sequence names in the table, the BED file and the
// FASTA file; names a spreadsheet would run as formulas are quoted, and a '|' inside a
// name cannot be taken for the one between name and species.
TEST(ExportFormats, OriginalNamesStaySafeInEveryTable) {
    ResultsFile results = smallResults();
    ExportSources sources;
    sources.speciesLabels = {"scer", "=spar"};
    sources.sequenceNames = {{"YAL001|C", "+x1"}, {"@y2", "-y2"}, {"g3", "a%b"}};
    const std::vector<std::string> rows = linesOfText(sitesTsv(results, &smallSequences, sources));
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[1], "motif0\tACG\tg1\t0\t2\t4\t+\tACG\tscer\tYAL001|C");
    EXPECT_EQ(rows[2], "motif0\tACT\tg1\t1\t3\t5\t-\tACT\t\"'=spar\"\t\"'+x1\"");
    EXPECT_EQ(rows[3], "motif0\tACG\tg2\t0\t1\t3\t-\tACG\tscer\t\"'@y2\"");
    EXPECT_EQ(tsvCell("-\"q\""), "\"'-\"\"q\"\"\"");
    EXPECT_EQ(tsvCell("ok=1"), "ok=1");

    EXPECT_EQ(sitesBed(results, &smallSequences, sources),
              "+x1|=spar\t2\t5\tmotif0_ACG\t1000\t-\n"
              "@y2|scer\t0\t3\tmotif0_ACG\t500\t-\n"
              "YAL001%7CC|scer\t1\t4\tmotif0_ACG\t1000\t+\n"
              "a%25b|=spar\t3\t6\tmotif0_ACG\t1000\t+\n"
              "g3|scer\t0\t3\tmotif0_ACG\t1000\t+\n");
    const std::string fasta = sequencesFasta(smallSequences, sources);
    for (const char* reference :
         {">YAL001%7CC|scer\n", ">+x1|=spar\n", ">@y2|scer\n", ">-y2|=spar\n", ">a%25b|=spar\n"})
        EXPECT_NE(fasta.find(reference), std::string::npos) << reference;

    // A track line only on request.
    EXPECT_EQ(sitesBed(results, nullptr).find("track"), std::string::npos);
    sources.track = true;
    sources.resultsName = "runs/set_MotifFound.txt";
    EXPECT_EQ(
        sitesBed(results, nullptr, sources)
            .rfind("track name=gestrel description=\"gestrel motifs of set_MotifFound.txt\"", 0),
        0u);
}

TEST(ExportFormats, BedIsSortedByReferenceThenStart) {
    ResultsFile results = smallResults();
    ResultRecord second = results.records[0];
    second.label = "motif1";
    second.consensus = {"AAG", "ACT"};
    // The same sites, moved left: each comes before its motif0 twin in the file.
    for (ResultGene& gene : second.genes)
        for (int& position : gene.positions)
            if (position > 1) --position;
    results.records.push_back(second);
    const std::vector<std::string> lines = linesOfText(sitesBed(results, nullptr));
    ASSERT_EQ(lines.size(), 6u);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string> a = fieldsOf(lines[i - 1]);
        const std::vector<std::string> b = fieldsOf(lines[i]);
        EXPECT_TRUE(a[0] < b[0] || (a[0] == b[0] && std::stol(a[1]) <= std::stol(b[1])))
            << lines[i - 1] << " before " << lines[i];
    }
    EXPECT_EQ(lines[0], "g1|0\t0\t3\tmotif1_AAG\t1000\t+");
    EXPECT_EQ(lines[1], "g1|0\t1\t4\tmotif0_ACG\t1000\t+");
}

TEST(ExportFormats, BedScoresTheShareOfSpeciesCarryingTheMotif) {
    const ResultsFile results = smallResults();
    // One name per motif: the reference species' consensus in every species.
    EXPECT_EQ(sitesBed(results, &smallSequences), "g1|0\t1\t4\tmotif0_ACG\t1000\t+\n"
                                                  "g1|1\t2\t5\tmotif0_ACG\t1000\t-\n"
                                                  "g2|0\t0\t3\tmotif0_ACG\t500\t-\n"
                                                  "g3|0\t0\t3\tmotif0_ACG\t1000\t+\n"
                                                  "g3|1\t3\t6\tmotif0_ACG\t1000\t+\n");
    // Without the lengths a reverse-strand site cannot be placed.
    EXPECT_EQ(sitesBed(results, nullptr), "g1|0\t1\t4\tmotif0_ACG\t1000\t+\n"
                                          "g3|0\t0\t3\tmotif0_ACG\t1000\t+\n"
                                          "g3|1\t3\t6\tmotif0_ACG\t1000\t+\n");
}

TEST(ExportFormats, FastaNamesEverySequenceAsTheBedFileDoes) {
    const std::string long70(70, 'A');
    EXPECT_EQ(sequencesFasta({{"g1", {"ACGT", long70}}}),
              ">g1|0\nACGT\n>g1|1\n" + long70.substr(0, 60) + "\n" + long70.substr(60) + "\n");
}

struct LogoLetter {
    std::string colour;
    double y;      // top of the letter
    double height; // in pixels, 60 to the bit
};

// The number after `key` in text, from `from` on.
double numberAfter(const std::string& text, const std::string& key, std::size_t from) {
    return std::stod(text.substr(text.find(key, from) + key.size()));
}

// The letters of one logo column in drawing order, read back from the SVG: each is a
// path "translate(x y) scale(sx sy)" of a 100-unit glyph.
std::vector<LogoLetter> lettersOfColumn(const std::string& svg, int column) {
    std::vector<LogoLetter> letters;
    const std::string start = "<path fill=\"";
    for (std::size_t at = svg.find(start); at != std::string::npos; at = svg.find(start, at + 1)) {
        const double x = numberAfter(svg, "translate(", at);
        if (int((x - 46.0) / 28.0) != column) continue;
        const std::size_t scale = svg.find("scale(", at);
        const double height = numberAfter(svg, " ", scale) * 100.0;
        const std::size_t translate = svg.find("translate(", at);
        letters.push_back(
            {svg.substr(at + start.size(), 7), numberAfter(svg, " ", translate), height});
    }
    return letters;
}

TEST(ExportFormats, LogoLettersStandForFrequencyTimesInformation) {
    const ResultsFile results = smallResults();
    const std::string svg = logoSvg(countInstances(results.records[0], 0), "motif0, species 0");
    EXPECT_NE(svg.find("<title>motif0, species 0</title>"), std::string::npos);

    // A base in every instance fills the full two bits.
    const std::vector<LogoLetter> first = lettersOfColumn(svg, 0);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].colour, "#00a000");
    EXPECT_NEAR(first[0].height, 120.0, 0.01);

    // A 1 : C 2 holds 2 - H(1/3, 2/3) = 1.0817 bits; C, the more frequent, on top.
    const std::vector<LogoLetter> second = lettersOfColumn(svg, 1);
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(second[0].colour, "#00a000");
    EXPECT_EQ(second[1].colour, "#0000cc");
    EXPECT_NEAR(second[0].height, 60.0 * 1.0817 / 3.0, 0.01);
    EXPECT_NEAR(second[1].height, 60.0 * 1.0817 * 2.0 / 3.0, 0.01);
    EXPECT_LT(second[1].y, second[0].y);
    EXPECT_NEAR(second[1].y + second[1].height, second[0].y, 0.02);

    // The x axis is numbered from 1, the y axis in bits from 0 to 2.
    for (const char* label : {">1</text>", ">2</text>", ">3</text>", ">0.5</text>", ">bits</text>"})
        EXPECT_NE(svg.find(label), std::string::npos) << label;
    EXPECT_EQ(svg.find(">4</text>"), std::string::npos);

    // No instance at all: a uniform column carries nothing.
    ResultRecord empty = results.records[0];
    for (ResultGene& gene : empty.genes)
        gene.words[1] = "na";
    EXPECT_TRUE(lettersOfColumn(logoSvg(countInstances(empty, 1), ""), 0).empty());
}

TEST(ExportFormats, ReportListsTheMotifsByScoreAndStandsAlone) {
    ResultsFile results = smallResults();
    ResultRecord better = results.records[0];
    better.label = "motif1";
    better.score = 3.5;
    better.scoreText = "3.500000e+00";
    better.genes[0].name = "<g&1>";
    results.records.push_back(better);
    ExportSources sources;
    sources.resultsName = "run_MotifFound.txt";
    const std::string page = reportHtml(results, &smallSequences, sources);

    EXPECT_LT(page.find("<section class=\"motif\" id=\"motif1\">"),
              page.find("<section class=\"motif\" id=\"motif0\">"));
    std::size_t logos = 0;
    for (std::size_t at = page.find("<svg"); at != std::string::npos;
         at = page.find("<svg", at + 1))
        ++logos;
    // Every species' logo and its reverse complement.
    EXPECT_EQ(logos, 8u);
    EXPECT_NE(page.find("<td>&lt;g&amp;1&gt;</td>"), std::string::npos);
    EXPECT_EQ(page.find("<g&1>"), std::string::npos);
    // Reverse-strand instance of g2 in species 0: window 1..3 on the given strand.
    // It is shown with the bases beside it on its strand: CGTAA read backwards.
    EXPECT_NE(page.find("<td>g2</td><td class=\"word\"><span class=\"flank\">TT</span>ACG<span "
                        "class=\"flank\"></span></td><td>1&ndash;3</td><td "
                        "class=\"rev\">&minus;</td>"),
              std::string::npos);
    // Nothing is fetched: no scripts, style sheets, images or links out of the page.
    for (const char* outside : {"<script", "<link", "<img", "src=", "url(", "@import", "href=\"h"})
        EXPECT_EQ(page.find(outside), std::string::npos) << outside;

    // Without sequences the reverse-strand instance keeps its window count.
    const std::string unplaced = reportHtml(results, nullptr, sources);
    EXPECT_NE(unplaced.find("<td>window 3 from the end</td>"), std::string::npos);
}

TEST(ExportFormats, ReportGivesTheRunsContext) {
    const ResultsFile results = smallResults();
    ExportSources sources;
    sources.resultsName = "sequences_10_100_params_4096_1_MotifFound.txt";
    sources.controlName = "control.txt";
    sources.controlRows = {"./", "sequences.txt", "params.txt", "3", "2", "5", "12",
                           "10", "100",           "0"};
    sources.parametersName = "params.txt";
    sources.sequencesName = "sequences.txt";
    sources.namesName = "names.txt";
    sources.version = "9.8.7";
    sources.speciesLabels = {"scer", "spar"};
    sources.sequenceNames = {{"YAL001C", "spar_1"}, {"g2", "spar_2"}, {"g3", "spar_3"}};
    const std::string page = reportHtml(results, &smallSequences, sources);
    for (const char* part : {
             "scer (species 0)",
             "spar (species 1)",                       // species names
             "gestrel-export 9.8.7",                   // the version
             "log posterior",                          // what the score is
             "<span class=\"word\">params.txt</span>", // the parameter file
             "<th>control row 8</th><td><span class=\"word\">10</span> (seeds refined",
             "<span class=\"seqname\">YAL001C</span>", // original names
             "<span class=\"seqname\">spar_3</span>",
             "<details class=\"rc\"><summary>reverse complement <span class=\"word\">CGT</span>",
             "<a href=\"#motif0-sites\">sites</a>",           // from the summary to the sites
             "<a href=\"#motif0-sites\">its 5 instances</a>", // from the motif to its sites
             "<table class=\"sites\" id=\"motif0-sites\">",
             "<a href=\"#run\">the run</a>",
             "<section class=\"run\" id=\"run\">",
         })
        EXPECT_NE(page.find(part), std::string::npos) << part;
    // An instance keeps its gene name where its sequence has no other.
    EXPECT_EQ(page.find("<span class=\"seqname\">g2</span>"), std::string::npos);
}

TEST(ExportFormats, MotifsWithoutAnInstanceAreLeftOutOfTheMemeFile) {
    ResultsFile results = smallResults();
    for (ResultGene& gene : results.records[0].genes) {
        gene.words[1] = "na";
        gene.positions[1] = 0;
    }
    EXPECT_EQ(motifsWithoutInstances(results), std::vector<std::string>{"motif0_s1"});
    const std::string meme = memeText(results, {0.25, 0.25, 0.25, 0.25});
    EXPECT_NE(meme.find("MOTIF motif0_s0 ACG\n"), std::string::npos);
    EXPECT_EQ(meme.find("motif0_s1"), std::string::npos);
    EXPECT_EQ(meme.find("nsites= 0"), std::string::npos);
}

} // namespace
