// Runs that go wrong at the input or at the output: each ends with one line and exit
// status 1, and none leaves a final results file behind.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "childProcess.h"

namespace fs = std::filesystem;

namespace {

// AddressSanitizer and ThreadSanitizer each reserve far more address space for their
// shadow memory than any cap these tests set (ulimit -v) allows.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool underShadowSanitizer = true;
#elif defined(__has_feature)
constexpr bool underShadowSanitizer =
    __has_feature(address_sanitizer) || __has_feature(thread_sanitizer);
#else
constexpr bool underShadowSanitizer = false;
#endif

class FailedRun : public ::testing::Test {
  protected:
    fs::path dir;
    const std::string finalName = "genes_1_2_params_4096_1_MotifFound.txt";
    const std::string tempName = "genes_1_2_params_4096_1_Temp.txt";

    void SetUp() override {
        char pattern[] = "/tmp/gestrelRobustXXXXXX";
        dir = mkdtemp(pattern);
        write("control.txt", "./ genes.fa params.txt 20 2 5 12 1 2 0\n");
        std::string params;
        for (int k = 0; k < 3; ++k)
            params += "0.25 0.25 0.25 0.25\n";
        for (int block = 0; block < 4; ++block)
            params += "0.7 0.1 0.1 0.1 0.1 0.7 0.1 0.1 0.1 0.1 0.7 0.1 0.1 0.1 0.1 0.7\n";
        write("params.txt", params);
        write("genes.fa", ">g1\nACGTACGTAAACGTTTACGTACGAA\nACGTACGTAAACGTTTACGTACGAA\n"
                          ">g2\nTTTACGTACGAAACGTACGTAAAC\nTTTACGTACGTAACGTACGTAAAC\n$$$\n");
    }
    void TearDown() override { fs::remove_all(dir); }

    void write(const std::string& name, const std::string& text) {
        std::ofstream(dir / name, std::ios::binary) << text;
    }

    // Runs the program in the folder; `prefix` is shell text run first (limits).
    // Standard output and standard error come back apart.
    struct Printed {
        std::string output;
        std::string errors;
        int status;
    };
    Printed runApart(const std::string& prefix = "", const std::string& argument = "control.txt") {
        const std::string command = "cd " + quoted(dir.string()) + " && " + prefix + " '" +
                                    GESTREL_BINARY + "' " + argument;
        const ProgramResult result = runCommand(command, dir.parent_path());
        return {result.out, result.err, result.status};
    }
    // Standard output and the status only.
    std::pair<std::string, int> run(const std::string& prefix = "",
                                    const std::string& argument = "control.txt") {
        const Printed printed = runApart(prefix, argument);
        return {printed.output, printed.status};
    }

