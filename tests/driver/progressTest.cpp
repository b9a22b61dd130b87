// The progress line's text. Whether and when it is drawn depends on a terminal and a
// clock, which a manual run under a terminal multiplexer checks instead.
#include <gtest/gtest.h>

#include <string>

#include "driver/progress.h"

namespace {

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
    EXPECT_EQ(formatScreeningProgress(0, 2400, 0, 0.3, -1.0),
              "screening 0 of 2400 hexamers, kept 0 | 0:00 elapsed");
}

TEST(Progress, RefiningLine) {
    EXPECT_EQ(formatRefiningProgress(2, 5, 37, 100, 3725.0, 48.2),
              "refining seed 2 of 5, sweep 37 of 100 | 1:02:05 elapsed, about 0:48 left");
}

} // namespace
