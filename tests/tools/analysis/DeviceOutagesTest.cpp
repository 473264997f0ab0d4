// What the tool says of a device that went away: the status line while it is gone and just
// after, and the summary at the end.
#include "analysis/DeviceOutages.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace std::chrono_literals;
using Clock = DeviceOutages::Clock;

TEST(DeviceOutagesTest, StatusAndSummaryFollowEachOutage) {
    const Clock::time_point t0 = Clock::now();
    DeviceOutages outages("output device");
    EXPECT_EQ(outages.status(t0), "");
    EXPECT_EQ(outages.summary(176400), "") << "nothing to say when the device never went";

    outages.wentAway(t0);
    outages.wentAway(t0 + 1s);  // still the same outage
    outages.lost(2 * 176400);
    EXPECT_EQ(outages.status(t0 + 2s), "output device lost");
    EXPECT_EQ(outages.summary(176400),
              ", output device lost once, still lost, 2.0 s of audio lost");

    outages.cameBack(t0 + 4100ms);
    outages.cameBack(t0 + 5s);  // back already: the outage lasted 4.1 s
    EXPECT_EQ(outages.status(t0 + 5s), "back after 4.1 s");
    EXPECT_EQ(outages.status(t0 + 10s), "") << "the news of its return fades";

    outages.wentAway(t0 + 20s);
    outages.cameBack(t0 + 20500ms);
    outages.lost(176400 / 2);
    EXPECT_EQ(outages.count(), 2u);
    EXPECT_EQ(outages.summary(176400),
              ", output device lost twice, back after 0.5 s, 2.5 s of audio lost");
    EXPECT_EQ(outages.summary(0), ", output device lost twice, back after 0.5 s")
        << "no rate, no duration";
}

}  // namespace
