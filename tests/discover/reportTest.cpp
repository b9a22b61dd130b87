// The report's words, built from motifs made in the test: the opening sentence when
// nothing reaches E <= 0.05 and when nothing was found at all, and how each kind of
// search a motif comes from is named.
#include <gtest/gtest.h>

#include "childProcess.h"
#include "discover.h"
#include "familyFixture.h"

namespace {

// A candidate of one word with sites in species 0 and 1 of the first two genes.
Candidate plantedCandidate(const std::string& origin, double evalue) {
    Candidate candidate;
    // These fields are placeholders that a test may overwrite. The printed probability is 10 to
    // the power of minus the statistic, so 4.0 shows as 0.0001 in the strength test below.
    candidate.source = "gestrel";
    candidate.origin = origin;
    candidate.evalue = evalue;
    candidate.statistic = 4.0;
    candidate.z = 1.5;
    candidate.threshold = 6.0;
    // Six columns, one per letter of ACGTAC. Each gives its own letter 0.97 and the other three
    // 0.01, which sums to 1.
    for (char letter : std::string("ACGTAC")) {
        Column column{0.01, 0.01, 0.01, 0.01};
        // The letter's place in ACGT is its row: A 0, C 1, G 2, T 3. A letter outside these four
        // would give npos as the index, so the word may hold nothing else.
        column[std::string("ACGT").find(letter)] = 0.97;
        candidate.columns.push_back(column);
    }
    // Set by hand, so it has to agree with the loop below, which puts sites in genes 0 and 1.
    candidate.genesWithHits = 2;
    // Two genes times two species gives four sites, at position 10 in gene 0 and 11 in gene 1. A
    // word of six bases there fits well inside the 60 bases the tests ask for.
    for (int g = 0; g < 2; ++g)
        for (int s = 0; s < 2; ++s)
            candidate.hits.push_back(Site{g, s, 10 + g, g == 1, 8.0});
    return candidate;
}

// Looks for the first paragraph after the main heading and returns it from its opening tag up to,
// but without, the closing one, so expected texts end at the last word. If no paragraph follows
// the heading, substr throws and the test fails.
std::string firstParagraph(const std::string& page) {
    const std::size_t start = page.find("<p", page.find("</h1>"));
    return page.substr(start, page.find("</p>", start) - start);
}

// Covers the two ways to have no finding: a motif whose E-value of 1.3 lies above 0.05, and an
// empty list of motifs.
TEST(DiscoverReport, SaysFirstWhenNothingStandsOutFromChance) {
    FixturePlan plan;
    plan.genes = 4;
    plan.length = 60;
    const Family family = fixtureFamily(plan);
    const Candidate candidate = plantedCandidate("runs/w5-12 motif1", 1.3);
    DiscoveredMotif motif;
    motif.id = "motif1";
    // The motif keeps the address of the candidate, which therefore has to stay alive until the
    // report is written.
    motif.best = &candidate;
    // Collects the words at the candidate's sites. The four expected are the two genes in each of
    // two species. The other tests leave this step out and still get a page.
    fillSiteMatrix(motif, family, Column{0.25, 0.25, 0.25, 0.25});
    ASSERT_EQ(motif.siteWords.size(), 4u);
    Provenance provenance;

    const std::string weak = reportHtml({motif}, family, provenance);
    const std::string sentence = firstParagraph(weak);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The prefix stops before the best motif is named, which leaves that wording free.
    EXPECT_EQ(sentence.rfind("<p class=\"finding none\">No motif reaches E &le; 0.05 in these 4 "
                             "genes of s0, s1 and s2: the best, ",
                             0),
              0u)
        << sentence;
    EXPECT_NE(sentence.find("none of these motifs stands out from chance"), std::string::npos);
    // A weak motif must get neither a row marked as found nor the divider row, and its section
    // carries the class for chance instead.
    EXPECT_EQ(weak.find("<tr class=\"found\">"), std::string::npos);
    EXPECT_EQ(weak.find("<tr class=\"divider\">"), std::string::npos);
    EXPECT_NE(weak.find("<section class=\"motif chance\""), std::string::npos);
    EXPECT_NE(weak.find("Search harder"), std::string::npos);

    const std::string none = reportHtml({}, family, provenance);
    // Here the whole paragraph is compared, so nothing about a best motif may follow when there is
    // none.
    EXPECT_EQ(firstParagraph(none),
              "<p class=\"finding none\">No motif was found in these 4 genes of s0, s1 and s2.");
}

TEST(DiscoverReport, NamesTheSearchEachMotifCameFrom) {
    FixturePlan plan;
    plan.genes = 4;
    plan.length = 60;
    const Family family = fixtureFamily(plan);
    Provenance provenance;
    // The one run with a description. Its settings show up in brackets for the origin that names
    // round2/w5-8, while the w6-12 run has no entry here and is named without brackets.
    RunDescription run;
    run.name = "round2/w5-8";
    run.settings = "widths 5-8, 10 seeds x 100 sweeps";
    provenance.runs.push_back(run);
    // Each origin string is taken apart into its parts. For example, runs/round2/w5-8 motif0 gives
    // run w5-8, round 2 and record 0. A leading "refined from" keeps the name of the first search
    // and adds that it was refined.
    const struct {
        const char* origin;
        const char* inTable;
        // Only the start of the section's text: for the word searches it breaks off before the
        // counts of genes.
        const char* inSection;
    } cases[] = {
        {"runs/w6-12 motif3", "gestrel run w6-12",
         "By gestrel run w6-12, record 3 of its results."},
        {"runs/round2/w5-8 motif0", "gestrel run w5-8, round 2",
         "By gestrel run w5-8 (widths 5-8, 10 seeds x 100 sweeps), record 0 of its results, in "
         "search round 2 (after the sites of the motifs found before were masked)."},
        {"runs/glam2-species0 alignment 4", "glam2 on s0",
         "By glam2 on the s0 sequences alone (its alignment 4)."},
        {"runs/glam2-pooled alignment 2", "glam2, species pooled",
         "By glam2 on the sequences of every species pooled (its alignment 2)."},
        {"words7 seed ACGTACG", "conserved-word search",
         "By the conserved-word search: the 7-base word ACGTACG is in more genes of s0"},
        {"round3/dyads seed ACGNNNTTA", "conserved-word search, spaced pair, round 3",
         "By the conserved-word search: the spaced pair ACGNNNTTA (two 3-base words, N for the "
         "gap)"},
        {"refined from runs/glam2-pooled alignment 1", "glam2, species pooled, refined",
         "By refinement of a motif from glam2 on the sequences of every species pooled (its "
         "alignment 1)."},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.origin);
        const Candidate candidate = plantedCandidate(test.origin, 0.01);
        DiscoveredMotif motif;
        motif.id = "motif1";
        motif.best = &candidate;
        const std::string page = reportHtml({motif}, family, provenance);
        // The closing row tag in the pattern pins the search's name to the last cell of the table
        // row.
        EXPECT_NE(page.find(std::string("<td>") + test.inTable + "</td></tr>"), std::string::npos)
            << page;
        // The pattern includes the heading, so the sentence has to come directly after it and not
        // just somewhere on the page.
        EXPECT_NE(page.find(std::string("<h3>How it was found</h3>\n<p>") + test.inSection),
                  std::string::npos)
            << page.substr(page.find("<h3>How it was found"), 400);
    }
}

