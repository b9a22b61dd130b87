// The report as a browser shows it: a headless Chromium, kept off the network, renders
// the page of a small run. Its DOM opens with the finding, sets the motifs at E <= 0.05
// apart, names the species after their FASTA files and known motifs only when they
// match; every motif has a section with two logos, a site-position plot and a gene x
// species grid with its legend; no text of the page's drawings is cut off at their
// edges; and the commands it suggests run as they are.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "childProcess.h"
#include "discover.h"
#include "familyFixture.h"

namespace fs = std::filesystem;

namespace {

// Runs gestrel-discover on a small planted family, loads its report in headless Chromium and
// counts pieces of markup in the dumped DOM. The expected counts come from the rows of
// summary.tsv, so the page and the table have to agree. Where the browser is missing, runningInCi
// decides whether the test fails or is skipped.
std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// Unset, empty and "false" mean no; any other value means yes, even "0".
bool runningInCi() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && *ci != '\0' && std::string(ci) != "false";
}

std::string unescaped(std::string text) {
    const std::pair<const char*, const char*> entities[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}};
    for (const auto& entity : entities)
        for (std::size_t at = text.find(entity.first); at != std::string::npos;
             at = text.find(entity.first, at + 1))
            text.replace(at, std::string(entity.first).size(), entity.second);
    return text;
}

// The texts between `open` and the next `close`, in page order.
std::vector<std::string> between(const std::string& text, const std::string& open,
                                 const std::string& close) {
    std::vector<std::string> parts;
    for (std::size_t at = text.find(open); at != std::string::npos; at = text.find(open, at + 1)) {
        const std::size_t end = text.find(close, at + open.size());
        if (end == std::string::npos) break;
        parts.push_back(text.substr(at + open.size(), end - at - open.size()));
    }
    return parts;
}

// Run after the page is laid out: every text of every drawing must lie inside the
// drawing's box, or the browser cuts it off (a logo's title wider than its columns).
const char* const clippingCheck = R"(<script>
(function () {
  var cut = [];
  document.querySelectorAll('svg').forEach(function (svg) {
    var box = svg.getBoundingClientRect();
    svg.querySelectorAll('text').forEach(function (text) {
      var r = text.getBoundingClientRect();
      if (r.width > 0 && (r.left < box.left - 0.5 || r.right > box.right + 0.5 ||
                          r.top < box.top - 0.5 || r.bottom > box.bottom + 0.5))
        cut.push(text.textContent);
    });
  });
  var out = document.createElement('pre');
  out.id = 'clipped';
  out.textContent = 'cut off: ' + cut.length + (cut.length ? ': ' + cut.join(' | ') : '');
  document.body.appendChild(out);
})();
</script>
)";

