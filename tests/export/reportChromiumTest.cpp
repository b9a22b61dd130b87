// The HTML page as a browser shows it: a headless Chromium, kept off the network,
// renders the example's report; its DOM must hold every logo and its screenshot the
// logos' colours.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "exportRun.h"

namespace fs = std::filesystem;

namespace {

bool chromiumPresent(const fs::path& scratch) {
    return runCommand("command -v chromium", scratch).status == 0;
}

std::string pythonProgram() {
    return fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
}

// Chromium with a profile of its own and nothing that reaches out; the sandbox needs
// an unprivileged user, so it is dropped only when the tests run as root.
std::string chromiumCommand(const fs::path& profile) {
    std::string command = "timeout 120 chromium --headless --disable-gpu --no-first-run "
                          "--disable-background-networking --disable-component-update "
                          "--disable-sync --user-data-dir=" +
                          quoted(profile.string());
    if (geteuid() == 0) command += " --no-sandbox";
    return command;
}

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

class ReportChromium : public ::testing::Test {
  protected:
    fs::path scratch;
    fs::path page;

    void SetUp() override {
        scratch = scratchFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
        const ProgramResult exported =
            runExport(quoted(exampleResults().string()) + " " + quoted((scratch / "out").string()) +
                          " --sequences " + quoted((exampleFolder() / "seqs.txt").string()),
                      scratch);
        ASSERT_EQ(exported.status, 0) << exported.err;
        page = fs::absolute(scratch / "out" / "report.html");
    }
};

TEST_F(ReportChromium, TheDomHoldsALogoForEveryRecordAndSpecies) {
    REQUIRE_TOOL(chromiumPresent(scratch), "chromium");
    const ProgramResult dom = runCommand(chromiumCommand(scratch / "profile") + " --dump-dom " +
                                             quoted("file://" + page.string()),
                                         scratch);
    ASSERT_EQ(dom.status, 0) << dom.err;
    // Five records of four species, each logo with its reverse complement.
    EXPECT_EQ(occurrences(dom.out, "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"logo\""),
              40u);
    EXPECT_EQ(occurrences(dom.out, "<details class=\"rc\">"), 20u);
    EXPECT_EQ(occurrences(dom.out, "<figcaption>"), 20u);
    EXPECT_EQ(occurrences(dom.out, "<section class=\"motif\""), 5u);
    EXPECT_GT(occurrences(dom.out, "<path fill=\"#ffa500\""), 20u);
    // Every motif links to its table of sites, which the page holds.
    for (int r = 0; r < 5; ++r) {
        const std::string sites = "motif" + std::to_string(r) + "-sites";
        EXPECT_EQ(occurrences(dom.out, "href=\"#" + sites + "\""), 2u) << sites;
        EXPECT_EQ(occurrences(dom.out, "id=\"" + sites + "\""), 1u) << sites;
    }
    // The run's context and each site's flanking bases.
    EXPECT_EQ(occurrences(dom.out, "<section class=\"run\" id=\"run\">"), 1u);
    EXPECT_NE(dom.out.find("gestrel-export "), std::string::npos);
    EXPECT_NE(dom.out.find("log posterior"), std::string::npos);
    EXPECT_NE(dom.out.find("<th>parameter file</th>"), std::string::npos);
    EXPECT_GT(occurrences(dom.out, "<span class=\"flank\">"), 200u);
}

TEST_F(ReportChromium, TheScreenshotShowsTheLogoColours) {
    REQUIRE_TOOL(chromiumPresent(scratch), "chromium");
    const fs::path image = scratch / "report.png";
    const ProgramResult shot =
        runCommand(chromiumCommand(scratch / "profile") + " --window-size=1200,900 --screenshot=" +
                       quoted(image.string()) + " " + quoted("file://" + page.string()),
                   scratch);
    ASSERT_EQ(shot.status, 0) << shot.err;
    ASSERT_TRUE(fs::exists(image)) << shot.err;

    const ProgramResult colours =
        runCommand(pythonProgram() + " " +
                       quoted((fs::path(GESTREL_EXPORT_SCRIPTS) / "pngColours.py").string()) + " " +
                       quoted(image.string()) + " '#00a000' '#0000cc' '#ffa500' '#cc0000'",
                   scratch);
    ASSERT_EQ(colours.status, 0) << colours.err;
    std::istringstream lines(colours.out);
    std::string word, size;
    std::size_t distinct = 0;
    lines >> word >> size >> word >> distinct;
    EXPECT_EQ(size, "1200x900");
    EXPECT_GT(distinct, 1u) << "a blank page";
    // The first motif's logos stand in the first screenful, every base's colour in
    // solid letters of many pixels.
    for (int b = 0; b < 4; ++b) {
        std::string colour;
        std::size_t pixels = 0;
        lines >> colour >> pixels;
        SCOPED_TRACE(colour);
        EXPECT_GT(pixels, 500u);
    }
}

} // namespace
