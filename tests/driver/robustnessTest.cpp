// Runs that go wrong at the input or at the output: each ends with one line and exit
// status 1, and none leaves a final results file behind.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>

namespace fs = std::filesystem;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool underAddressSanitizer = true;
#elif defined(__has_feature)
constexpr bool underAddressSanitizer = __has_feature(address_sanitizer);
#else
constexpr bool underAddressSanitizer = false;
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
    std::pair<std::string, int> run(const std::string& prefix = "",
                                    const std::string& argument = "control.txt") {
        const std::string command = "cd '" + dir.string() + "' && " + prefix +
                                    " '" GESTREL_BINARY "' " + argument + " 2>&1";
        std::FILE* pipe = popen(command.c_str(), "r");
        std::string output;
        char buffer[4096];
        std::size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            output.append(buffer, got);
        const int status = pclose(pipe);
        return {output, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
    }

    void expectNoFinalFile() {
        EXPECT_FALSE(fs::exists(dir / finalName));
        EXPECT_FALSE(fs::exists(fs::symlink_status(dir / (finalName + ".partial"))));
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

TEST_F(FailedRun, AFullDeviceUnderTheFinalFileLeavesNothing) {
    // The partial name leads to a device on which every write fails for want of space.
    fs::create_symlink("/dev/full", dir / (finalName + ".partial"));
    const auto [output, status] = run();
    EXPECT_EQ(output, outputProblem);
    EXPECT_EQ(status, 1);
    expectNoFinalFile();
    // The records were there to be ranked: the write, not an empty input, failed.
    EXPECT_GT(fs::file_size(dir / tempName), 0u);
}

TEST_F(FailedRun, AFileSizeLimitStopsThePerSeedRecords) {
    // With the limit at zero the first record cannot be written; the signal the limit
    // raises is ignored so that the write itself reports the failure.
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
    if (underAddressSanitizer)
        GTEST_SKIP() << "an address space limit leaves no room for AddressSanitizer's shadow";
    // 64 MB named by mistake, with the address space limited to 40 MB: reading it whole
    // would run out of memory and end the program without a message.
    write("genes64.fa", ">g1\n" + std::string(64 << 20, 'A') + "\n$$$\n");
    const auto [output, status] = run("ulimit -v 40000 &&", "genes64.fa");
    EXPECT_EQ(output, "Please make sure the path and the sequence file name are correct\n");
    EXPECT_EQ(status, 1);
}

TEST_F(FailedRun, AnOverlongSequenceIsMeasuredWithoutBeingKept) {
    if (underAddressSanitizer)
        GTEST_SKIP() << "an address space limit leaves no room for AddressSanitizer's shadow";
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

} // namespace
