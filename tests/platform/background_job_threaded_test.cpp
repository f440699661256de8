/*
 * Checks that a BackgroundJob runs its work on a worker queue and then runs its last step exactly
 * once, on the main thread, with a JobEnd saying whether the job finished, was cancelled or
 * failed. The fixture swaps in a manual main queue, so last steps run only when the test thread
 * drains it. finishAll polls Jobs::waitForAll and drains between polls. The cases hold the work on
 * a promise so that the running count and a cancel can be checked before the work starts. Further
 * tests cover cancelAll with a bounded wait and a start hook that fails a job before its work.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/BackgroundJob.h"
#include "platform/Dispatch.h"

using m2::platform::BackgroundJob;
using m2::platform::CancelToken;
using m2::platform::JobEnd;
namespace Jobs = m2::platform::Jobs;

namespace {

// Every job in these tests runs on this one global user-initiated queue.
m2::platform::DispatchQueue& workers() {
    return m2::platform::Dispatch::global(m2::platform::QualityOfService::userInitiated);
}

class BackgroundJobs : public testing::Test {
  protected:
    // While this lives, posts to the main queue wait here until the test drains them, so no last
    // step runs behind the test's back.
    m2::platform::ScopedManualMainQueue mainQueue;

    // Plays the main thread until every job's last step ran.
    void finishAll() {
        // The callback runs between checks: draining is what runs the last steps, and the sleep
        // keeps the poll from spinning. A job still running after ten seconds fails the test
        // instead of hanging it.
        ASSERT_TRUE(Jobs::waitForAll(std::chrono::seconds(10), [this] {
            mainQueue->drain();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }));
    }
};

// However the work ends, its last step runs once, on the main thread, and says how.
TEST_F(BackgroundJobs, TheLastStepAlwaysRunsOnTheMainThread) {
    struct Case {
        const char* name;
        std::function<void(const CancelToken&)> work;
        bool cancel;
        JobEnd::How how;
        std::string failure;
    };
    const Case cases[] = {
        {"ends", [](const CancelToken&) {}, false, JobEnd::How::finished, ""},
        {"is cancelled", [](const CancelToken&) {}, true, JobEnd::How::cancelled, ""},
        {"throws an error",
         [](const CancelToken&) { throw std::runtime_error("random device failed"); }, false,
         JobEnd::How::failed, "random device failed"},
        {"throws out of memory", [](const CancelToken&) { throw std::bad_alloc(); }, false,
         JobEnd::How::failed, std::bad_alloc().what()},
        {"throws something else", [](const CancelToken&) { throw 42; }, false, JobEnd::How::failed,
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The work waits on this, so the job is certainly still running when running() is checked
        // and when cancel() is called.
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        int steps = 0;
        std::optional<JobEnd> seen;
        bool onMain = false;
        auto job = BackgroundJob::start(
            c.name, workers(),
            [released, work = c.work](const CancelToken& token) {
                // The shared_future is captured by value, so the worker waits on its own copy
                // rather than on the test's stack.
                released.wait();
                work(token);
            },
            [&](const JobEnd& end) {
                ++steps;
                seen = end;
                onMain = m2::platform::Dispatch::isMainThread();
            });
        // Exactly one job, because each earlier case ended with the count back at 0.
        EXPECT_EQ(Jobs::running(), 1u);
        if (c.cancel) {
            // The work here ignores its token, yet the case expects How::cancelled, so the end
            // reports the cancel request even when the work returns normally.
            job->cancel();
        }
        release.set_value();
        finishAll();
        EXPECT_EQ(steps, 1);
        ASSERT_TRUE(seen.has_value());
        EXPECT_EQ(seen->how, c.how);
        // A std exception gives its what() text; a thrown non-exception such as 42 gives an empty
        // failure.
        EXPECT_EQ(seen->failure, c.failure);
        EXPECT_TRUE(onMain);
        EXPECT_TRUE(job->ended());
        EXPECT_EQ(Jobs::running(), 0u);
    }
}

// The program's end cancels every job and waits for their last steps; one that does not end
// within the bound is told, not waited for forever.
TEST_F(BackgroundJobs, TheEndCancelsEveryJobAndWaitsWithinABound) {
    // Keeps the stubborn job looping past the bounded wait, until the test lets it go.
    std::atomic<bool> stuck{true};
    int ended = 0;
    for (int i = 0; i < 3; ++i) {
        (void)BackgroundJob::start(
            "polite", workers(),
            [](const CancelToken& token) {
                // These jobs return only once cancelAll has set their token.
                while (!token.cancelled()) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            },
            [&ended](const JobEnd& end) { ended += end.how == JobEnd::How::cancelled ? 1 : 0; });
    }
    (void)BackgroundJob::start(
        "stubborn", workers(),
        [&stuck](const CancelToken&) {
            while (stuck.load()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        },
        [](const JobEnd&) {});
    Jobs::cancelAll();
    // This is false because the stubborn job cannot end within 200 ms. The drains still let the
    // three polite last steps run.
    EXPECT_FALSE(Jobs::waitForAll(std::chrono::milliseconds(200), [this] { mainQueue->drain(); }));
    EXPECT_EQ(ended, 3);
    // The stubborn job still counts as running after the wait gives up.
    EXPECT_EQ(Jobs::running(), 1u);
    stuck = false;
    // Let the stubborn job end so that no job outlives this test's main queue.
    finishAll();
}

// The test seam fails a job before its work: the work never runs, the last step still does.
TEST_F(BackgroundJobs, AThrowingStartHookFailsTheJobWithItsLastStep) {
    // The hook receives the job's name and throws only for "victim", so any other job is
    // unaffected.
    BackgroundJob::setStartHook([](const std::string& name) {
        if (name == "victim") {
            throw std::runtime_error("made to fail");
        }
    });
    bool worked = false;
    std::optional<JobEnd> seen;
    (void)BackgroundJob::start(
        "victim", workers(), [&worked](const CancelToken&) { worked = true; },
        [&seen](const JobEnd& end) { seen = end; });
    finishAll();
    // The hook is set through a static call, so it is cleared here to keep later jobs clear of it.
    BackgroundJob::setStartHook(nullptr);
    EXPECT_FALSE(worked);
    ASSERT_TRUE(seen.has_value());
    EXPECT_TRUE(seen->failed());
    EXPECT_EQ(seen->failure, "made to fail");
}

}  // namespace
