// Writes the scan benchmark's sequence: MEGABASES million bases of random sequence with
// yeast's base composition (A and T 0.31, C and G 0.19), cut into 10-Mb records of
// 60-letter lines, one letter in ten lower case and a run of N now and then, as in a
// soft-masked genome assembly. The same arguments always give the same file.
//
//   makeFasta MEGABASES > genome.fa
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2 || std::atol(argv[1]) <= 0) {
        std::fprintf(stderr, "usage: makeFasta MEGABASES > file.fa\n");
        return 1;
    }
    const long total = std::atol(argv[1]) * 1000000L;
    constexpr long recordLength = 10000000;
    std::mt19937 generator(20261224);
    std::discrete_distribution<int> base({31, 19, 19, 31});
    std::uniform_int_distribution<int> percent(0, 99);
    std::uniform_int_distribution<int> gapLength(100, 5000);
    std::string line;
    long written = 0;
    for (int record = 1; written < total; ++record) {
        std::printf(">chr%02d synthetic, yeast composition\n", record);
        const long length = std::min(recordLength, total - written);
        long nLeft = 0;
        for (long i = 0; i < length; ++i) {
            char c;
            if (nLeft > 0) {
                c = 'N';
                --nLeft;
            } else {
                c = "ACGT"[base(generator)];
                if (percent(generator) < 10) c = char(c - 'A' + 'a');
                // About one gap per megabase.
                if (i % 100000 == 99999 && percent(generator) < 10) nLeft = gapLength(generator);
            }
            line.push_back(c);
            if (line.size() == 60 || i + 1 == length) {
                line.push_back('\n');
                std::fwrite(line.data(), 1, line.size(), stdout);
                line.clear();
            }
        }
        written += length;
    }
    return std::fclose(stdout) == 0 ? 0 : 1;
}
