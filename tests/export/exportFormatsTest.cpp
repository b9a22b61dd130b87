// The export's files, from one small record whose counts are known by hand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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
              "letter-probability matrix: alength= 4 w= 3 nsites= 3\n"
              " 1.000000 0.000000 0.000000 0.000000\n"
              " 0.333333 0.666667 0.000000 0.000000\n"
              " 0.000000 0.000000 1.000000 0.000000\n"
              "\nMOTIF motif0_s1 ACT\n"
              "letter-probability matrix: alength= 4 w= 3 nsites= 2\n"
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
    const std::string header = "record\tconsensus\tgene\tspecies\tstart\tend\tstrand\tword\n";
    EXPECT_EQ(sitesTsv(results, nullptr), header + "motif0\tACG\tg1\t0\t2\t4\t+\tACG\n"
                                                   "motif0\tACT\tg1\t1\tna\tna\t-\tACT\n"
                                                   "motif0\tACG\tg2\t0\tna\tna\t-\tACG\n"
                                                   "motif0\tACG\tg3\t0\t1\t3\t+\tAAG\n"
                                                   "motif0\tACT\tg3\t1\t4\t6\t+\tACT\n");
    EXPECT_EQ(sitesTsv(results, &smallSequences), header + "motif0\tACG\tg1\t0\t2\t4\t+\tACG\n"
                                                           "motif0\tACT\tg1\t1\t3\t5\t-\tACT\n"
                                                           "motif0\tACG\tg2\t0\t1\t3\t-\tACG\n"
                                                           "motif0\tACG\tg3\t0\t1\t3\t+\tAAG\n"
                                                           "motif0\tACT\tg3\t1\t4\t6\t+\tACT\n");
}

TEST(ExportFormats, BedScoresTheShareOfSpeciesCarryingTheMotif) {
    const ResultsFile results = smallResults();
    EXPECT_EQ(sitesBed(results, &smallSequences), "g1|0\t1\t4\tmotif0_ACG\t1000\t+\n"
                                                  "g1|1\t2\t5\tmotif0_ACT\t1000\t-\n"
                                                  "g2|0\t0\t3\tmotif0_ACG\t500\t-\n"
                                                  "g3|0\t0\t3\tmotif0_ACG\t1000\t+\n"
                                                  "g3|1\t3\t6\tmotif0_ACT\t1000\t+\n");
    // Without the lengths a reverse-strand site cannot be placed.
    EXPECT_EQ(sitesBed(results, nullptr), "g1|0\t1\t4\tmotif0_ACG\t1000\t+\n"
                                          "g3|0\t0\t3\tmotif0_ACG\t1000\t+\n"
                                          "g3|1\t3\t6\tmotif0_ACT\t1000\t+\n");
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
    EXPECT_EQ(logos, 4u);
    EXPECT_NE(page.find("<td>&lt;g&amp;1&gt;</td>"), std::string::npos);
    EXPECT_EQ(page.find("<g&1>"), std::string::npos);
    // Reverse-strand instance of g2 in species 0: window 1..3 on the given strand.
    EXPECT_NE(page.find("<td>g2</td><td class=\"word\">ACG</td><td>1&ndash;3</td><td "
                        "class=\"rev\">&minus;</td>"),
              std::string::npos);
    // Nothing is fetched: no scripts, style sheets, images or links out of the page.
    for (const char* outside : {"<script", "<link", "<img", "src=", "url(", "@import", "href=\"h"})
        EXPECT_EQ(page.find(outside), std::string::npos) << outside;

    // Without sequences the reverse-strand instance keeps its window count.
    const std::string unplaced = reportHtml(results, nullptr, sources);
    EXPECT_NE(unplaced.find("<td>window 3 from the end</td>"), std::string::npos);
}

} // namespace
