// The report as a browser shows it: a headless Chromium, kept off the network, renders
// the page of a small run; its DOM holds a section, two logos, a site-position plot and
// a gene x species grid per motif, and the runs that found them.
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

TEST(DiscoverReport, ChromiumShowsEveryMotifWithItsLogosPlotAndGrid) {
    const fs::path scratch = emptyFolder(GESTREL_DISCOVER_SCRATCH, "report");
    if (runCommand("command -v chromium", scratch).status != 0) {
        // FAIL returns from the test, so the skip below is reached only outside CI.
        if (runningInCi()) FAIL() << "chromium is missing, though CI installs it";
        GTEST_SKIP() << "chromium is not installed";
    }
    FixturePlan plan;
    plan.genes = 10;
    plan.length = 250;
    plan.planted = "TGACGTCAGT";
    const Family family = fixtureFamily(plan);
    std::string files;
    for (int s = 0; s < 3; ++s) {
        const fs::path path = scratch / ("s" + std::to_string(s) + ".fa");
        std::ofstream(path) << fastaText(family, s);
        files += " " + quoted(path.string());
    }
    std::ofstream(scratch / "params.txt") << uniformParameters(3);
    const fs::path out = scratch / "out";
    // No map is passed, as fixtureFamily names a gene alike in every species.
    const ProgramResult run = runCommand(
        quoted(GESTREL_DISCOVER_BINARY) + " --out " + quoted(out.string()) + " --params " +
            quoted((scratch / "params.txt").string()) + " --preset quick --threads 2" + files,
        scratch);
    ASSERT_EQ(run.status, 0) << run.err;
    // The header line is taken off. At least one motif is required, or counts of zero would match
    // an empty page.
    const std::size_t motifs = linesOfText(fileText(out / "summary.tsv")).size() - 1;
    ASSERT_GE(motifs, 1u);

    // A browser that hangs is ended after 120 seconds with a nonzero status, which the check on
    // dom.status catches.
    std::string command = "timeout 120 chromium --headless --disable-gpu --no-first-run "
                          "--disable-background-networking --disable-component-update "
                          "--disable-sync --user-data-dir=" +
                          quoted((scratch / "profile").string());
    // Chromium refuses to start as root with its sandbox on.
    if (geteuid() == 0) command += " --no-sandbox";
    const ProgramResult dom = runCommand(
        command + " --dump-dom " + quoted("file://" + fs::absolute(out).string() + "/report.html"),
        scratch);
    ASSERT_EQ(dom.status, 0) << dom.err;
    EXPECT_EQ(occurrences(dom.out, "<section class=\"motif\""), motifs);
    EXPECT_EQ(occurrences(dom.out, "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"logo\""),
              2 * motifs);
    EXPECT_EQ(occurrences(dom.out, "class=\"positions\""), motifs);
    EXPECT_EQ(occurrences(dom.out, "<table class=\"grid\">"), motifs);
    // The dumped DOM is escaped HTML, so && appears as entities.
    EXPECT_NE(dom.out.find("cd runs/w5-12 &amp;&amp; gestrel control.txt"), std::string::npos);
    for (const char* outside : {"src=\"http", "href=\"http", "url(http"})
        EXPECT_EQ(dom.out.find(outside), std::string::npos) << "the page must not reach out";
}

} // namespace
