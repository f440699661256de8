// Runs against an X server (xvfb-run); xdotool plays the user.
#include <gtest/gtest.h>

#include <QProcess>

#include <chrono>
#include <thread>

#include "app/services/IdleObject.h"
#include "platform/Idle.h"

using namespace m2::platform;

namespace {

TEST(IdleX11, CounterGrowsWhileNothingHappensAndDropsOnInput) {
    const auto source = makeIdleTimeSource(IdleSourceKind::x11ScreenSaver);
    // The first move is a known fresh input, so the counter starts near zero and the later
    // readings are measured from it.
    ASSERT_EQ(QProcess::execute("xdotool", {"mousemove", "5", "5"}), 0)
        << "no X server? run under xvfb-run";

    const auto start = source->idleMilliseconds();
    ASSERT_TRUE(start);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // the idle time measured
    const auto later = source->idleMilliseconds();
    ASSERT_TRUE(later);
    // The 1400 ms bound leaves 100 ms of slack under the 1500 ms sleep for timer and server
    // rounding.
    EXPECT_GE(*later, *start + 1400);
    EXPECT_GE(m2::IdleObject(*source).SystemIdleTime(), 1);  // 1.5 s is one unit

    ASSERT_EQ(QProcess::execute("xdotool", {"mousemove", "200", "150"}), 0);
    const auto after = source->idleMilliseconds();
    ASSERT_TRUE(after);
    EXPECT_LT(*after, *later);
    // The second move is fresh input, so the counter has just restarted and reads well under a
    // second.
    EXPECT_LT(*after, 1000u);
}

}  // namespace
