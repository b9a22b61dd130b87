// The hit store against a plain sort: the same hits in the same order whether they stay
// in memory, go through one merge of runs, or through several passes of merging.
#include "hitStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <tuple>

namespace {

struct Kept {
    StoredHit hit;
    std::string letters;
};

std::vector<Kept> randomHits(std::size_t count) {
    std::mt19937 generator(5);
    std::vector<Kept> hits;
    for (std::size_t i = 0; i < count; ++i) {
        Kept kept;
        kept.hit.motif = generator() % 7;
        kept.hit.sequence = generator() % 5;
        kept.hit.start = generator() % 100000;
        kept.hit.strand = std::uint8_t(generator() % 2);
        kept.hit.score = int(generator() % 2000) - 1000;
        // Widths of the motif, so that hits at one place differ in motif or strand.
        kept.hit.width = std::uint16_t(3 + kept.hit.motif * 5);
        for (int k = 0; k < kept.hit.width; ++k)
            kept.letters.push_back("ACGTacgt"[generator() % 8]);
        hits.push_back(kept);
    }
    // One hit per motif, sequence, start and strand, as a scan gives them.
    std::sort(hits.begin(), hits.end(), [](const Kept& a, const Kept& b) {
        return std::tie(a.hit.motif, a.hit.sequence, a.hit.start, a.hit.strand) <
               std::tie(b.hit.motif, b.hit.sequence, b.hit.start, b.hit.strand);
    });
    hits.erase(
        std::unique(hits.begin(), hits.end(),
                    [](const Kept& a, const Kept& b) {
                        return std::tie(a.hit.motif, a.hit.sequence, a.hit.start, a.hit.strand) ==
                               std::tie(b.hit.motif, b.hit.sequence, b.hit.start, b.hit.strand);
                    }),
        hits.end());
    std::shuffle(hits.begin(), hits.end(), generator);
    return hits;
}

TEST(HitStore, SameOrderInMemoryAndThroughTemporaryFiles) {
    // Names whose byte order is not their input order; two sequences share a name.
    const std::vector<std::string> names = {"chr2", "chr10", "chr1", "a", "chr10"};
    const std::vector<Kept> hits = randomHits(20000);
    const struct {
        std::size_t memory;
        std::size_t fanIn;
        bool spills;
    } cases[] = {{std::size_t(64) << 20, 64, false}, {20000, 64, true}, {20000, 2, true}};
    for (const HitOrder order : {HitOrder::byMotif, HitOrder::byName}) {
        std::vector<Kept> expected = hits;
        std::sort(expected.begin(), expected.end(), [&](const Kept& a, const Kept& b) {
            const StoredHit &x = a.hit, &y = b.hit;
            if (order == HitOrder::byMotif)
                return std::tie(x.motif, x.sequence, x.start, x.strand) <
                       std::tie(y.motif, y.sequence, y.start, y.strand);
            return std::tie(names[x.sequence], x.start, x.width, x.motif, x.strand, x.sequence) <
                   std::tie(names[y.sequence], y.start, y.width, y.motif, y.strand, y.sequence);
        });
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << (order == HitOrder::byMotif ? "by motif" : "by name")
                                            << ", memory " << c.memory << ", fan-in " << c.fanIn);
            HitStore store(order, names, c.memory, c.fanIn);
            for (const Kept& kept : hits)
                store.add(kept.hit, kept.letters.data());
            EXPECT_EQ(store.runsWritten() > 0, c.spills);
            std::vector<Kept> out;
            store.forEach([&out](const StoredHit& hit, const char* letters) {
                out.push_back({hit, std::string(letters, hit.width)});
            });
            ASSERT_EQ(out.size(), expected.size());
            for (std::size_t i = 0; i < out.size(); ++i) {
                EXPECT_EQ(out[i].hit.motif, expected[i].hit.motif);
                EXPECT_EQ(out[i].hit.sequence, expected[i].hit.sequence);
                EXPECT_EQ(out[i].hit.start, expected[i].hit.start);
                EXPECT_EQ(out[i].hit.strand, expected[i].hit.strand);
                EXPECT_EQ(out[i].hit.score, expected[i].hit.score);
                ASSERT_EQ(out[i].letters, expected[i].letters) << i;
            }
        }
    }
}

} // namespace
