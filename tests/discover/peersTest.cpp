// glam2's alignments read as candidates: only the key line's aligned columns count, an
// insertion adds nothing and a deletion leaves its column unread.
#include <gtest/gtest.h>

#include "discover.h"
#include "familyFixture.h"

namespace {

// Feeds a hand-written glam2 alignment to candidatesFromGlam2 and compares the words it yields for
// each gene. Stars in the key line mark the six columns kept: acgttcgt under ***..*** loses its
// middle tt and becomes ACGCGT. The dot under a star in acc..c.t becomes N, giving ACCCNT. Row
// g00001 belongs to gene 0, so numbers in the text run one ahead of the indices.
TEST(Glam2Output, AlignedColumnsBecomeWordsPerGene) {
    FixturePlan plan;
    plan.genes = 4;
    const Family family = fixtureFamily(plan);
    const std::string text = "GLAM2: Gapped Local Alignment of Motifs\n"
                             "Version 1064\n\n"
                             "Score: 342.148  Columns: 6  Sequences: 4\n\n"
                             "                  ***..***\n"
                             "g00001_s0      10 acgttcgt  17 + 18.3\n"
                             "g00002_s1      40 acg..tgt  35 - 16.2\n"
                             "g00003_s0       5 acc..c.t  12 + 12.6\n"
                             "g00004_s0       7 tcgggtga  14 + 11.0\n\n"
                             " a  c  g  t Del Ins Score\n";
    std::vector<Candidate> candidates;
    std::string problem;
    ASSERT_TRUE(
        candidatesFromGlam2(text, family, "glam2-pooled", "runs/glam2-pooled", candidates, problem))
        << problem;
    ASSERT_EQ(candidates.size(), 1u);
    const Candidate& found = candidates[0];
    EXPECT_EQ(found.origin, "runs/glam2-pooled alignment 1");
    ASSERT_EQ(found.columns.size(), 6u);
    const std::vector<std::pair<int, std::string>> words = {
        {0, "ACGCGT"}, {1, "ACGTGT"}, {2, "ACCCNT"}, {3, "TCGTGA"}};
    EXPECT_EQ(found.words, words);

    candidates.clear();
    // A score line with no alignment after it makes the call return false.
    EXPECT_FALSE(candidatesFromGlam2("Score: 1\n", family, "x", "y", candidates, problem));
}

} // namespace