// A reason in provenance.noCall takes the place of the usual opening sentence, whether or not
// motifs were found.
TEST(DiscoverReport, SaysWhyNothingIsCalledWhenTheSpeciesAreIdentical) {
    FixturePlan plan;
    plan.genes = 4;
    plan.length = 60;
    const Family family = fixtureFamily(plan);
    const Candidate candidate = plantedCandidate("runs/w5-12 motif1", 1.0);
    DiscoveredMotif motif;
    motif.id = "motif1";
    motif.best = &candidate;
    Provenance provenance;
    provenance.noCall = "s0.fa and s1.fa are identical over 100% of their length";
    // The same sentence is expected with one motif and with none, since the reason concerns the
    // input and not the result.
    for (const bool any : {true, false}) {
        SCOPED_TRACE(any);
        const std::string page =
            reportHtml(any ? std::vector<DiscoveredMotif>{motif} : std::vector<DiscoveredMotif>{},
                       family, provenance);
        EXPECT_EQ(firstParagraph(page), "<p class=\"finding none\">No motif is called in these 4 "
                                        "genes of s0, s1 and s2: s0.fa and s1.fa are identical "
                                        "over 100% of their length.");
        // Not the words that read the E-values as a measure of chance.
        EXPECT_EQ(page.find("stands out from chance"), std::string::npos);
    }
}

