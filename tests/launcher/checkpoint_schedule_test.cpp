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

const CheckpointSchedule::TimePoint t0{};

// Each case: a series of steps; after each, whether a checkpoint is due and when.
TEST(CheckpointSchedule, SavesAreSealedOnceTheyLandAndNoneIsLost) {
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
    const std::vector<Case> cases = {
        {"a burst of saves is sealed once",
         {{"save", 0ms, false, 300ms},
          {"save", 100ms, false, 300ms},
          {"tick", 299ms, false, 300ms},
          {"tick", 300ms, true, std::nullopt},
          {"kept", 400ms, false, std::nullopt}}},
        {"a save while sealing is sealed right after",
         {{"save", 0ms, false, 300ms},
          {"tick", 300ms, true, std::nullopt},
          {"save", 350ms, false, std::nullopt},
          {"kept", 500ms, false, 800ms},
          {"tick", 800ms, true, std::nullopt},
          {"kept", 900ms, false, std::nullopt}}},
        {"the seal-back starts the waiting one at once",
         {{"save", 0ms, false, 300ms}, {"now", 10ms, true, std::nullopt}}},
        {"a copy changing while read is read again, and told only when it lasts",
         {{"save", 0ms, false, 300ms},
          {"tick", 300ms, true, std::nullopt},
          {"changed", 400ms, false, 2400ms},
          {"tick", 2400ms, true, std::nullopt},
          {"changed", 2500ms, false, 4500ms},
          {"tick", 4500ms, true, std::nullopt},
          {"changed", 4600ms, false, 6600ms, true},
          {"tick", 6600ms, true, std::nullopt},
          {"changed", 6700ms, false, 8700ms}}},
        {"a copy that is gone is no failure",
         {{"save", 0ms, false, 300ms},
          {"tick", 300ms, true, std::nullopt},
          {"gone", 400ms, false, std::nullopt}}},
    };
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
                tell = schedule.done(step.what == "kept", step.what == "changed",
                                     step.what == "gone", now);
            }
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
    ASSERT_TRUE(schedule.startNow());
    EXPECT_FALSE(schedule.startNow()) << "one at a time";
    schedule.saved(t0 + 10ms);
    (void)schedule.done(true, false, false, t0 + 20ms);
    EXPECT_TRUE(schedule.busy()) << "the save made while sealing still waits";
    schedule.stop();
    EXPECT_FALSE(schedule.start(t0 + 1s));
    schedule.saved(t0 + 2s);
    EXPECT_FALSE(schedule.due().has_value());
}

}  // namespace
