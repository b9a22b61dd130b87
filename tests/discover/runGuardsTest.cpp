// gestrel-discover installed and under attack: companions found by absolute path, the
// output folder checked at once and locked, children ended with the run, files never
// written through a planted link, and messages that carry the system's reason.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "childProcess.h"
#include "discover.h"
#include "familyFixture.h"

namespace fs = std::filesystem;

namespace {

// Tests rely on starting from an empty folder under their own name. The thread test asks for the
// same name in each round, and an output file left from the round before would keep its jobs from
// starting.
fs::path scratch(const std::string& name) { return emptyFolder(GESTREL_DISCOVER_SCRATCH, name); }

// The stream is a temporary that closes at the end of the statement, so the file is complete
// before the next command runs. Binary mode keeps the bytes as given, and an existing file is
// replaced.
void writeFile(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Puts the shell line in front and sets the mode to 0700, so that the file can be started as a
// program.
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
    // A shared word of ten bases gives the search something to find, so runs that should succeed
    // have a motif to report.
    plan.planted = "TGACGTCAGT";
    const Family family = fixtureFamily(plan);
    writeFile(folder / "params.txt", uniformParameters(family.speciesCount));
    std::string files;
    // The tests name s0.fa, s1.fa and s2.fa directly, so they count on the fixture's three
    // species.
    for (int s = 0; s < family.speciesCount; ++s) {
        const fs::path path = folder / ("s" + std::to_string(s) + ".fa");
        writeFile(path, fastaText(family, s));
        // Each path is quoted and led by a space, so the result can be joined straight onto a
        // command line.
        files += " " + quoted(path.string());
    }
    return files;
}

// The arguments go through a shell, which lets tests add redirections such as >/dev/full. Paths
// therefore have to be quoted by the caller.
ProgramResult discover(const std::string& arguments) {
    return runCommand(quoted(GESTREL_DISCOVER_BINARY) + " " + arguments, GESTREL_DISCOVER_SCRATCH);
}

// Starts with a space like the file list. With a parameter file given, the run does not have to
// estimate a tree from these short sequences.
std::string paramsOf(const fs::path& folder) {
    return " --params " + quoted((folder / "params.txt").string());
}

// The first step up drops the file name and the next two drop two folders: X/a/b/program gives X.
// The real gestrel is expected directly in that folder.
fs::path buildFolder() {
    return fs::path(GESTREL_DISCOVER_BINARY).parent_path().parent_path().parent_path();
}

// Waits up to `seconds` for a file to appear.
bool waitFor(const fs::path& path, double seconds = 30.0) {
    // The steady clock does not jump when the system time is set, so the limit holds.
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // The file is looked for before the clock is read, so even a limit of zero checks once. Its
    // being there says nothing about its being complete, which is why the scripts write pid and
    // status files under another name and rename them.
    while (!fs::exists(path)) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// A process that is gone: no such process, or one that has ended and waits to be reaped
// by a parent that is not this test.
bool processGone(pid_t pid) {
    // Signal 0 sends nothing and only asks whether the process can be signalled.
    if (kill(pid, 0) != 0) return true;
    const std::string stat = fileText("/proc/" + std::to_string(pid) + "/stat");
    // The program's name stands in brackets and may itself hold spaces or brackets, so the last
    // closing one is taken. The state letter follows two characters later: in "12 (sh) Z" the
    // bracket is at 6 and the Z, for an ended process not yet reaped, at 8.
    const std::size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

// A signalled process needs a moment to end, so this asks every 20 ms and gives up with false
// after the limit.
bool waitGone(pid_t pid, double seconds = 10.0) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!processGone(pid)) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// The leading zero makes an empty file read as 0 instead of throwing, and changes nothing else,
// since the number is read in base 10. Callers should check for 0 before signalling, because kill
// with pid 0 reaches the test's own process group.
pid_t pidIn(const fs::path& path) { return pid_t(std::stol("0" + fileText(path))); }

// Starts discover in the background, its output in `folder`/run.err and its pid in
// `folder`/run.pid; `folder`/run.status appears when it ends.
void startDiscover(const fs::path& folder, const std::string& arguments) {
    // The outer command ends in &, so system returns at once while the inner shell waits for
    // discover. Since env replaces itself with the program, the pid noted is discover's own. Pid
    // and status are written under .new names and moved, so a test that sees either file can read
    // it whole.
    const std::string f = quoted(folder.string());
    // A shell starts background commands with SIGINT ignored; env gives it back.
    std::system(("(cd " + f + " && { env --default-signal=INT " + quoted(GESTREL_DISCOVER_BINARY) +
                 " " + arguments +
                 " >run.out 2>run.err & echo $! >run.pid.new; mv run.pid.new run.pid; wait $!; "
                 "echo $? >run.status.new; mv run.status.new run.status; }) </dev/null "
                 ">/dev/null 2>&1 &")
                    .c_str());
}

// Lays out an installation in the scratch folder and runs discover by its bare name from another
// folder, with PATH holding only that folder, the installation and the system's folders.
TEST(DiscoverInstalled, CompanionsAndCollectionsAreFoundFromPathByAbsolutePath) {
    const fs::path folder = scratch("installed");
    const std::string files = writeSmallFamily(folder);
    // PREFIX/bin holds discover and gestrel, PREFIX/share/gestrel/known the collections.
    const fs::path build =
        fs::path(GESTREL_DISCOVER_BINARY).parent_path().parent_path().parent_path();
    fs::create_directories(folder / "prefix" / "bin");
    fs::create_directories(folder / "prefix" / "share" / "gestrel");
    // Real copies, so that the program's own path lies in prefix/bin and does not lead back to the
    // build folder.
    fs::copy_file(GESTREL_DISCOVER_BINARY, folder / "prefix" / "bin" / "gestrel-discover");
    fs::copy_file(build / "gestrel", folder / "prefix" / "bin" / "gestrel");
    // Copying a folder this way creates just the last folder of the target path, so share/gestrel
    // has to exist already.
    fs::copy(build / "share" / "gestrel" / "known",
             folder / "prefix" / "share" / "gestrel" / "known");
    // The folder the user starts in holds programs of the companions' names: the gestrel
    // one is never run (the one beside discover comes first), the glam2 one is run by its
    // absolute path since "." leads PATH, and says so.
    const fs::path here = folder / "here";
    fs::create_directories(here);
    const fs::path marker = folder / "glam2-ran";
    // Should this one be started, it leaves gestrel-ran behind and exits with 3, so the mistake
    // shows in two ways.
    writeScript(here / "gestrel",
                "echo wrong gestrel >" + quoted((folder / "gestrel-ran").string()) + "\nexit 3\n");
    // $0 is the path the script was started by. Were it started through the "." in PATH as it
    // stands, the file would hold ./glam2 and not the full path.
    writeScript(here / "glam2", "echo \"$0\" >" + quoted(marker.string()) + "\nexit 2\n");
    // GESTREL_KNOWN_DIR is removed from the environment so that a setting on the test machine
    // cannot point to the collections. They have to be found from the installation itself.
    const ProgramResult run = runCommand(
        "cd " + quoted(here.string()) +
            " && env -u GESTREL_KNOWN_DIR PATH=.:" + quoted((folder / "prefix" / "bin").string()) +
            ":/usr/bin:/bin gestrel-discover --out out --known yeast --preset quick --threads 2" +
            paramsOf(folder) + files,
        GESTREL_DISCOVER_SCRATCH);
    // A zero status is expected although glam2 exits with 2: the failure of this helper costs its
    // candidates but not the run.
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_FALSE(fs::exists(folder / "gestrel-ran"));
    ASSERT_TRUE(fs::exists(marker)) << run.err;
    EXPECT_EQ(fileText(marker), (here / "glam2").string() + "\n");
    EXPECT_NE(run.err.find("glam2-species0 failed (exit status 2"), std::string::npos) << run.err;
    // --known yeast matched the motifs against the installed collection.
    EXPECT_NE(fileText(here / "out" / "summary.tsv").find("\tbest_match\t"), std::string::npos);
    EXPECT_EQ(run.err.find("not installed"), std::string::npos) << run.err;
}

// Each case gives a target that cannot be used and expects status 1 with a single line of error.
// Afterwards the folder is checked for anything made or changed.
TEST(DiscoverOut, AFolderThatCannotBeTheTargetIsRefusedAtOnce) {
    const fs::path folder = scratch("badout");
    const std::string files = writeSmallFamily(folder);
    fs::create_directories(folder / "empty");
    // One link leads to a real, empty folder and one to nothing, since a plain check for existence
    // follows links and would treat the two differently.
    fs::create_directory_symlink(folder / "empty", folder / "link");
    fs::create_symlink(folder / "nowhere", folder / "dangling");
    writeFile(folder / "file", "mine");
    struct Case {
        const char* what;
        std::string out;
        std::string message;
    } cases[] = {
        {"a missing parent", (folder / "no" / "such" / "out").string(),
         "cannot use the folder " + (folder / "no" / "such").string() +
             ": No such file or directory"},
        {"the current folder", ".", "give a new folder, not the current one"},
        {"a folder above", "..", "give a new folder, not the current one"},
        {"a link to a folder", (folder / "link").string(), "is a symbolic link"},
        {"a link to a folder, slashed", (folder / "link").string() + "/", "is a symbolic link"},
        {"a dangling link", (folder / "dangling").string(), "is a symbolic link"},
        {"a file", (folder / "file").string(), "exists and is not a folder"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        // Run from inside the scratch folder, so that "." and ".." mean that folder and the one
        // above it.
        const ProgramResult run = runCommand(
            "cd " + quoted(folder.string()) + " && " + quoted(GESTREL_DISCOVER_BINARY) + " --out " +
                quoted(test.out) + " --preset quick" + paramsOf(folder) + files,
            GESTREL_DISCOVER_SCRATCH);
        EXPECT_EQ(run.status, 1);
        // One line, before any input is read.
        const std::vector<std::string> lines = linesOfText(run.err);
        // Exactly one line is allowed. It also guards the access to the first line below, so the
        // test stops here if there is no output.
        ASSERT_EQ(lines.size(), 1u) << run.err;
        EXPECT_NE(lines[0].find(test.message), std::string::npos) << run.err;
    }
    // The missing parent must not be created, and neither link may be followed: the folder behind
    // one stays empty, and the target of the other still does not exist.
    EXPECT_FALSE(fs::exists(folder / "no"));
    EXPECT_TRUE(fs::is_empty(folder / "empty"));
    EXPECT_TRUE(fs::is_symlink(folder / "dangling"));
    EXPECT_FALSE(fs::exists(folder / "nowhere"));
    EXPECT_EQ(fileText(folder / "file"), "mine");
    // These are the working folders the refused names would lead to. "..partial" is what "." with
    // .partial added gives, and empty.partial is what following the link would give.
    for (const char* name : {"link.partial", "dangling.partial", "..partial", "empty.partial"})
        EXPECT_FALSE(fs::exists(folder / name)) << name;
}

// Lower case stands for masked bases. From '>' to the end of the line nothing changes, so the
// names survive: ">Gene1" stays as it is and a following "ACGT" becomes "acgt".
std::string lowerCased(std::string text) {
    bool header = false;
    for (char& letter : text) {
        if (letter == '>') header = true;
        if (letter == '\n') header = false;
        if (!header && letter >= 'A' && letter <= 'Z') letter = char(letter - 'A' + 'a');
    }
    return text;
}

TEST(DiscoverInput, SoftMaskedInputIsReportedAndNothingLeftIsRefused) {
    const fs::path folder = scratch("softmasked");
    // Eight genes of 150 bases make 1200 per species, the number that the message about species 2
    // has to show.
    const std::string files = writeSmallFamily(folder, 8, 150);
    for (int s = 0; s < 3; ++s) {
        const std::string name = "s" + std::to_string(s);
        writeFile(folder / (name + "lower.fa"), lowerCased(fileText(folder / (name + ".fa"))));
    }
    auto file = [&](const char* name) { return " " + quoted((folder / name).string()); };
    // Species 0 has to hold something to search, and so does at least one other species. One fully
    // masked species besides these is reported, and the run goes on.
    struct Case {
        const char* what;
        std::string files;
        int status;
        std::string message;
    } cases[] = {
        {"every species in lower case",
         file("s0lower.fa") + file("s1lower.fa") + file("s2lower.fa"), 1,
         "nothing left to search: species 0 (" + (folder / "s0lower.fa").string() +
             ") holds no stretch of 6 unmasked bases; lower case marks masked bases, "
             "--uppercase searches them too"},
        {"all but species 0 in lower case", file("s0.fa") + file("s1lower.fa") + file("s2lower.fa"),
         1, "nothing left to search: no species besides species 0 holds a stretch of 6"},
        {"one species in lower case", file("s0.fa") + file("s1.fa") + file("s2lower.fa"), 0,
         "species 2 (" + (folder / "s2lower.fa").string() + "): 100.0% of 1200 bases masked"},
        {"--uppercase",
         " --uppercase" + file("s0lower.fa") + file("s1lower.fa") + file("s2lower.fa"), 0,
         "best motif motif1"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        const fs::path out = folder / "out";
        // Results of the case before are cleared away, so the files read below come from this run.
        fs::remove_all(out);
        const ProgramResult run =
            discover("--out " + quoted(out.string()) + " --preset quick --threads 2" +
                     paramsOf(folder) + test.files);
        EXPECT_EQ(run.status, test.status) << run.err;
        EXPECT_NE(run.err.find(test.message), std::string::npos) << run.err;
        // A refused input leaves no working folder behind, and there are no results to look at.
        if (test.status != 0) {
            EXPECT_FALSE(fs::exists(out.string() + ".partial"));
            continue;
        }
        // Every motif has a base, every site a score.
        const std::vector<std::string> summary = linesOfText(fileText(out / "summary.tsv"));
        // A header line and at least one motif.
        ASSERT_GE(summary.size(), 2u);
        for (std::size_t i = 1; i < summary.size(); ++i) {
            const std::string& line = summary[i];
            const std::vector<std::string> f = fieldsOf(line);
            ASSERT_GE(f.size(), 3u);
            // The third field has to hold some letter other than N. The list is the four bases and
            // the codes for two or three of them, so a motif made of nothing but N fails.
            EXPECT_NE(f[2].find_first_of("ACGTRYSWKMBDHV"), std::string::npos) << line;
        }
        // Looks for the text "inf" anywhere in the table, since a score that is not finite would
        // be printed that way.
        EXPECT_EQ(fileText(out / "sites.tsv").find("inf"), std::string::npos);
    }
}

// Too little sequence to estimate the tree from, and no tree given: one line says so and
// what to give instead (it was said twice, once as a note and once as the refusal).
TEST(DiscoverInput, ATreeThatCannotBeEstimatedIsRefusedInOneLine) {
    const fs::path folder = scratch("notree");
    // Four genes of 40 bases are just 160 per species. The command below leaves out --params, so
    // the tree would have to come from them.
    const std::string files = writeSmallFamily(folder, 4, 40);
    const fs::path out = folder / "out";
    const ProgramResult run = discover("--out " + quoted(out.string()) + " --preset quick" + files);
    EXPECT_EQ(run.status, 1);
    // Counts the lines with the phrase, where each match adds 1. Looking for the phrase in the
    // whole output would not show a second mention.
    std::size_t said = 0;
    for (const std::string& line : linesOfText(run.err))
        said += line.find("cannot estimate") != std::string::npos;
    EXPECT_EQ(said, 1u) << run.err;
    // The line break in the pattern makes the advice the end of its line.
    EXPECT_NE(run.err.find("; give --branch-lengths or --params\n"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(out));
}

// Puts gap characters into a copy of each file and expects --strip-gaps to give the same results
// as the files without them.
TEST(DiscoverInput, StripGapsReadsAlignedFastaAsItsSequences) {
    const fs::path folder = scratch("stripgaps");
    const std::string files = writeSmallFamily(folder, 8, 150);
    std::string gappedFiles;
    for (int s = 0; s < 3; ++s) {
        std::string text = fileText(folder / ("s" + std::to_string(s) + ".fa"));
        std::string gapped;
        int column = 0;
        for (char letter : text) {
            gapped += letter;
            // A line break or '>' restarts the count and is then itself counted as 1. In a
            // sequence line the 16th base therefore reaches 17 and is followed by a gap, as is the
            // 33rd at 34. Header characters count as well, so headers must have fewer than 16
            // characters after the '>' to stay unchanged.
            if (letter == '\n' || letter == '>') column = 0;
            // Species 1 gets a single dot and the others two dashes, so both gap signs and gaps
            // longer than one are covered.
            if (++column % 17 == 0 && letter != '\n') gapped += s == 1 ? "." : "--";
        }
        const fs::path path = folder / ("g" + std::to_string(s) + ".fa");
        writeFile(path, gapped);
        gappedFiles += " " + quoted(path.string());
    }
    const ProgramResult plain = discover("--out " + quoted((folder / "plain").string()) +
                                         " --preset quick --threads 2" + paramsOf(folder) + files);
    ASSERT_EQ(plain.status, 0) << plain.err;
    const ProgramResult gapped =
        discover("--out " + quoted((folder / "gapped").string()) +
                 " --strip-gaps --preset quick --threads 2" + paramsOf(folder) + gappedFiles);
    ASSERT_EQ(gapped.status, 0) << gapped.err;
    // The files must match byte for byte. This also depends on two runs with the same settings
    // giving the same output with two threads.
    for (const char* name : {"summary.tsv", "sites.tsv", "motifs.meme"})
        EXPECT_EQ(fileText(folder / "gapped" / name), fileText(folder / "plain" / name)) << name;
}

TEST(DiscoverInput, StandardInputGivesTheParameterFileOrOneFastaFile) {
    const fs::path folder = scratch("stdin");
    const std::string files = writeSmallFamily(folder);
    const std::string params = quoted((folder / "params.txt").string());
    // The parameter file arrives through the redirection, while the sequences are given by name.
    const ProgramResult run =
        runCommand(quoted(GESTREL_DISCOVER_BINARY) + " --out " + quoted((folder / "out").string()) +
                       " --preset quick --params -" + files + " < " + params,
                   GESTREL_DISCOVER_SCRATCH);
    ASSERT_EQ(run.status, 0) << run.err;
    // What came from standard input is kept in the run folder unchanged, so the comparison covers
    // the whole text.
    EXPECT_EQ(fileText(folder / "out" / "runs" / "w5-12" / "params.txt"),
              fileText(folder / "params.txt"));
    // The dash is given twice here, once for the parameters and once for a FASTA file. Standard
    // input can be read just once, so the second use is refused.
    const ProgramResult twice =
        discover("--out " + quoted((folder / "twice").string()) + " --params - - " +
                 quoted((folder / "s1.fa").string()) + " </dev/null");
    EXPECT_EQ(twice.status, 1);
    EXPECT_EQ(twice.err, "gestrel-discover: standard input (-) can be only one of the files: "
                         "give the others by name\n");
}

// A failed run comes back from the library's one call as a status and its message, so a
// caller (or a test) goes on.
TEST(DiscoverLibrary, ARunsFailureIsReturnedWithItsMessage) {
    // Calls runDiscovery within the test process. A failure that ended the process would end the
    // whole test program with it.
    const fs::path folder = scratch("libraryfailure");
    writeSmallFamily(folder);
    // The reason is printed on standard output, and the expected message below takes it over from
    // there.
    writeScript(folder / "failing-gestrel",
                "echo 'The species number must be 2, 3 or 4'\nexit 1\n");
    DiscoverSettings base;
    base.params = (folder / "params.txt").string();
    base.preset = "quick";
    base.threads = 2;
    for (int s = 0; s < 3; ++s)
        base.files.push_back((folder / ("s" + std::to_string(s) + ".fa")).string());
    // The running program is the test and not discover, so the path of the discover binary is
    // given explicitly.
    base.self = GESTREL_DISCOVER_BINARY;
    struct Case {
        const char* what;
        std::string out;
        std::string gestrel;
        std::string message;
    } cases[] = {
        {"an output folder whose parent is missing", (folder / "no" / "out").string(), "",
         "--out " + (folder / "no" / "out").string() + ": cannot use the folder " +
             (folder / "no").string() + ": No such file or directory"},
        {"a failed gestrel run", (folder / "out").string(), (folder / "failing-gestrel").string(),
         "gestrel run w5-12 failed: The species number must be 2, 3 or 4; its folder is kept in " +
             (folder / "out.partial" / "runs" / "w5-12").string()},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        // Each case works on its own copy, so that base stays usable for the successful run at the
        // end.
        DiscoverSettings settings = base;
        settings.out = test.out;
        settings.gestrel = test.gestrel;
        const DiscoverResult result = runDiscovery(settings);
        EXPECT_EQ(result.status, 1);
        // The whole message is compared. It comes without the "gestrel-discover: " that the
        // program puts in front of its errors.
        EXPECT_EQ(result.message, test.message);
        EXPECT_FALSE(fs::exists(test.out));
    }
    // A failed child keeps the working folder with its log, so the user can see what happened,
    // while the final folder does not appear.
    EXPECT_TRUE(fs::exists(folder / "out.partial" / "log.txt"));
    // The lock went with the failed run: the same folder can be run into at once.
    DiscoverSettings again = base;
    again.out = (folder / "out").string();
    // This also shows that the working folder left by the failed run does not stand in the way of
    // the next one.
    EXPECT_EQ(runDiscovery(again).status, 0);
    EXPECT_TRUE(fs::exists(folder / "out" / "summary.tsv"));
}

// A gestrel that waits for `go` in the test folder before it runs the real one, so
// that a test can act while the run is under way.
std::string waitingGestrel(const fs::path& folder) {
    // The file `started` tells the test that discover has reached its first child, and the script
    // then looks for `go` every 0.05 s. With exec the real gestrel takes over the script's
    // process, so discover sees its exit status and the arguments pass through unchanged.
    const fs::path fake = folder / "slow-gestrel";
    writeScript(fake, "touch " + quoted((folder / "started").string()) + "\nwhile [ ! -e " +
                          quoted((folder / "go").string()) + " ]; do sleep 0.05; done\nexec " +
                          quoted((buildFolder() / "gestrel").string()) + " \"$@\"\n");
    return " --gestrel " + quoted(fake.string());
}

TEST(DiscoverGuards, ASecondRunOnTheSameFolderIsRefusedAndTheFirstCompletes) {
    const fs::path folder = scratch("locked");
    const std::string files = writeSmallFamily(folder);
    // --out is relative here, so both runs have to start in the same folder to mean the same
    // target.
    const std::string arguments = "--out out --preset quick --threads 2" + paramsOf(folder) + files;
    startDiscover(folder, arguments + waitingGestrel(folder));
    // Once the script has started, the first run has made its working folder and holds it.
    // Starting the second run earlier would leave open which of the two is refused.
    ASSERT_TRUE(waitFor(folder / "started"));
    // The second run gets the real gestrel. If it were let in by mistake it would finish instead
    // of hanging the test.
    const ProgramResult second = runCommand("cd " + quoted(folder.string()) + " && " +
                                                quoted(GESTREL_DISCOVER_BINARY) + " " + arguments,
                                            GESTREL_DISCOVER_SCRATCH);
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.err, "gestrel-discover: another gestrel-discover run is writing " +
                              (folder / "out.partial").string() +
                              "; wait for it to end or choose another --out\n");
    // The refused run must leave the files of the first one in place.
    EXPECT_TRUE(fs::exists(folder / "out.partial" / "runs" / "w5-12" / "control.txt"));
    // No one else can reach inside while it is written.
    EXPECT_EQ(fs::status(folder / "out.partial").permissions() & fs::perms::all,
              fs::perms::owner_all);
    // Releases the first run, which should end as if the second had not been tried.
    writeFile(folder / "go", "");
    ASSERT_TRUE(waitFor(folder / "run.status", 60));
    EXPECT_EQ(fileText(folder / "run.status"), "0\n") << fileText(folder / "run.err");
    // The run folder now lies under the final name and the working folder is gone, so the results
    // appear under --out when the run is complete.
    EXPECT_TRUE(fs::exists(folder / "out" / "runs" / "w5-12" / "control.txt"));
    EXPECT_TRUE(fs::exists(folder / "out" / "summary.tsv"));
    EXPECT_FALSE(fs::exists(folder / "out.partial"));
    // Then as any folder the user makes.
    const mode_t mask = umask(0);
    // The mask can be read only by setting it, so the old value is put back at once.
    umask(mask);
    // With a mask of 022 this gives 0755. The mode of 0700 held during the run must not stay on
    // the finished folder.
    EXPECT_EQ(fs::status(folder / "out").permissions() & fs::perms::all, fs::perms(0777 & ~mask));
}

// Ends discover by three different signals while its child hangs, and checks that no child goes on
// running alone.
TEST(DiscoverGuards, ChildrenEndWithTheRun) {
    for (const int signal : {SIGTERM, SIGINT, SIGKILL}) {
        SCOPED_TRACE(strsignal(signal));
        const fs::path folder = scratch("signal" + std::to_string(signal));
        const std::string files = writeSmallFamily(folder);
        // A gestrel that never ends, with a child of its own.
        const fs::path fake = folder / "hanging-gestrel";
        // The pid of the sleep is written first, and the script's own pid is moved into place
        // last. A test that sees the file `child` can therefore read both.
        writeScript(fake, "sleep 1000 &\necho $! >" + quoted((folder / "grandchild").string()) +
                              "\necho $$ >" + quoted((folder / "child.new").string()) + "\nmv " +
                              quoted((folder / "child.new").string()) + " " +
                              quoted((folder / "child").string()) + "\nwait\n");
        startDiscover(folder, "--out out --preset quick --threads 2 --gestrel " +
                                  quoted(fake.string()) + paramsOf(folder) + files);
        ASSERT_TRUE(waitFor(folder / "child"));
        // The shell notes discover's pid on its own schedule, so the child may be there first.
        // Both files are waited for.
        ASSERT_TRUE(waitFor(folder / "run.pid"));
        const pid_t child = pidIn(folder / "child"), grandchild = pidIn(folder / "grandchild");
        // A pid of 0 would mean the file was empty, and the checks below would then ask about the
        // wrong process.
        ASSERT_GT(child, 0);
        // Only discover itself gets the signal, and not its process group, so the child's end has
        // to come about through discover's own.
        ASSERT_EQ(kill(pidIn(folder / "run.pid"), signal), 0);
        ASSERT_TRUE(waitFor(folder / "run.status"));
        // After SIGKILL discover runs no more code of its own, so here the child's end cannot
        // depend on a signal handler.
        EXPECT_TRUE(waitGone(child));
        // SIGKILL leaves no chance to end the child's own children.
        if (signal != SIGKILL) {
            EXPECT_TRUE(waitGone(grandchild));
        } else if (!processGone(grandchild)) {
            // Otherwise the sleep of 1000 seconds would outlive the test.
            kill(grandchild, SIGKILL);
        }
    }
}

TEST(DiscoverGuards, AHangingPeerIsStoppedAtItsTimeLimitAndLeftOut) {
    const fs::path folder = scratch("hangingpeer");
    const std::string files = writeSmallFamily(folder);
    fs::create_directories(folder / "bin");
    // Both glam2 runs append to one file, hence >>. Because exec keeps the pid, the number written
    // is that of the sleep.
    writeScript(folder / "bin" / "glam2",
                "echo $$ >>" + quoted((folder / "glam2-pids").string()) + "\nexec sleep 1000\n");
    // The scratch folder leads PATH, so its glam2 is taken before an installed one. The limit of 1
    // s holds for each of the two runs.
    const ProgramResult run = runCommand(
        "PATH=" + quoted((folder / "bin").string()) + ":\"$PATH\" " +
            quoted(GESTREL_DISCOVER_BINARY) + " --out " + quoted((folder / "out").string()) +
            " --peer-time-limit 1 --preset quick --threads 4" + paramsOf(folder) + files,
        GESTREL_DISCOVER_SCRATCH);
    ASSERT_EQ(run.status, 0) << run.err;
    // Both runs have to be reported with the limit in the message, and the run as a whole still
    // ends with status 0.
    for (const char* name : {"glam2-species0", "glam2-pooled"})
        EXPECT_NE(run.err.find(std::string(name) +
                               " failed (stopped at its time limit of 1 s): its candidates are "
                               "left out"),
                  std::string::npos)
            << run.err;
    // No waiting here: discover has already returned, and by then its stopped children have to be
    // gone.
    for (const std::string& line : linesOfText(fileText(folder / "glam2-pids")))
        EXPECT_TRUE(processGone(pid_t(std::stol(line))));
}

// A peer that writes without end is cut at the cap (here a sparse file up to it, then one
// byte more) and its useless output is not left in the results.
TEST(DiscoverGuards, AnOversizePeerOutputIsCutAndRemoved) {
    const fs::path folder = scratch("hugepeer");
    const std::string files = writeSmallFamily(folder);
    fs::create_directories(folder / "bin");
    // The first dd writes one byte at offset 268435455, which makes the file 268435456 bytes,
    // exactly 256 times 1024 times 1024. The second tries the next byte and is killed for it. With
    // exec the signal hits the job's own process, so it is reported as a signal and not as an exit
    // status of the shell.
    writeScript(folder / "bin" / "glam2",
                "dd if=/dev/zero of=glam2.txt bs=1 count=1 seek=268435455 2>/dev/null\n"
                "exec dd if=/dev/zero of=glam2.txt bs=1 count=1 seek=268435456 2>/dev/null\n");
    const fs::path out = folder / "out";
    const ProgramResult run =
        runCommand("PATH=" + quoted((folder / "bin").string()) + ":\"$PATH\" " +
                       quoted(GESTREL_DISCOVER_BINARY) + " --out " + quoted(out.string()) +
                       " --preset quick --threads 4" + paramsOf(folder) + files,
                   GESTREL_DISCOVER_SCRATCH);
    ASSERT_EQ(run.status, 0) << run.err;
    for (const char* name : {"glam2-species0", "glam2-pooled"}) {
        SCOPED_TRACE(name);
        EXPECT_NE(run.err.find(std::string(name) +
                               " failed (killed by signal 25 (File size limit exceeded)): its "
                               "candidates are left out, and its glam2.txt, cut at 256 MB, "
                               "removed"),
                  std::string::npos)
            << run.err;
        // The rest of the run folder may stay. Just the cut file has to go.
        EXPECT_FALSE(fs::exists(out / "runs" / name / "glam2.txt"));
    }
}

// Replaces gestrel by scripts that fail in four ways and checks how the last line of their output
// gets into the message.
TEST(DiscoverGuards, AFailedChildIsDescribedInWordsAndItsOutputShownAsText) {
    const fs::path folder = scratch("childfailure");
    const std::string files = writeSmallFamily(folder);
    // If the child printed nothing, the message names the signal instead. Control characters are
    // shown as \x and two hex digits, so ESC becomes \x1B, and text on standard error follows in
    // round brackets.
    struct Case {
        const char* what;
        std::string script;
        std::string message;
    } cases[] = {
        {"killed by a signal", "kill -SEGV $$\n",
         "gestrel run w5-12 failed: (no message; killed by signal 11 (Segmentation fault))"},
        {"a terminal escape in its message",
         "printf 'first line\\n\\033]0;title\\007\\033[2Jbad\\r\\n'\nexit 1\n",
         "gestrel run w5-12 failed: \\x1B]0;title\\x07\\x1B[2Jbad; its folder"},
        {"a message after megabytes of output",
         "head -c 3000000 /dev/zero | tr '\\0' x\necho\necho 'the last word'\nexit 1\n",
         "gestrel run w5-12 failed: the last word; its folder"},
        {"the system's reason on standard error",
         "echo 'Please make sure the path for the ouput file is correct '\n"
         "echo 'gestrel: x_Temp.txt: No space left on device' >&2\nexit 1\n",
         "failed: Please make sure the path for the ouput file is correct  (gestrel: "
         "x_Temp.txt: No space left on device); its folder"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        const fs::path fake = folder / "fake-gestrel";
        writeScript(fake, test.script);
        // A failed run keeps its working folder, so it is removed before the next case.
        fs::remove_all(folder / "out.partial");
        const ProgramResult run =
            discover("--out " + quoted((folder / "out").string()) + " --gestrel " +
                     quoted(fake.string()) + " --preset quick" + paramsOf(folder) + files);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(test.message), std::string::npos) << run.err;
        // Looks through the whole of standard error: raw ESC or BEL bytes could change the user's
        // terminal.
        EXPECT_EQ(run.err.find('\033'), std::string::npos);
        EXPECT_EQ(run.err.find('\007'), std::string::npos);
    }
}

// The link appears after discover has checked and locked its folder, so the check at the start
// cannot catch it. The write itself has to refuse.
TEST(DiscoverGuards, APlantedLinkInTheFolderIsNeverWrittenThrough) {
    const fs::path folder = scratch("planted");
    const std::string files = writeSmallFamily(folder);
    writeFile(folder / "victim", "precious");
    // While its run is under way, a link is planted where discover will write.
    const fs::path fake = folder / "planting-gestrel";
    // The script runs in out.partial/runs/w5-12, so two folders up is out.partial itself. It then
    // becomes the real gestrel, which lets the run go on as far as writing the summary.
    writeScript(fake, "ln -s " + quoted((folder / "victim").string()) +
                          " ../../summary.tsv\nexec " +
                          quoted((buildFolder() / "gestrel").string()) + " \"$@\"\n");
    const ProgramResult run =
        discover("--out " + quoted((folder / "out").string()) + " --gestrel " +
                 quoted(fake.string()) + " --preset quick" + paramsOf(folder) + files);
    EXPECT_EQ(run.status, 1);
    // "File exists" is the system's answer when a file must be newly created and the name is
    // taken, even by a link.
    EXPECT_NE(run.err.find("cannot write " + (folder / "out.partial" / "summary.tsv").string() +
                           ": File exists"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(fileText(folder / "victim"), "precious");
    // The failure comes late in the run, and still no folder appears under the final name.
    EXPECT_FALSE(fs::exists(folder / "out"));
}

// By default the system kills a process that goes over the limit. The message expected here can
// appear only if the write returns with an error instead, so discover must not die of that signal.
TEST(DiscoverGuards, AFailedWriteSaysTheSystemsReason) {
    const fs::path folder = scratch("filelimit");
    const std::string files = writeSmallFamily(folder);
    // A file-size limit of 1 KB fails the first larger file as a full disk would.
    const ProgramResult run = runCommand("ulimit -f 2 && " + quoted(GESTREL_DISCOVER_BINARY) +
                                             " --out " + quoted((folder / "out").string()) +
                                             " --preset quick" + paramsOf(folder) + files,
                                         GESTREL_DISCOVER_SCRATCH);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("cannot write the run folder " +
                           (folder / "out.partial" / "runs" / "w5-12").string() +
                           ": File too large"),
              std::string::npos)
        << run.err;
}

TEST(DiscoverGuards, TextsIntoAFullStandardOutputFail) {
    for (const char* option : {"--help", "--version"}) {
        SCOPED_TRACE(option);
        // Writes to /dev/full fail as on a full disk. Buffered text may fail only when it is
        // flushed, so the program has to check after flushing and before it reports success.
        const ProgramResult run = discover(std::string(option) + " >/dev/full");
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err,
                  "gestrel-discover: cannot write standard output: No space left on device\n");
    }
}

// The job runner itself: every way a child ends, said in words.
TEST(RunJobs, EveryEndingIsSaidInWords) {
    const fs::path folder = scratch("endings");
    writeFile(folder / "taken.txt", "planted");
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        // Seconds. With 0 there is no limit, as in the cases that end by themselves.
        double timeLimit;
        // Bytes for a file the job writes, 0 again meaning no limit. With 4096, the attempt to
        // write 100000 bytes is stopped by the system.
        long long fileLimit;
        // Relative to the job's own folder, as is err.txt.
        std::string outPath;
        std::string ending;
    } cases[] = {
        {"an exit status", {"/bin/sh", "-c", "exit 3"}, 0, 0, "out.txt", "exit status 3"},
        {"a signal",
         {"/bin/sh", "-c", "kill -KILL $$"},
         0,
         0,
         "out.txt",
         "killed by signal 9 (Killed)"},
        {"the time limit",
         {"/bin/sh", "-c", "exec sleep 100"},
         0.5,
         0,
         "out.txt",
         "stopped at its time limit of 0.5 s"},
        {"the file-size limit",
         {"/bin/sh", "-c", "exec head -c 100000 /dev/zero >big.txt"},
         0,
         4096,
         "out.txt",
         "killed by signal 25 (File size limit exceeded)"},
        {"no such program",
         {"/no/such/program"},
         0,
         0,
         "out.txt",
         "could not be started: No such file or directory"},
        {"an output file already there",
         {"/bin/true"},
         0,
         0,
         "taken.txt",
         "could not be started: File exists"},
    };
    std::vector<ChildJob> jobs;
    for (const Case& test : cases) {
        ChildJob job;
        job.name = test.what;
        job.arguments = test.arguments;
        // The number of jobs so far names the folder, so folder and case share an index: the sixth
        // case, with the file already there, gets "5".
        job.folder = (folder / std::to_string(jobs.size())).string();
        fs::create_directories(job.folder);
        // The file has to be there before the job starts, since the refusal comes from opening the
        // output.
        if (test.outPath == "taken.txt")
            fs::copy_file(folder / "taken.txt", job.folder + "/taken.txt");
        job.outPath = test.outPath;
        job.errPath = "err.txt";
        job.timeLimit = test.timeLimit;
        job.fileLimit = test.fileLimit;
        jobs.push_back(job);
    }
    // Up to three jobs run side by side, so they may end in another order. The results stay at the
    // index of their job.
    runJobs(jobs, 3, nullptr, nullptr);
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(jobEnding(jobs[i]), cases[i].ending);
        // Only the first job ends with an exit status of its own. A signal, a limit or a failed
        // start leaves -1, and jobEnding tells which it was.
        EXPECT_EQ(jobs[i].status, i == 0 ? 3 : -1);
    }
    // Opening the file for writing in the usual way would have emptied it, even though /bin/true
    // prints nothing.
    EXPECT_EQ(fileText(folder / "5" / "taken.txt"), "planted");
}

// The jobs' threads must add up to 3 at most: 1+1 and 2+1 fit side by side, while 2+2 does not. A
// request for 5 is cut to 3 and then leaves no room for the other job.
TEST(RunJobs, EachJobGetsItsThreadsAndTheirSumStaysWithinTheCores) {
    // Each job says its GESTREL_THREADS and holds a shared folder while it runs: a job that
    // finds it taken ran beside another.
    const struct {
        const char* what;
        std::vector<int> threads; // per job, of 3 cores
        std::vector<std::string> said;
        bool sideBySide;
    } cases[] = {
        {"one each, side by side", {1, 1}, {"1", "1"}, true},
        {"two each, one after the other", {2, 2}, {"2", "2"}, false},
        {"more than the cores, given all of them", {5, 1}, {"3", "1"}, false},
        {"two and one, side by side", {2, 1}, {"2", "1"}, true},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        const fs::path folder = scratch("threads");
        std::vector<ChildJob> jobs;
        for (int threads : test.threads) {
            ChildJob job;
            job.name = std::to_string(jobs.size());
            // Making a folder either works or fails as one step, so of two jobs at the same time
            // just one gets it. The other prints a second line. Both sleep for 0.5 s to give a job
            // started beside them time to notice, and the holder removes the folder so that a
            // later job finds it free.
            job.arguments = {"/bin/sh", "-c",
                             "echo $GESTREL_THREADS; if mkdir ../held 2>/dev/null; then sleep 0.5; "
                             "rmdir ../held; else echo beside; sleep 0.5; fi"};
            job.folder = (folder / job.name).string();
            fs::create_directories(job.folder);
            job.outPath = "out.txt";
            job.errPath = "err.txt";
            job.threads = threads;
            jobs.push_back(job);
        }
        runJobs(jobs, 3, nullptr, nullptr);
        bool beside = false;
        for (std::size_t i = 0; i < jobs.size(); ++i) {
            EXPECT_EQ(jobs[i].status, 0);
            const std::vector<std::string> lines =
                linesOfText(fileText(fs::path(jobs[i].folder) / "out.txt"));
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(lines[0], test.said[i]);
            // The first line is the thread number, so a second one can come only from a job that
            // found the folder taken. One such job is enough.
            beside = beside || lines.size() > 1;
        }
        EXPECT_EQ(beside, test.sideBySide);
    }
}

TEST(RunJobs, AChildsLastLineIsShownAsText) {
    // Empty lines at the end are passed over and a closing carriage return is dropped. The bytes
    // C2 9B are one control character in UTF-8 and are shown as \x9B, while C3 A9 is a plain
    // letter and stays. Text of 300 characters is cut to 200 and three dots.
    const struct {
        std::string text;
        std::string shown;
    } cases[] = {
        {"first\nlast line\n\n", "last line"},
        {"one line\r\n", "one line"},
        {"\x1b]0;title\x07\x1b[2Jx", "\\x1B]0;title\\x07\\x1B[2Jx"},
        {"a C1 control \xc2\x9b"
         "31m and \xc3\xa9",
         "a C1 control \\x9B31m and \xc3\xa9"},
        {"", ""},
        {std::string(300, 'a'), std::string(200, 'a') + "..."},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.text);
        // Empty text gives an empty result, so a caller can tell that there was no message.
        EXPECT_EQ(lastLineShown(test.text), test.shown);
    }
}

} // namespace
