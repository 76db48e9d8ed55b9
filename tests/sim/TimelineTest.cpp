// The timeline's clock text.
#include <gtest/gtest.h>

#include "sim/host/Timeline.h"

namespace Orvane::Sim {
namespace {

TEST(TimelineTest, ClockReadsInTenthsWithoutASixtiethSecond) {
    EXPECT_EQ(Timeline::Clock(0), "00:00.0");
    // Rounding comes before the split into minutes, so 59.96 becomes 01:00.0 and not 00:60.0;
    // negative times read as zero.
    EXPECT_EQ(Timeline::Clock(59.96), "01:00.0");
    EXPECT_EQ(Timeline::Clock(754.04), "12:34.0");
    EXPECT_EQ(Timeline::Clock(-3), "00:00.0");
}

}  // namespace
}  // namespace Orvane::Sim
