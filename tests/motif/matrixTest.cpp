// The other strand and the IUPAC consensus of a matrix.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "motif.h"

namespace {

TEST(Matrix, ReverseComplementReversesColumnsAndComplementsBases) {
    Motif motif;
    motif.id = "m";
    motif.columns = {{0.7, 0.1, 0.1, 0.1}, {0.1, 0.6, 0.2, 0.1}};
    const Motif other = reverseComplement(motif);
    EXPECT_EQ(other.id, "m");
    ASSERT_EQ(other.columns.size(), 2u);
    EXPECT_EQ(other.columns[0], (Column{0.1, 0.2, 0.6, 0.1}));
    EXPECT_EQ(other.columns[1], (Column{0.1, 0.1, 0.1, 0.7}));
    EXPECT_EQ(reverseComplement(other).columns, motif.columns);
}

TEST(Matrix, ConsensusFollowsCavenersRules) {
    struct Case {
        Column column;
        char code;
    };
    const Case cases[] = {
        {{1, 0, 0, 0}, 'A'},          {{0, 0, 0, 1}, 'T'},
        {{0.51, 0.25, 0.24, 0}, 'A'}, // more than half and twice the next
        {{0.6, 0.31, 0.09, 0}, 'M'},  // not twice the next: A and C together
        {{0, 0.4, 0.4, 0.2}, 'S'},    {{0.4, 0, 0, 0.4}, 'W'},
        {{0, 0.4, 0, 0.4}, 'Y'},      {{0.4, 0, 0.4, 0}, 'R'},
        {{0, 0, 0.4, 0.4}, 'K'},      {{0.25, 0.25, 0.25, 0.25}, 'N'},
        {{0.4, 0.3, 0.2, 0.1}, 'N'}, // the two best hold 0.7, not more than 0.75
    };
    std::vector<Column> columns;
    std::string expected;
    for (const Case& c : cases) {
        columns.push_back(c.column);
        expected += c.code;
    }
    EXPECT_EQ(consensus(columns), expected);
}

} // namespace