    // Neither the final file nor any partial one beside it.
    void expectNoFinalFile() {
        EXPECT_FALSE(fs::exists(dir / finalName));
        for (const auto& entry : fs::directory_iterator(dir))
            EXPECT_NE(entry.path().filename().string().rfind(finalName + ".partial", 0), 0u)
                << entry.path();
    }
};

constexpr const char* outputProblem = "Please make sure the path for the ouput file is correct \n";

TEST_F(FailedRun, WithNothingInTheWayTheSameRunCompletes) {
    const auto [output, status] = run();
    EXPECT_EQ(output, "");
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(fs::exists(dir / finalName));
    EXPECT_FALSE(fs::exists(dir / (finalName + ".partial")));
}

TEST_F(FailedRun, APlantedLinkAtThePartialNameIsNotWrittenThrough) {
    // A link where a predictable partial name would stand, to a device on which every
    // write fails and to another user's file: the final file is made under a fresh name.
    write("victim.txt", "not yours\n");
    for (const char* target : {"/dev/full", "victim.txt"}) {
        SCOPED_TRACE(target);
        fs::remove(dir / (finalName + ".partial"));
        fs::remove(dir / finalName);
        fs::create_symlink(target, dir / (finalName + ".partial"));
        const Printed printed = runApart();
        EXPECT_EQ(printed.output, "");
        EXPECT_EQ(printed.errors, "");
        EXPECT_EQ(printed.status, 0);
        EXPECT_EQ(fileText(dir / "victim.txt"), "not yours\n");
        EXPECT_TRUE(fs::is_symlink(dir / (finalName + ".partial")));
        EXPECT_EQ(fs::read_symlink(dir / (finalName + ".partial")), target);
        // The ranked records, under their own name, with the usual permissions.
        EXPECT_EQ(fileText(dir / finalName).rfind(">motif0\t", 0), 0u);
        EXPECT_NE(fs::status(dir / finalName).permissions() & fs::perms::others_read,
                  fs::perms::none);
        int partials = 0;
        for (const auto& entry : fs::directory_iterator(dir))
            partials += entry.path().filename().string().rfind(finalName + ".partial", 0) == 0;
        EXPECT_EQ(partials, 1) << "only the planted link";
    }
}

TEST_F(FailedRun, APlantedLinkOrFifoAtThePerSeedNameIsNotWrittenThrough) {
    write("victim.txt", "not yours\n");
    struct Case {
        const char* what;
        std::string plant; // shell text that puts something at the per-seed name
        std::string reason;
    } cases[] = {
        {"a link to a file", "ln -s victim.txt " + tempName, "a symbolic link stands there"},
        {"a dangling link", "ln -s nowhere.txt " + tempName, "a symbolic link stands there"},
        {"a FIFO, which would block the open", "mkfifo " + tempName, "not a regular file"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        fs::remove(dir / tempName);
        const Printed printed = runApart(test.plant + " &&");
        EXPECT_EQ(printed.output, outputProblem);
        EXPECT_EQ(printed.errors, "gestrel: ./" + tempName + ": " + test.reason + "\n");
        EXPECT_EQ(printed.status, 1);
        EXPECT_EQ(fileText(dir / "victim.txt"), "not yours\n");
        EXPECT_FALSE(fs::exists(dir / "nowhere.txt"));
        expectNoFinalFile();
    }
}

TEST_F(FailedRun, ControlRowsEightAndNineBelowOneAreRefused) {
    const std::string rows8 =
        "The control file's row 8, the number of seeds to refine and report, must be at least 1\n";
    const std::string rows9 =
        "The control file's row 9, the number of sweeps per refined seed, must be at least 1\n";
    const struct {
        const char* control;
        std::string output;
    } cases[] = {
        {"./ genes.fa params.txt 20 2 5 12 0 2 0", rows8},
        {"./ genes.fa params.txt 20 2 5 12 -5 2 0", rows8},
        // Row 8 is checked before row 9 is read.
        {"./ genes.fa params.txt 20 2 5 12 0 x 0", rows8},
        {"./ genes.fa params.txt 20 2 5 12 1 0 0", rows9},
        {"./ genes.fa params.txt 20 2 5 12 3 -1 0", rows9},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.control);
        write("control.txt", std::string(test.control) + "\n");
        const Printed printed = runApart();
        EXPECT_EQ(printed.output, test.output);
        EXPECT_EQ(printed.errors, "");
        EXPECT_EQ(printed.status, 1);
        // Refused before any results file is made.
        for (const auto& entry : fs::directory_iterator(dir))
            EXPECT_EQ(entry.path().filename().string().find("_4096_1_"), std::string::npos)
                << entry.path();
    }
}

TEST_F(FailedRun, ASecondRunWithTheSameResultNamesStopsWithoutTouchingTheFiles) {
    // Another run holds the per-seed file: it is locked while that run writes.
    write(tempName, ">motif0\tfrom the other run\n");
    write(finalName, "the other run's last results\n");
    const int other = ::open((dir / tempName).c_str(), O_RDONLY);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    const Printed printed = runApart();
    EXPECT_EQ(printed.output, "");
    EXPECT_EQ(printed.errors, "gestrel: another run is writing these result files (./" + tempName +
                                  "); wait for it to finish or change rows 8 and 9\n");
    EXPECT_EQ(printed.status, 1);
    EXPECT_EQ(fileText(dir / tempName), ">motif0\tfrom the other run\n");
    EXPECT_EQ(fileText(dir / finalName), "the other run's last results\n");
    ::close(other);
    // Once the other run is done, the same run goes through.
    const Printed after = runApart();
    EXPECT_EQ(after.status, 0);
    EXPECT_EQ(fileText(dir / finalName).rfind(">motif0\t", 0), 0u);
}

TEST_F(FailedRun, AFileSizeLimitStopsThePerSeedRecords) {
    // With the limit at zero the first record cannot be written; the signal the limit
    // raises is ignored so that the write itself reports the failure.
    // (The limit holds for standard error's file as well, so the reason cannot show.)
    const auto [output, status] = run("trap '' XFSZ; ulimit -f 0;");
    EXPECT_EQ(output, outputProblem);
    EXPECT_EQ(status, 1);
    expectNoFinalFile();
}

TEST_F(FailedRun, AHeaderThatANulByteCutsToNothingIsAnEmptyName) {
    write("genes.fa",
          std::string(">g1\nACGTACGTAAAC\nACGTACGTAAAC\n") + '\0' + "g2\nAAAC\nAAAC\n$$$\n");
    const auto [output, status] = run();
    EXPECT_EQ(output, "The name of gene 1 is empty\n");
    EXPECT_EQ(status, 1);
    expectNoFinalFile();
    // The per-seed file was created, empty, before the sequences were read.
    EXPECT_EQ(fs::file_size(dir / tempName), 0u);
}

TEST_F(FailedRun, AHugeFileNamedAsTheControlFileIsReadOnlyAsFarAsAControlFileGoes) {
    if (underShadowSanitizer)
        GTEST_SKIP() << "an address space limit leaves no room for the sanitizer's shadow";
    // 64 MB named by mistake, with the address space limited to 40 MB: reading it whole
    // would run out of memory and end the program without a message.
    write("genes64.fa", ">g1\n" + std::string(64 << 20, 'A') + "\n$$$\n");
    const auto [output, status] = run("ulimit -v 40000 &&", "genes64.fa");
    EXPECT_EQ(output, "Please make sure the path and the sequence file name are correct\n");
    EXPECT_EQ(status, 1);
}

TEST_F(FailedRun, AnOverlongSequenceIsMeasuredWithoutBeingKept) {
    if (underShadowSanitizer)
        GTEST_SKIP() << "an address space limit leaves no room for the sanitizer's shadow";
    // One sequence of 64 million letters under a 40 MB address space limit.
    write("genes.fa", ">g1\nACGT\n" + std::string(64 << 20, 'A') + "\n$$$\n");
    const auto [output, status] = run("ulimit -v 40000 &&");
    EXPECT_EQ(output, "The 0-th gene in the 1-th species is longer than the maxSeqLength\n");
    EXPECT_EQ(status, 1);
}

TEST_F(FailedRun, ParameterValuesMustBeProbabilities) {
    struct Case {
        const char* value;
        const char* message; // nullptr: the run goes through
    } cases[] = {
        {"-0.25", "The parameter file must hold probabilities from 0 to 1; value 6 is -0.25\n"},
        {"1.5", "The parameter file must hold probabilities from 0 to 1; value 6 is 1.5\n"},
        {"nan", "The parameter file must hold probabilities from 0 to 1; value 6 is nan\n"},
        {"-inf", "The parameter file must hold probabilities from 0 to 1; value 6 is -inf\n"},
        {"1e999", "The parameter file must hold probabilities from 0 to 1; value 6 is inf\n"},
        {"0", nullptr},
        {"1.0", nullptr},
        {"-0", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // Value 6 is the C frequency of the second node.
        std::string params = "0.25 0.25 0.25 0.25\n0.25 " + std::string(c.value) + " 0.25 0.25\n";
        params += "0.25 0.25 0.25 0.25\n";
        for (int block = 0; block < 4; ++block)
            params += "0.7 0.1 0.1 0.1 0.1 0.7 0.1 0.1 0.1 0.1 0.7 0.1 0.1 0.1 0.1 0.7\n";
        write("params.txt", params);
        const auto [output, status] = run();
        if (c.message == nullptr) {
            EXPECT_EQ(output, "");
            EXPECT_EQ(status, 0);
            continue;
        }
        EXPECT_EQ(output, c.message);
        EXPECT_EQ(status, 1);
        // Found before the per-seed file is named.
        EXPECT_FALSE(fs::exists(dir / tempName));
    }
}

// Inputs that would exhaust memory or never end, as each of the three files: every
// one ends the run at once with one line on standard output (and, for a file that is
// no file to read, the reason on standard error), in bounded memory.
TEST_F(FailedRun, HostileInputsEndTheRunWithOneLine) {
    const std::string sparse = "sparse.bin"; // 2 GB of zeros that take no room
    const std::string endless = "endless";   // a pipe fed without end
    // Feeds the pipe with one character for ever (the writer dies with the reader).
    auto feed = [&](const std::string& start, char letter) {
        return "mkfifo " + endless + " && (timeout 60 sh -c \"printf '" + start +
               "'; tr '\\\\0' '" + letter + "' < /dev/zero\" > " + endless + " 2>/dev/null &) &&";
    };
    const std::string rows = " 20 2 5 12 1 2 0";
    struct Case {
        const char* name;
        std::string prepare;  // shell text run first
        std::string control;  // the control file, or empty: the argument names `sparse`
        std::string argument; // the program's argument
        std::string output;
        std::string errors; // expected standard error
    } cases[] = {
        {"/dev/zero as control file", "", "", "/dev/zero",
         "The control file must hold ten values; row 2 is missing or not a number\n", ""},
        {"sparse file as control file", "", "", sparse,
         "The control file must hold ten values; row 2 is missing or not a number\n", ""},
        {"/dev/zero as sequence file", "ln -s /dev/zero zero &&", "./ zero params.txt" + rows,
         "control.txt", "Please make sure the path and the sequence file name are correct\n",
         "gestrel: ./zero: a device, not a file\n"},
        {"/dev/zero as parameter file", "ln -s /dev/zero zero &&", "./ genes.fa zero" + rows,
         "control.txt",
         "Please make sure the path and the substitution matrix file name are correct\n",
         "gestrel: ./zero: a device, not a file\n"},
        {"a folder as sequence file", "mkdir folder &&", "./ folder params.txt" + rows,
         "control.txt", "Please make sure the path and the sequence file name are correct\n",
         "gestrel: ./folder: Is a directory\n"},
        {"sparse file as sequence file", "", "./ " + sparse + " params.txt" + rows, "control.txt",
         "The name of gene 0 is empty\n", ""},
        {"sparse file as parameter file", "", "./ genes.fa " + sparse + rows, "control.txt",
         "The parameter file must hold 76 numbers; value 1 is missing or not a number\n",
         "gestrel: ./" + sparse + ": a value longer than any number\n"},
        {"endless header", feed(">", 'n'), "./ " + endless + " params.txt" + rows, "control.txt",
         "We require the name of the genes contains less than 20 letters >" + std::string(99, 'n') +
             "...\n",
         ""},
        {"endless sequence", feed(">g1\\n", 'A'), "./ " + endless + " params.txt" + rows,
         "control.txt", "The 0-th gene in the 0-th species is longer than the maxSeqLength\n", ""},
        {"endless parameter value", feed("0.", '5'), "./ genes.fa " + endless + rows, "control.txt",
         "The parameter file must hold 76 numbers; value 1 is missing or not a number\n",
         "gestrel: ./" + endless + ": a value longer than any number\n"},
    };
    // Memory stays bounded: far less than any of these inputs, under a limit that a
    // sanitizer's shadow memory could not live with.
    const std::string limit = underShadowSanitizer ? "" : "ulimit -v 200000 &&";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir / "zero");
        fs::remove_all(dir / "folder");
        fs::remove_all(dir / endless);
        fs::remove(dir / tempName);
        write(sparse, "");
        fs::resize_file(dir / sparse, std::uintmax_t(2) << 30);
        if (!c.control.empty()) write("control.txt", c.control + "\n");
        const Printed printed = runApart(c.prepare + limit, c.argument);
        EXPECT_EQ(printed.output, c.output);
        EXPECT_EQ(printed.errors, c.errors);
        EXPECT_EQ(printed.status, 1);
        expectNoFinalFile();
    }
}

