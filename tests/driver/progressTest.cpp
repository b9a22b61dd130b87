// The progress line's text. Whether and when it is drawn depends on a terminal and a
// clock, which a manual run under a terminal multiplexer checks instead.
#include <gtest/gtest.h>

#include <string>

#include "driver/progress.h"

namespace {

// Fractions are cut off, not rounded: 59.999 stays 0:59 and 3599.9 stays 59:59. The hours field
// appears from 3600 on and does not roll over into days, so 90061 seconds, which is 25 * 3600 + 60
// + 1, gives 25:01:01. A negative time shows as 0:00.
TEST(Progress, DurationsInMinutesAndHours) {
    const struct {
        double seconds;
        const char* text;
    } cases[] = {
        {0.0, "0:00"},       {0.99, "0:00"},        {7.5, "0:07"},     {59.999, "0:59"},
        {60.0, "1:00"},      {754.0, "12:34"},      {3599.9, "59:59"}, {3600.0, "1:00:00"},
        {3723.0, "1:02:03"}, {90061.0, "25:01:01"}, {-3.0, "0:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(formatDuration(c.seconds), c.text);
    }
}

TEST(Progress, ScreeningLine) {
    EXPECT_EQ(formatScreeningProgress(120, 2400, 37, 12.0, 220.0),
              "screening 120 of 2400 hexamers, kept 37 | 0:12 elapsed, about 3:40 left");
    // A negative time left means there is no estimate yet, and the "about ... left" part is
    // dropped.
    EXPECT_EQ(formatScreeningProgress(0, 2400, 0, 0.3, -1.0),
              "screening 0 of 2400 hexamers, kept 0 | 0:00 elapsed");
}

TEST(Progress, RefiningLine) {
    EXPECT_EQ(formatRefiningProgress(2, 5, 37, 100, 3725.0, 48.2),
              "refining seed 2 of 5, sweep 37 of 100 | 1:02:05 elapsed, about 0:48 left");
}

TEST(Progress, SummaryLine) {
    // The last case covers a long name: 150 letters and "/r.txt" make 156 characters, of which the
    // last 100 (94 letters and the 6 of "/r.txt") stay behind "...". With no record, the score is
    // left out as well.
    const struct {
        int records;
        double score;
        double elapsed;
        std::string name;
        std::string text;
    } cases[] = {
        {5, 49.38075, 72.0, "./seqs_5_100_params_4096_1_MotifFound.txt",
         "gestrel: 5 records written, best score 4.938075e+01, 1:12 elapsed: "
         "./seqs_5_100_params_4096_1_MotifFound.txt"},
        {1, -1000.0, 0.4, "r.txt",
         "gestrel: 1 record written, best score -1.000000e+03, 0:00 elapsed: r.txt"},
        {0, 0.0, 3.0, "r.txt", "gestrel: no record written, 0:03 elapsed: r.txt"},
        {2, 1.5, 1.0, std::string(150, 'd') + "/r.txt",
         "gestrel: 2 records written, best score 1.500000e+00, 0:01 elapsed: ..." +
             std::string(94, 'd') + "/r.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(formatRunSummary(c.records, c.score, c.elapsed, c.name), c.text);
    }
}

} // namespace