// How a motif's E-value comes about, in words that hold for a weak motif too: a chance
// of 0.4 is not called small, and a motif below the null candidates' mean lies below it.
TEST(DiscoverReport, TheStrengthOfAMotifIsSaidAsItIs) {
    FixturePlan plan;
    plan.genes = 4;
    plan.length = 60;
    const Family family = fixtureFamily(plan);
    const struct {
        // The statistic is minus the base-10 logarithm of the probability: 4.0 gives 0.0001, and
        // 0.4 gives 0.398, shown as 0.4. The sign of z picks "above" or "below", and the number
        // itself is printed without a sign.
        double statistic, z;
        const char* said;
    } cases[] = {
        {4.0, 1.5,
         "with probability 0.0001, judged against control families. That chance is small "
         "because the search fitted the motif to these very genes, and candidates of this kind "
         "of search reach such values in data without a shared motif too: this one lies 1.5 "
         "standard deviations above what they reach there"},
        {0.4, -1.5,
         "with probability 0.4, judged against control families. Besides, candidates of this "
         "kind of search reach such values in data without a shared motif too: this one lies "
         "1.5 standard deviations below what they reach there"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.statistic);
        Candidate candidate = plantedCandidate("runs/w5-12 motif1", 3.0);
        // Both values replace those set by plantedCandidate. The E-value stays at 3.0 in both
        // cases, so the wording can differ only through these two.
        candidate.statistic = test.statistic;
        candidate.z = test.z;
        DiscoveredMotif motif;
        motif.id = "motif1";
        motif.best = &candidate;
        const std::string page = reportHtml({motif}, family, Provenance());
        EXPECT_NE(page.find(test.said), std::string::npos)
            << page.substr(page.find("<h3>How it was found"), 900);
    }
}

// sites.bed's tracks are named as the report names the species, after their FASTA
// files, and stay one line each whatever the file names hold.
TEST(DiscoverReport, BedTracksAreNamedAfterTheFastaFiles) {
    FixturePlan plan;
    plan.genes = 4;
    plan.length = 60;
    // Not const, because each case below puts its own file names into the same family.
    Family family = fixtureFamily(plan);
    const Candidate candidate = plantedCandidate("runs/w5-12 motif1", 0.01);
    DiscoveredMotif motif;
    motif.id = "motif1";
    motif.best = &candidate;
    // In the first case the folder and the endings .fa, .fa.gz and .fasta drop out of the track
    // name, while the description keeps the path as given.
    const struct {
        std::vector<std::string> files;
        std::vector<std::string> tracks;
    } cases[] = {
        {{"sets/Scer.fa", "Spar.fa.gz", "/data/Sarb.fasta"},
         {"track name=\"Scer\" description=\"sites in sets/Scer.fa (species 0)\"",
          "track name=\"Spar\" description=\"sites in Spar.fa.gz (species 1)\"",
          "track name=\"Sarb\" description=\"sites in /data/Sarb.fasta (species 2)\""}},
        // One file given twice: the whole names, and the second one numbered.
        {{"a/x.fa", "a/x.fa", "b.fa"},
         {"track name=\"a/x.fa\" description=\"sites in a/x.fa (species 0)\"",
          "track name=\"a/x.fa_species1\" description=\"sites in a/x.fa (species 1)\"",
          "track name=\"b.fa\" description=\"sites in b.fa (species 2)\""}},
        // Quotes, backslashes and line breaks in a name would end the value or the line.
        {{"we\"ird.fa", "back\\slash.fa", "new\nline.fa"},
         {"track name=\"we_ird\" description=\"sites in we_ird.fa (species 0)\"",
          "track name=\"back_slash\" description=\"sites in back_slash.fa (species 1)\"",
          "track name=\"new_line\" description=\"sites in new_line.fa (species 2)\""}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.files[0]);
        // One path per species, in species order, so a case needs as many names as the family has
        // species, which is three.
        family.fastaPaths = test.files;
        const std::vector<std::string> lines = linesOfText(sitesBed({motif}, family));
        std::vector<std::string> tracks;
        // Takes the track lines out in order, so the comparison also shows that species come in
        // the order of their files.
        for (const std::string& line : lines)
            if (line.rfind("track ", 0) == 0) tracks.push_back(line);
        EXPECT_EQ(tracks, test.tracks);
        // Species 0 and 1 carry two sites each, species 2 none.
        ASSERT_EQ(lines.size(), 7u);
        // Seven lines are three tracks and four sites: track at 0, sites at 1 and 2, track at 3,
        // sites at 4 and 5, track at 6. The last check shows that a species without sites still
        // gets its track.
        EXPECT_EQ(lines[1].rfind("gene1\t", 0), 0u) << lines[1];
        EXPECT_EQ(lines[6], test.tracks[2]);
    }
}

} // namespace
