// discbench-score: scores one method's predictions on one set, one tab-separated line:
// rank-1 nPC, best nPC of the top 5, rank-1 site sensitivity, motifs reported, the
// rank-1 E-value and the motifs called at E <= 0.05 ("na" where the method gives none).

#include <cstdio>
#include <string>

#include "discovery.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "Usage: discbench-score TRUTH.tsv PREDICTION_DIR\n"
                             "Prints: npc1 npc_best5 sensitivity1 motifs evalue1 called\n");
        return 1;
    }
    try {
        const Score score = scorePrediction(readTruth(argv[1]), readPrediction(argv[2]));
        char evalue[32] = "na", called[32] = "na";
        if (score.rank1Evalue >= 0.0)
            std::snprintf(evalue, sizeof evalue, "%.3g", score.rank1Evalue);
        if (score.called >= 0) std::snprintf(called, sizeof called, "%d", score.called);
        std::printf("%.3f\t%.3f\t%.3f\t%d\t%s\t%s\n", score.rank1, score.bestOfFive,
                    score.sensitivity, score.motifs, evalue, called);
    } catch (const BenchError& error) {
        std::fprintf(stderr, "discbench-score: %s\n", error.what());
        return 1;
    }
    return 0;
}
