// gestrel-discover installed and under attack: companions found by absolute path, the
// output folder checked at once and locked, children ended with the run, files never
// written through a planted link, and messages that carry the system's reason.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "childProcess.h"
#include "discover.h"
#include "familyFixture.h"

namespace fs = std::filesystem;

namespace {

fs::path scratch(const std::string& name) { return emptyFolder(GESTREL_DISCOVER_SCRATCH, name); }

void writeFile(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

void writeScript(const fs::path& path, const std::string& text) {
    writeFile(path, "#!/bin/sh\n" + text);
    fs::permissions(path, fs::perms::owner_all);
}

// A small family as FASTA files s0.fa, s1.fa, ... and params.txt in `folder`; returns
// the files as arguments.
std::string writeSmallFamily(const fs::path& folder, int genes = 6, int length = 120) {
    FixturePlan plan;
    plan.genes = genes;
    plan.length = length;
    plan.planted = "TGACGTCAGT";
    const Family family = fixtureFamily(plan);
    writeFile(folder / "params.txt", uniformParameters(family.speciesCount));
    std::string files;
    for (int s = 0; s < family.speciesCount; ++s) {
        const fs::path path = folder / ("s" + std::to_string(s) + ".fa");
        writeFile(path, fastaText(family, s));
        files += " " + quoted(path.string());
    }
    return files;
}

ProgramResult discover(const std::string& arguments) {
    return runCommand(quoted(GESTREL_DISCOVER_BINARY) + " " + arguments, GESTREL_DISCOVER_SCRATCH);
}

std::string paramsOf(const fs::path& folder) {
    return " --params " + quoted((folder / "params.txt").string());
}

TEST(DiscoverInstalled, CompanionsAndCollectionsAreFoundFromPathByAbsolutePath) {
    const fs::path folder = scratch("installed");
    const std::string files = writeSmallFamily(folder);
    // PREFIX/bin holds discover and gestrel, PREFIX/share/gestrel/known the collections.
    const fs::path build =
        fs::path(GESTREL_DISCOVER_BINARY).parent_path().parent_path().parent_path();
    fs::create_directories(folder / "prefix" / "bin");
    fs::create_directories(folder / "prefix" / "share" / "gestrel");
    fs::copy_file(GESTREL_DISCOVER_BINARY, folder / "prefix" / "bin" / "gestrel-discover");
    fs::copy_file(build / "gestrel", folder / "prefix" / "bin" / "gestrel");
    fs::copy(build / "share" / "gestrel" / "known",
             folder / "prefix" / "share" / "gestrel" / "known");
    // The folder the user starts in holds programs of the companions' names: the gestrel
    // one is never run (the one beside discover comes first), the glam2 one is run by its
    // absolute path since "." leads PATH, and says so.
    const fs::path here = folder / "here";
    fs::create_directories(here);
    const fs::path marker = folder / "glam2-ran";
    writeScript(here / "gestrel",
                "echo wrong gestrel >" + quoted((folder / "gestrel-ran").string()) + "\nexit 3\n");
    writeScript(here / "glam2", "echo \"$0\" >" + quoted(marker.string()) + "\nexit 2\n");
    const ProgramResult run = runCommand(
        "cd " + quoted(here.string()) +
            " && env -u GESTREL_KNOWN_DIR PATH=.:" + quoted((folder / "prefix" / "bin").string()) +
            ":/usr/bin:/bin gestrel-discover --out out --known yeast --preset quick --threads 2" +
            paramsOf(folder) + files,
        GESTREL_DISCOVER_SCRATCH);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_FALSE(fs::exists(folder / "gestrel-ran"));
    ASSERT_TRUE(fs::exists(marker)) << run.err;
    EXPECT_EQ(fileText(marker), (here / "glam2").string() + "\n");
    EXPECT_NE(run.err.find("glam2-species0 failed (exit status 2"), std::string::npos) << run.err;
    // --known yeast matched the motifs against the installed collection.
    EXPECT_NE(fileText(here / "out" / "summary.tsv").find("\tbest_match\t"), std::string::npos);
    EXPECT_EQ(run.err.find("not installed"), std::string::npos) << run.err;
}

} // namespace