TEST(DiscoverReport, ChromiumShowsTheFindingFirstAndEveryMotifWhole) {
    const fs::path scratch = emptyFolder(GESTREL_DISCOVER_SCRATCH, "report");
    if (runCommand("command -v chromium", scratch).status != 0) {
        if (runningInCi()) FAIL() << "chromium is missing, though CI installs it";
        GTEST_SKIP() << "chromium is not installed";
    }
    FixturePlan plan;
    plan.genes = 10;
    plan.length = 250;
    plan.planted = "TGACGTCAGT";
    const Family family = fixtureFamily(plan);
    const char* const species[3] = {"Scer", "Spar", "Sarb"};
    std::string files;
    for (int s = 0; s < 3; ++s) {
        const fs::path path = scratch / (std::string(species[s]) + ".fa.gz");
        std::ofstream(scratch / (std::string(species[s]) + ".fa")) << fastaText(family, s);
        ASSERT_EQ(runCommand("gzip -c " + quoted((scratch / species[s]).string() + ".fa") + " > " +
                                 quoted(path.string()),
                             scratch)
                      .status,
                  0);
        files += " " + quoted(path.string());
    }
    std::ofstream(scratch / "params.txt") << uniformParameters(3);
    // Known motifs: the planted word, which matches, and an unrelated one, which must
    // not be named as a match on the page.
    std::string known = "MEME version 4\n\nALPHABET= ACGT\n\nstrands: + -\n\n";
    for (const std::string& word : {std::string("TGACGTCAGT"), std::string("CCAATTGG")}) {
        known += std::string("MOTIF ") + (word.size() == 10 ? "planted" : "unrelated") +
                 "\nletter-probability matrix: alength= 4 w= " + std::to_string(word.size()) +
                 " nsites= 20\n";
        for (char letter : word)
            for (int b = 0; b < 4; ++b)
                known += std::string("ACGT"[b] == letter ? "0.97" : "0.01") + (b < 3 ? " " : "\n");
    }
    std::ofstream(scratch / "known.meme") << known;
    const fs::path out = scratch / "out";
    const ProgramResult run = runCommand(
        quoted(GESTREL_DISCOVER_BINARY) + " --out " + quoted(out.string()) + " --params " +
            quoted((scratch / "params.txt").string()) + " --known " +
            quoted((scratch / "known.meme").string()) + " --preset quick --threads 2" + files,
        scratch);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> summary = linesOfText(fileText(out / "summary.tsv"));
    const std::size_t motifs = summary.size() - 1;
    ASSERT_GE(motifs, 2u);
    std::size_t found = 0;
    std::vector<std::string> weakMatches; // "NAME (E = x)" above the naming threshold
    for (std::size_t i = 1; i < summary.size(); ++i) {
        const std::vector<std::string> f = fieldsOf(summary[i]);
        ASSERT_EQ(f.size(), 14u) << summary[i];
        if (std::stod(f[6]) <= foundEvalue) ++found;
        for (const std::string& match : fieldsOf(f[13], ';')) {
            const std::size_t e = match.rfind(" (");
            ASSERT_NE(e, std::string::npos) << match;
            if (std::stod(match.substr(e + 2)) > knownMatchEvalue)
                weakMatches.push_back(match.substr(0, e) +
                                      " (E = " + match.substr(e + 2, match.size() - e - 3) + ")");
        }
    }
    ASSERT_GE(found, 1u) << "the planted word should reach E <= 0.05";
    ASSERT_LT(found, motifs);

    // The page with the clipping check added, beside it so its links still resolve.
    std::string page = fileText(out / "report.html");
    const std::size_t end = page.rfind("</body>");
    ASSERT_NE(end, std::string::npos);
    std::ofstream(out / "checked.html") << page.substr(0, end) + clippingCheck + page.substr(end);
    std::string command = "timeout 120 chromium --headless --disable-gpu --no-first-run "
                          "--disable-background-networking --disable-component-update "
                          "--disable-sync --user-data-dir=" +
                          quoted((scratch / "profile").string());
    if (geteuid() == 0) command += " --no-sandbox";
    const ProgramResult dom = runCommand(
        command + " --dump-dom " + quoted("file://" + fs::absolute(out).string() + "/checked.html"),
        scratch);
    ASSERT_EQ(dom.status, 0) << dom.err;
    EXPECT_NE(dom.out.find("<pre id=\"clipped\">cut off: 0</pre>"), std::string::npos)
        << dom.out.substr(dom.out.find("<pre id=\"clipped\">"));

    // The finding first: the paragraph right after the title, naming the motifs found.
    const std::size_t title = dom.out.find("</h1>");
    ASSERT_NE(title, std::string::npos);
    const std::size_t finding = dom.out.find("<p class=\"finding\">", title);
    EXPECT_EQ(finding, dom.out.find("<p", title));
    const std::string sentence = dom.out.substr(finding, dom.out.find("</p>", finding) - finding);
    EXPECT_NE(
        sentence.find(std::to_string(found) + (found == 1 ? " motif reaches" : " motifs reach")),
        std::string::npos)
        << sentence;
    EXPECT_NE(sentence.find("motif1"), std::string::npos) << sentence;
    EXPECT_NE(sentence.find("Scer, Spar and Sarb"), std::string::npos) << sentence;
    EXPECT_EQ(occurrences(dom.out, "<tr class=\"found\">"), found);
    EXPECT_EQ(occurrences(dom.out, "<tr class=\"chance\">"), motifs - found);
    EXPECT_EQ(occurrences(dom.out, "<tr class=\"divider\">"), 1u);

    EXPECT_EQ(occurrences(dom.out, "<section class=\"motif found\""), found);
    EXPECT_EQ(occurrences(dom.out, "<section class=\"motif chance\""), motifs - found);
    EXPECT_EQ(occurrences(dom.out, "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"logo\""),
              2 * motifs);
    EXPECT_EQ(occurrences(dom.out, "class=\"positions\""), motifs);
    EXPECT_EQ(occurrences(dom.out, "<table class=\"grid\">"), motifs);
    EXPECT_EQ(occurrences(dom.out, "<th>gene</th><th>Scer</th><th>Spar</th><th>Sarb</th></tr>"),
              motifs);
    EXPECT_EQ(occurrences(dom.out, "on the reverse strand, and the number its first base"), motifs);
    EXPECT_EQ(dom.out.find("<th>s0</th>"), std::string::npos);

    // Known motifs are named only where they match; the weaker ones stay in summary.tsv.
    EXPECT_NE(dom.out.find("planted (E = "), std::string::npos);
    for (const std::string& weak : weakMatches)
        EXPECT_EQ(dom.out.find(weak), std::string::npos) << weak;
    // How a motif was found, in words instead of the program's own terms.
    for (const char* jargon : {"standardised", "(source ", "statistic "})
        EXPECT_EQ(dom.out.find(jargon), std::string::npos) << jargon;
    EXPECT_EQ(occurrences(dom.out, "<h3>How it was found</h3>\n<p>By "), motifs);

    EXPECT_NE(dom.out.find("cd runs/w5-12 &amp;&amp; gestrel control.txt"), std::string::npos);
    for (const char* outside : {"src=\"http", "href=\"http", "url(http"})
        EXPECT_EQ(dom.out.find(outside), std::string::npos) << "the page must not reach out";

    // The next steps' commands, run as the page gives them from the folder the run was
    // started in: the scan of the first motif and the comparison with the known motifs.
    const std::vector<std::string> commands =
        between(page, "<pre class=\"command\"><code>", "</code></pre>");
    ASSERT_EQ(commands.size(), 2u);
    const std::pair<std::string, std::string> programs[] = {
        {"gestrel-scan ", GESTREL_SCAN_BINARY}, {"gestrel-compare ", GESTREL_COMPARE_BINARY}};
    for (std::size_t c = 0; c < commands.size(); ++c) {
        std::string line = unescaped(commands[c]);
        SCOPED_TRACE(line);
        ASSERT_EQ(line.rfind(programs[c].first, 0), 0u);
        line = quoted(programs[c].second) + " " + line.substr(programs[c].first.size());
        const ProgramResult step = runCommand(line, scratch);
        EXPECT_EQ(step.status, 0) << step.err;
        EXPECT_GE(linesOfText(step.out).size(), 2u) << step.out;
    }
    EXPECT_NE(commands[0].find(out.string() + "/motifs/motif1.jaspar"), std::string::npos);
    EXPECT_NE(unescaped(commands[1]).find("motifs.meme " + (scratch / "known.meme").string()),
              std::string::npos)
        << commands[1];
}

} // namespace