TEST_F(FailedRun, AnAddressSpaceCapMeansFewerThreadsNotAFailure) {
    if (underShadowSanitizer)
        GTEST_SKIP() << "an address space limit leaves no room for the sanitizer's shadow";
    // Three genes of two 100000-letter sequences (masked but for a few words, so that
    // few seeds are screened), weighed on as many threads as asked for: under an 80 MB
    // cap the default thread stacks alone would take it all.
    std::string genes;
    for (int g = 0; g < 3; ++g) {
        genes += ">g" + std::to_string(g) + "\n";
        for (int s = 0; s < 2; ++s)
            genes += "ACGTTGCA" + std::string(99986, 'N') + "TCAGGA\n";
    }
    write("genes.fa", genes + "$$$\n");
    write("control.txt", "./ genes.fa params.txt 20 2 5 12 2 3 0\n");
    const auto [oneThread, oneStatus] = run("GESTREL_THREADS=1");
    ASSERT_EQ(oneStatus, 0) << oneThread;
    const std::string expected = fileText(dir / "genes_2_3_params_4096_1_MotifFound.txt");
    ASSERT_NE(expected, "");
    fs::remove(dir / "genes_2_3_params_4096_1_MotifFound.txt");
    const auto [output, status] = run("ulimit -v 80000 && GESTREL_THREADS=64");
    EXPECT_EQ(output, "");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(fileText(dir / "genes_2_3_params_4096_1_MotifFound.txt"), expected);
}

