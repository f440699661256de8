// When the editor's saves are sealed into the checkpoint, on a clock the test moves.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "M2 Launcher/OpenFiles/CheckpointSchedule.h"

using m2::CheckpointSchedule;
using namespace std::chrono_literals;

namespace {

// The zero time point; every step's time is an offset from it, so due times are compared as
// durations.
const CheckpointSchedule::TimePoint t0{};

// Each case: a series of steps; after each, whether a checkpoint is due and when.
TEST(CheckpointSchedule, SavesAreSealedOnceTheyLandAndNoneIsLost) {
    // One call on the schedule and what it should leave: started is start() or startNow()'s
    // answer, due the next deadline, tell done()'s answer.
    struct Step {
        std::string what;  // "save", "tick", "now" (the seal-back), "kept", "changed", "gone"
        std::chrono::milliseconds at;
        bool started = false;                          // a checkpoint starts at this step
        std::optional<std::chrono::milliseconds> due;  // what is due afterwards
        bool tell = false;
    };
    struct Case {
        std::string name;
        std::vector<Step> steps;
    };
    // The cases are written in the schedule's own delays, so they hold whatever values these take.
    constexpr auto d = CheckpointSchedule::kDelay;
    constexpr auto r = CheckpointSchedule::kRetryDelay;
    // In the sealing case, the save at d + 10ms leaves nothing due while a checkpoint runs; only
    // the "kept" at d + 200ms schedules it, for d + 200ms + d. In the changing case, each
    // "changed" reschedules r later, and only the third in a row answers tell, the fourth does not
    // again.
    const std::vector<Case> cases = {
        {"a burst of saves is sealed once",
         {{"save", 0ms, false, d},
          {"save", d / 2, false, d},
          {"tick", d - 1ms, false, d},
          {"tick", d, true, std::nullopt},
          {"kept", d + 100ms, false, std::nullopt}}},
        {"a save while sealing is sealed right after",
         {{"save", 0ms, false, d},
          {"tick", d, true, std::nullopt},
          {"save", d + 10ms, false, std::nullopt},
          {"kept", d + 200ms, false, d + 200ms + d},
          {"tick", d + 200ms + d, true, std::nullopt},
          {"kept", d + 300ms + d, false, std::nullopt}}},
        {"two saves 80 ms apart are kept one by one, so a cut between loses only the second",
         {{"save", 0ms, false, d},
          {"tick", d, true, std::nullopt},
          {"kept", d + 20ms, false, std::nullopt},
          {"save", 80ms, false, 80ms + d},
          {"tick", 80ms + d, true, std::nullopt}}},
        {"the seal-back starts the waiting one at once",
         {{"save", 0ms, false, d}, {"now", 10ms, true, std::nullopt}}},
        {"a copy changing while read is read again, and told only when it lasts",
         {{"save", 0ms, false, d},
          {"tick", d, true, std::nullopt},
          {"changed", 400ms, false, 400ms + r},
          {"tick", 400ms + r, true, std::nullopt},
          {"changed", 500ms + r, false, 500ms + 2 * r},
          {"tick", 500ms + 2 * r, true, std::nullopt},
          {"changed", 600ms + 2 * r, false, 600ms + 3 * r, true},
          {"tick", 600ms + 3 * r, true, std::nullopt},
          {"changed", 700ms + 3 * r, false, 700ms + 4 * r}}},
        {"a copy that is gone is no failure",
         {{"save", 0ms, false, d},
          {"tick", d, true, std::nullopt},
          {"gone", d + 100ms, false, std::nullopt}}},
    };
    // Each case gets a fresh schedule, and its steps run in order on it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CheckpointSchedule schedule;
        for (const Step& step : c.steps) {
            SCOPED_TRACE(step.what + " at " + std::to_string(step.at.count()));
            const auto now = t0 + step.at;
            bool started = false;
            bool tell = false;
            if (step.what == "save") {
                schedule.saved(now);
            } else if (step.what == "tick") {
                started = schedule.start(now);
            } else if (step.what == "now") {
                started = schedule.startNow();
            } else {
                // "kept", "changed" and "gone" each reach done() with exactly one flag set.
                tell = schedule.done(step.what == "kept", step.what == "changed",
                                     step.what == "gone", now);
            }
            // Steps that call neither start nor done expect false for both answers.
            EXPECT_EQ(started, step.started);
            EXPECT_EQ(tell, step.tell);
            const auto due = schedule.due();
            EXPECT_EQ(due.has_value(), step.due.has_value());
            if (due && step.due) {
                EXPECT_EQ(*due - t0, *step.due);
            }
        }
    }
}

// The seal-back waits while a save is kept or waits to be: it never seals past one.
TEST(CheckpointSchedule, TheSealBackWaitsForEverySaveAndNothingStartsOnceStopped) {
    CheckpointSchedule schedule;
    EXPECT_FALSE(schedule.busy());
    schedule.saved(t0);
    EXPECT_TRUE(schedule.busy());
    // The saved time t0 does not matter here: startNow begins the waiting checkpoint at once, and
    // a second refuses while it runs.
    ASSERT_TRUE(schedule.startNow());
    EXPECT_FALSE(schedule.startNow()) << "one at a time";
    schedule.saved(t0 + 10ms);
    (void)schedule.done(true, false, false, t0 + 20ms);
    // A save made while the checkpoint ran keeps the schedule busy after done(), so the seal-back
    // does not pass it.
    EXPECT_TRUE(schedule.busy()) << "the save made while sealing still waits";
    schedule.stop();
    // After stop(), start refuses even a second later, and a new save leaves nothing due.
    EXPECT_FALSE(schedule.start(t0 + 1s));
    schedule.saved(t0 + 2s);
    EXPECT_FALSE(schedule.due().has_value());
}

}  // namespace
