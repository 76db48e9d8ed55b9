// The wall-clock instants of the simulator's options: exactly YYYY-MM-DDTHH:MM:SSZ (or a date
// alone), real dates only, and written back the same.
#include <gtest/gtest.h>

#include "sim/host/UtcTime.h"

namespace Orvane::Sim {
namespace {

using namespace std::chrono;

// Checks parsing against known epoch seconds, then formats the parsed instant and expects the same
// text. For 2026-03-02T14:03:09Z, 20514 days of 86400 s plus 50589 s give 1772460189. A date alone
// means its midnight, and FormatUtcDate drops the time of day, so 23 hours later is still the same
// date.
TEST(UtcTimeTest, ReadsAndWritesWholeSecondsInUtc) {
    struct Case {
        const char* text;
        long long epochSeconds;
    };
    const Case cases[] = {
        {"1970-01-01T00:00:00Z", 0},
        {"2026-03-02T14:03:09Z", 1772460189},
        {"2028-02-29T23:59:59Z", 1835481599},
    };
    for (const auto& c : cases) {
        auto parsed = ParseUtc(c.text);
        ASSERT_TRUE(parsed) << c.text;
        EXPECT_EQ(parsed->time_since_epoch().count(), c.epochSeconds) << c.text;
        EXPECT_EQ(FormatUtc(*parsed), c.text);
    }
    auto date = ParseUtcDate("2026-03-02");
    ASSERT_TRUE(date);
    EXPECT_EQ(FormatUtc(*date), "2026-03-02T00:00:00Z");
    EXPECT_EQ(FormatUtcDate(*date + hours(23)), "2026-03-02");
}

// The two parsers do not accept each other's form. Also refused are offsets, a missing Z, hour 24,
// instants before 1970, days the calendar lacks, and fields with a sign, a letter or too few
// digits.
TEST(UtcTimeTest, AnythingElseIsRefused) {
    for (const char* text :
         {"", "2026-03-02", "2026-03-02 14:03:00", "2026-03-02T14:03:00", "2026-03-02T14:03:00+01:00",
          "2026-02-29T00:00:00Z", "2026-13-01T00:00:00Z", "2026-03-02T24:00:00Z", "2026-03-02T12:60:00Z",
          "1969-12-31T23:59:59Z", "2026-3-02T14:03:00Z", "+026-03-02T14:03:00Z", "2026-03-02T14:03:0aZ"})
        EXPECT_FALSE(ParseUtc(text)) << text;
    for (const char* text : {"", "2026-02-30", "2026-03-02T00:00:00Z", "26-03-02", "2026/03/02"})
        EXPECT_FALSE(ParseUtcDate(text)) << text;
}

}  // namespace
}  // namespace Orvane::Sim