TEST_F(FailedRun, TwoRealRunsAtOnceLeaveTheFirstRunsFilesAsTheyWouldBe) {
    // The same run alone first, for the bytes it writes.
    write("control.txt", "./ genes.fa params.txt 20 2 5 12 1 50000 0\n");
    const std::string temp = "genes_1_50000_params_4096_1_Temp.txt";
    const std::string final = "genes_1_50000_params_4096_1_MotifFound.txt";
    ASSERT_EQ(run().second, 0);
    const std::string alone = fileText(dir / final);
    ASSERT_EQ(fileText(dir / temp).rfind(">motif0\t", 0), 0u);
    fs::remove(dir / final);

    const pid_t first = startProgram({GESTREL_BINARY, "control.txt"}, dir);
    ASSERT_GE(first, 0);
    // Waits (without a deadline: the first run's own end stops the wait) until the first
    // run holds its lock, seen in /proc/locks so that looking takes no lock that the first
    // run could meet; then the second starts.
    bool locked = false;
    int status = 0;
    while (!locked && waitpid(first, &status, WNOHANG) == 0) {
        struct stat file {};
        if (::stat((dir / temp).c_str(), &file) == 0) {
            std::istringstream locks(fileText("/proc/locks"));
            const std::string inode = ":" + std::to_string(file.st_ino) + " ";
            for (std::string line; !locked && std::getline(locks, line);)
                locked = line.find(" FLOCK ") != std::string::npos &&
                         line.find(inode) != std::string::npos;
        }
        if (!locked) usleep(1000);
    }
    if (!locked) GTEST_SKIP() << "the first run ended before its lock could be seen";
    const Printed second = runApart();
    EXPECT_EQ(second.output, "");
    EXPECT_EQ(second.errors, "gestrel: another run is writing these result files (./" + temp +
                                 "); wait for it to finish or change rows 8 and 9\n");
    EXPECT_EQ(second.status, 1);
    ASSERT_EQ(waitpid(first, &status, 0), first);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(fileText(dir / final), alone);
}

} // namespace
